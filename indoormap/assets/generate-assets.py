#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Builds the icon and texture resources from the fetched sources.

Reads the asset table of LICENSES.md, takes every file from its source (the cache that
scripts/fetch-assets fills, or the drawings next to this script), makes icons recolourable
and writes them to OUT/icons/ and OUT/textures/. OUT/files.txt lists what was written,
relative to OUT. Exits non-zero with a message naming what is missing.
"""

import argparse
import os
import re
import shutil
import sys
import xml.etree.ElementTree as ET

SVG_NS = 'http://www.w3.org/2000/svg'
SHAPES = {'path', 'circle', 'rect', 'ellipse', 'polygon', 'polyline', 'line'}
# where each source key lives in the cache; versions pinned in scripts/fetch-assets
SOURCE_DIRS = {
    'carto': 'openstreetmap-carto-common-5.7.0-1/usr/share/openstreetmap-carto-common',
    'maki': 'mapbox-maki-8.2.0',
    'temaki': 'rapideditor-temaki-5.13.0',
    'mdi': 'mdi-svg-7.4.47',
}
# icons from other sets get the natural size of most carto symbols
DEFAULT_SIZE = 14

ROW = re.compile(r'^\|\s*([\w.-]+\.(?:svg|png))\s*\|\s*(icon|texture)\s*\|\s*(\w+)\s*\|\s*([^|]+?)\s*\|')


def read_table(path):
    rows = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = ROW.match(line)
            if m:
                rows.append(m.groups())
    return rows


def local(tag):
    return tag.split('}', 1)[1] if tag.startswith('{') else tag


def strip_foreign(elem):
    """Drops metadata and elements of other namespaces, which QtSvg warns about."""
    for child in list(elem):
        if not child.tag.startswith('{' + SVG_NS + '}') or local(child.tag) in ('metadata', 'title', 'desc'):
            elem.remove(child)
        else:
            strip_foreign(child)
    for key in list(elem.attrib):
        if key.startswith('{'):
            del elem.attrib[key]


def recolour(elem):
    for e in elem.iter():
        if local(e.tag) not in SHAPES:
            continue
        e.set('class', 'ColorScheme-Text')
        if e.get('fill') != 'none':
            e.set('fill', 'currentColor')
        if e.get('stroke') not in (None, 'none'):
            e.set('stroke', 'currentColor')
        style = e.get('style')
        if style:
            e.set('style', re.sub(r'(fill|stroke)\s*:\s*(?!none)[^;]+', r'\1:currentColor', style))


def number(text):
    m = re.match(r'\s*([0-9.]+)', text or '')
    return float(m.group(1)) if m else None


def convert_icon(src, dst, source_key):
    ET.register_namespace('', SVG_NS)
    try:
        tree = ET.parse(src)
    except ET.ParseError as e:
        sys.exit(f'generate-assets: {src}: not a valid SVG: {e}')
    root = tree.getroot()
    strip_foreign(root)
    for key in ('id', 'version', 'style'):
        root.attrib.pop(key, None)

    width, height = number(root.get('width')), number(root.get('height'))
    view_box = root.get('viewBox')
    if not view_box:
        if width is None or height is None:
            sys.exit(f'generate-assets: {src}: SVG without size or viewBox')
        view_box = f'0 0 {width:g} {height:g}'
        root.set('viewBox', view_box)
    vb = [float(v) for v in view_box.replace(',', ' ').split()]
    if source_key != 'carto' or width is None or height is None:
        scale = DEFAULT_SIZE / max(vb[2], vb[3])
        width, height = vb[2] * scale, vb[3] * scale
    root.set('width', f'{width:g}')
    root.set('height', f'{height:g}')

    recolour(root)
    style = ET.Element(f'{{{SVG_NS}}}style', {'id': 'current-color-scheme', 'type': 'text/css'})
    root.insert(0, style)
    ET.indent(tree, space=' ')
    tree.write(dst, encoding='utf-8', xml_declaration=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--table', required=True, help='LICENSES.md with the asset table')
    parser.add_argument('--cache', required=True, help='directory filled by scripts/fetch-assets')
    parser.add_argument('--out', required=True, help='output directory')
    args = parser.parse_args()

    rows = read_table(args.table)
    if not rows:
        sys.exit(f'generate-assets: no assets listed in {args.table}')
    here = os.path.dirname(os.path.abspath(args.table))
    missing = []
    written = []
    for name, kind, key, path in rows:
        if key == 'drawn':
            src = os.path.join(here, path)
        elif key in SOURCE_DIRS:
            src = os.path.join(args.cache, SOURCE_DIRS[key], path)
        else:
            sys.exit(f'generate-assets: unknown source "{key}" for {name}')
        if not os.path.isfile(src):
            missing.append(src)
            continue
        subdir = 'icons' if kind == 'icon' else 'textures'
        os.makedirs(os.path.join(args.out, subdir), exist_ok=True)
        dst = os.path.join(args.out, subdir, name)
        if kind == 'icon':
            convert_icon(src, dst, key)
        else:
            shutil.copyfile(src, dst)
        written.append(f'{subdir}/{name}')
    if missing:
        sys.exit('generate-assets: asset sources missing (run scripts/fetch-assets):\n  ' + '\n  '.join(missing))

    with open(os.path.join(args.out, 'files.txt'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(written) + '\n')


if __name__ == '__main__':
    main()
