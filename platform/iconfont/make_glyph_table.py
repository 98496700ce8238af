#!/usr/bin/env python3
"""Writes a C++ table of solid-style glyph names (and their older aliases) to code points."""
import json
import sys

src, dst = sys.argv[1], sys.argv[2]
with open(src, encoding="utf-8") as f:
    icons = json.load(f)
rows = {}
for name, info in icons.items():
    styles = info.get("familyStylesByLicense", {}).get("free", [])
    if not any(s.get("family") == "classic" and s.get("style") == "solid" for s in styles):
        continue
    code = int(info["unicode"], 16)
    rows[name] = code
    for alias in (info.get("aliases") or {}).get("names", []):
        rows.setdefault(alias, code)
with open(dst, "w", encoding="utf-8") as f:
    f.write("// Generated from the icon font metadata; do not edit.\n")
    for name in sorted(rows):
        f.write('{"%s", 0x%X},\n' % (name, rows[name]))
