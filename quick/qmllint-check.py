#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Vantrel developers
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Runs qmllint on QML files and fails on any warning, except the calls of i18nd and i18ndc:
those functions come from the context of the application's engine, which qmllint cannot see."""
import json
import subprocess
import sys

CONTEXT_FUNCTIONS = ("i18nd", "i18ndc")


def identifier(filename, warning):
    try:
        with open(filename, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return None
    start = warning.get("charOffset", -1)
    return text[start:start + warning.get("length", 0)] if start >= 0 else None


def main():
    if len(sys.argv) < 4:
        print("usage: qmllint-check.py QMLLINT IMPORT_DIR FILE...", file=sys.stderr)
        return 2
    qmllint, import_dir, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    proc = subprocess.run([qmllint, "-I", import_dir, "--json", "-", *files], capture_output=True, text=True)
    try:
        report = json.loads(proc.stdout)
    except json.JSONDecodeError:
        print(proc.stdout, proc.stderr, file=sys.stderr)
        return 1
    failed = False
    for result in report.get("files", []):
        if not result.get("success", False) and not result.get("warnings"):
            failed = True
            print(f"{result.get('filename')}: qmllint failed", file=sys.stderr)
        for w in result.get("warnings", []):
            message = w.get("message", "")
            if w.get("type") in ("debug", "info"):
                continue
            if message.startswith("Unqualified access") and identifier(result.get("filename"), w) in CONTEXT_FUNCTIONS:
                continue
            failed = True
            print(f"{result.get('filename')}:{w.get('line')}:{w.get('column')}: {w.get('type')}: {message}", file=sys.stderr)
    print("qmllint:", "failed" if failed else "ok", f"({len(files)} files)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
