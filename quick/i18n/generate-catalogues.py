#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Builds the "vantrel" translation catalogues of the tag value names, and their lookup table.

Reads tagvalues.tsv (the names the map shows, each with the iD tagging schema entry that
translates it), takes the translations of every language of the schema that covers at least
--min-coverage of those entries (a regional variant such as pt-BR may lean on its base
language for the rest, as the lookup does too), adds our own catalogues (vantrel_LANG.ts in
--own, which win over the schema), and writes one Qt Linguist file vantrel_LANG.ts per
language, the list of languages, and the C++ table of the tag values. Files whose content
is unchanged are not rewritten, so nothing downstream rebuilds. Standard library only.
"""

import argparse
import glob
import json
import os
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

DOMAIN = 'vantrel'
TABLES = ('type', 'cuisine')


def fail(message):
    print('generate-catalogues: ' + message, file=sys.stderr)
    sys.exit(1)


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def read_table(path):
    """[(table, value, context or None, English text, schema reference or None)], checked."""
    rows = []
    try:
        with open(path, encoding='utf-8') as f:
            lines = f.read().splitlines()
    except OSError as e:
        fail('cannot read %s: %s' % (path, e))
    for number, line in enumerate(lines, 1):
        if not line or line.startswith('#'):
            continue
        fields = line.split('\t')
        if len(fields) != 5 or fields[0] not in TABLES or not fields[1] or not fields[3]:
            fail('%s:%d: expected table, value, context, text, schema entry' % (path, number))
        table, value, context, text, ref = fields
        if ref != '-' and not (ref.startswith('preset:') or ref.startswith('cuisine:')):
            fail('%s:%d: unknown schema entry %s' % (path, number, ref))
        rows.append((table, value, None if context == '-' else context, text, None if ref == '-' else ref))
    for table in TABLES:
        keys = [r[1].encode('utf-8') for r in rows if r[0] == table]
        if keys != sorted(keys) or len(set(keys)) != len(keys):
            fail('%s: the %s rows must be sorted by value in byte order, without repeats' % (path, table))
    return rows


def schema_translations(path, language, refs):
    """{reference: translated text} of one schema language file."""
    try:
        with open(path, encoding='utf-8') as f:
            data = json.load(f).get(language, {}).get('presets', {})
    except (OSError, ValueError) as e:
        fail('cannot read %s: %s' % (path, e))
    presets = data.get('presets', {})
    cuisines = data.get('fields', {}).get('cuisine', {}).get('options', {})
    out = {}
    for ref in refs:
        kind, key = ref.split(':', 1)
        entry = presets.get(key) if kind == 'preset' else cuisines.get(key)
        text = entry.get('name') if isinstance(entry, dict) else entry
        # Transifex leaves instructions like "<translate with synonyms …>" in untranslated entries
        if isinstance(text, str) and text.strip() and not (text.startswith('<') and text.endswith('>')):
            out[ref] = text
    return out


def own_catalogue(path):
    """[(context or None, source, translation or list of plural forms)] of one of our .ts files."""
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        fail('cannot read %s: %s' % (path, e))
    messages = []
    for context in root.iter('context'):
        name = context.findtext('name') or None
        for message in context.iter('message'):
            source = message.findtext('source')
            translation = message.find('translation')
            if not source or translation is None:
                continue
            forms = [f.text or '' for f in translation.iter('numerusform')]
            messages.append((name, source, forms if message.get('numerus') == 'yes' else (translation.text or '')))
    return messages


def ts_file(language, messages):
    """messages: {(context or None, source): translation or list of plural forms}."""
    by_context = {}
    for (context, source), translation in messages.items():
        by_context.setdefault(context or '', []).append((source, translation))
    out = ['<?xml version="1.0" encoding="utf-8"?>', '<!DOCTYPE TS>',
           '<TS version="2.1" language="%s">' % language]
    for context in sorted(by_context):
        out.append('<context>')
        out.append('    <name>%s</name>' % escape(context))
        for source, translation in sorted(by_context[context]):
            if isinstance(translation, list):
                out.append('    <message numerus="yes">')
                out.append('        <source>%s</source>' % escape(source))
                out.append('        <translation>')
                out.extend('            <numerusform>%s</numerusform>' % escape(f) for f in translation)
                out.append('        </translation>')
            else:
                out.append('    <message>')
                out.append('        <source>%s</source>' % escape(source))
                out.append('        <translation>%s</translation>' % escape(translation))
            out.append('    </message>')
        out.append('</context>')
    out.append('</TS>')
    return '\n'.join(out) + '\n'


def c_string(text):
    if text is None:
        return 'nullptr'
    out = '"'
    for b in text.encode('utf-8'):
        c = chr(b)
        if c in '"\\':
            out += '\\' + c
        elif 32 <= b < 127 and c != '?':
            out += c
        else:
            out += '\\%03o' % b
    return out + '"'


def table_source(rows):
    out = ['// Generated by generate-catalogues.py from tagvalues.tsv.']
    for table in TABLES:
        out.append('static constexpr TagValueName %sNames[] = {' % table)
        for t, value, context, text, _ in rows:
            if t == table:
                out.append('    {%s, %s, %s},' % (c_string(value), c_string(context), c_string(text)))
        out.append('};')
    return '\n'.join(out) + '\n'


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--table', required=True, help='tagvalues.tsv')
    parser.add_argument('--schema', required=True, help='the id-tagging-schema package directory')
    parser.add_argument('--own', required=True, help='directory of our own vantrel_LANG.ts catalogues')
    parser.add_argument('--out', required=True, help='output directory')
    parser.add_argument('--min-coverage', type=float, default=0.9)
    args = parser.parse_args()

    rows = read_table(args.table)
    refs = sorted({r[4] for r in rows if r[4]})
    files = sorted(glob.glob(os.path.join(args.schema, 'dist', 'translations', '*.json')))
    files = [f for f in files if not f.endswith('.min.json') and os.path.basename(f) != 'index.json']
    if not files:
        fail('no translations in %s (run scripts/fetch-assets)' % args.schema)

    schema = {}
    for path in files:
        language = os.path.basename(path)[:-len('.json')]
        # English is the source language; "be@tarask" and the like have no Qt locale name
        if language == 'en' or language.startswith('en-') or '@' in language:
            continue
        schema[language] = schema_translations(path, language, refs)

    own = {}
    for path in sorted(glob.glob(os.path.join(args.own, DOMAIN + '_*.ts'))):
        language = os.path.basename(path)[len(DOMAIN) + 1:-len('.ts')].replace('_', '-')
        own[language] = own_catalogue(path)

    catalogues = {}
    for language in sorted(set(schema) | set(own)):
        found = schema.get(language, {})
        base = schema.get(language.split('-')[0], {}) if '-' in language else {}
        covered = sum(1 for r in refs if r in found or r in base)
        messages = {}
        if refs and covered / len(refs) >= args.min_coverage:
            for table, value, context, text, ref in rows:
                if ref in found:
                    messages.setdefault((context, text), found[ref])
        for context, source, translation in own.get(language, []):
            messages[(context, source)] = translation
        if messages:
            catalogues[language.replace('-', '_')] = messages

    os.makedirs(args.out, exist_ok=True)
    stale = set(glob.glob(os.path.join(args.out, DOMAIN + '_*.ts')))
    for language, messages in catalogues.items():
        path = os.path.join(args.out, '%s_%s.ts' % (DOMAIN, language))
        write_if_changed(path, ts_file(language, messages))
        stale.discard(path)
    for path in stale:
        os.remove(path)
    write_if_changed(os.path.join(args.out, 'languages.txt'), ''.join(l + '\n' for l in sorted(catalogues)))
    write_if_changed(os.path.join(args.out, 'tagvalues_table.inc'), table_source(rows))


if __name__ == '__main__':
    main()
