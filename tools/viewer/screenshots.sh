#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later
# Screenshots of vantrel-viewer in a real X window (Xvfb) with Zürich HB, and Berlin Hbf with live
# feeds, for docs/images/viewer/.
# Usage: tools/viewer/screenshots.sh [OSM_FILE] [OUT_DIR]
set -eu
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
FILE=${1:-../shared/data/zuerich-hb.o5m}
OUT=${2:-docs/images/viewer}
VIEWER="$BUILD_DIR/bin/vantrel-viewer"
# opening hours as on a Monday morning, so the pictures stay the same
TIME=2026-05-04T10:30+02:00
mkdir -p "$OUT"

shot() { # NAME ARGS...
    name=$1
    shift
    env -u QT_QPA_PLATFORM LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1400x900x24" \
        "$VIEWER" "$FILE" "$@" --time "$TIME" --screenshot "$OUT/$name.png" >/dev/null
    echo "$OUT/$name.png"
}

# the station guide: a journey from platform 16 (sections A-C) to 33 with the platform list, and a search
shot viewer-zuerich-hb-journey --color-scheme light --arrival 16:A-C --departure 33 --panel platforms
shot viewer-zuerich-hb-search-cafe --color-scheme light --center 47.3779,8.5403 --zoom 18.5 --search café

for scheme in light dark; do
    shot "viewer-zuerich-hb-floor0-$scheme" --color-scheme "$scheme" --center 47.3779,8.5403 --zoom 18.5 --tap 550,423
    shot "viewer-zuerich-hb-floor-1-$scheme" --color-scheme "$scheme" --center 47.3774,8.5398 --zoom 18.7 --level -1 --tap 666,252
done

# live rental vehicles and elevator states from the feed fixtures of the tests, the dock tapped
FEEDS=tests/platform/ambrel/data
FILE=$(dirname "$FILE")/berlin-hbf-indoor.o5m
shot viewer-berlin-hbf-live-light --color-scheme light --center 52.52515,13.3692 --zoom 19.6 \
    --gbfs "$FEEDS/gbfs3" --equipment "$FEEDS/facilities.json" --tap 639,187
