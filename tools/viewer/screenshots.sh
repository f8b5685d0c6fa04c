#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later
# Screenshots of vantrel-viewer in a real X window (Xvfb) with Zürich HB, for docs/images/viewer/.
# Usage: tools/viewer/screenshots.sh [OSM_FILE] [OUT_DIR]
set -eu
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
FILE=${1:-../shared/data/zuerich-hb.o5m}
OUT=${2:-docs/images/viewer}
VIEWER="$BUILD_DIR/bin/vantrel-viewer"
mkdir -p "$OUT"

shot() { # NAME ARGS...
    name=$1
    shift
    env -u QT_QPA_PLATFORM LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1400x900x24" \
        "$VIEWER" "$FILE" "$@" --screenshot "$OUT/$name.png" >/dev/null
    echo "$OUT/$name.png"
}

for scheme in light dark; do
    shot "viewer-zuerich-hb-floor0-$scheme" --color-scheme "$scheme" --center 47.3779,8.5403 --zoom 18.5 --tap 550,423
    shot "viewer-zuerich-hb-floor-1-$scheme" --color-scheme "$scheme" --center 47.3774,8.5398 --zoom 18.7 --level -1 --tap 666,252
done
