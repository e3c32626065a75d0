#!/usr/bin/env python3
"""Checks the translation tables in assets/i18n.

Every table must be a JSON object of English text -> translated text, all
tables must share one key set, and each translation must keep the
placeholders ("{1}", "{2}", ...), the line breaks and the product words of
its English key. Exits non-zero and lists the problems when a check fails.

Usage: scripts/check-i18n.py [folder]   (default: assets/i18n next to this script)
"""
import json
import os
import re
import sys

CODES = ("es fr pt de it ru ar he hi bn ur id zh_Hans zh_Hant ja ko vi tr "
         "sw ha am yo zu").split()
# Words that stay as they are in every language.
KEEP = ["Boothmark", "Hostinger", "Google Drive", "HTTP", "DDP", "FOB", "EXW",
        "CNY", "USD", "SMTP"]
PLACEHOLDER = re.compile(r"\{\d+\}")


def _no_duplicates(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError(f"duplicate key {key!r}")
        seen[key] = value
    return seen


def main() -> int:
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "i18n")
    problems = []
    tables = {}
    for code in CODES:
        path = os.path.join(folder, code + ".json")
        try:
            with open(path, encoding="utf-8") as f:
                data = json.load(f, object_pairs_hook=_no_duplicates)
        except FileNotFoundError:
            problems.append(f"{code}: missing {path}")
            continue
        except ValueError as e:
            problems.append(f"{code}: not valid JSON: {e}")
            continue
        if not isinstance(data, dict):
            problems.append(f"{code}: not a JSON object")
            continue
        tables[code] = data

    all_keys = set()
    for data in tables.values():
        all_keys |= set(data)

    for code, data in tables.items():
        for key in sorted(all_keys - set(data)):
            problems.append(f"{code}: missing key {key!r}")
        for key, value in data.items():
            if not isinstance(value, str) or not value.strip():
                problems.append(f"{code}: {key!r} has no text value")
                continue
            if sorted(PLACEHOLDER.findall(key)) != sorted(PLACEHOLDER.findall(value)):
                problems.append(f"{code}: placeholders differ in {key!r} -> {value!r}")
            if key.count("\n") != value.count("\n"):
                problems.append(f"{code}: line breaks differ in {key!r} -> {value!r}")
            for word in KEEP:
                if word in key and word not in value:
                    problems.append(f"{code}: {word!r} lost in {key!r} -> {value!r}")

    for p in problems:
        print(p)
    print(f"{len(tables)} tables, {len(all_keys)} keys, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
