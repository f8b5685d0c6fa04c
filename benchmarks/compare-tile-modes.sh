#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later
# Cuts every .o5m file of a directory in memory and streamed (forced with a tiny budget) at the
# default settings and checks that both trees are the same, byte for byte.
# Usage: benchmarks/compare-tile-modes.sh VANTREL DATA_DIR WORK_DIR [ZOOM...]
set -eu
vantrel=$1 data=$2 work=$3
shift 3
zooms=${*:-17}
mkdir -p "$work"
status=0
for file in "$data"/*.o5m; do
    for zoom in $zooms; do
        rm -rf "$work/memory" "$work/stream"
        "$vantrel" tile "$file" --zoom "$zoom" --max-tiles 0 --out "$work/memory" >/dev/null
        "$vantrel" tile "$file" --zoom "$zoom" --max-tiles 0 --memory 1M --out "$work/stream" >/dev/null 2>&1
        count=$(find "$work/memory" -type f | wc -l)
        if diff -r "$work/memory" "$work/stream" >/dev/null; then
            echo "same     $(basename "$file") zoom $zoom: $count tiles"
        else
            echo "DIFFERENT $(basename "$file") zoom $zoom"
            status=1
        fi
    done
done
rm -rf "$work/memory" "$work/stream"
exit $status
