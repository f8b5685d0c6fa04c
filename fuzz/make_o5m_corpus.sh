#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later
# Builds the seed corpus of fuzz_o5m from the real extracts (kept out of the repository):
# the first few KB of every file, and a few small tiles cut with osmconvert.
# Usage: fuzz/make_o5m_corpus.sh OUTDIR [DATADIR]
set -eu
out=$1
data=${2:-$(dirname "$0")/../../shared/data}
mkdir -p "$out"
for f in "$data"/*.o5m; do
    name=$(basename "$f" .o5m)
    for kb in 1 4 16; do
        head -c $((kb * 1024)) "$f" > "$out/$name-head$kb.o5m"
    done
done
if command -v osmconvert >/dev/null; then
    i=0
    for box in 8.538,47.376,8.540,47.378 8.540,47.378,8.542,47.380 8.628,49.871,8.630,49.873; do
        for f in "$data/zuerich-hb.o5m" "$data/zuerich-hb-with-metadata.o5m" "$data/darmstadt-hbf.o5m"; do
            osmconvert "$f" -b="$box" --drop-relations -t="$out/osmconvert-tmp" -o="$out/tile$i.o5m" 2>/dev/null || true
            i=$((i + 1))
        done
    done
fi
find "$out" -size 0 -delete
