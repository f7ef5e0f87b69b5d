#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
# Writes tools/mkpackage/CaseFoldTable.h, the simple upper-case mapping of
# Unicode (UnicodeData.txt, field 12): the mapping by which Windows' file
# systems compare names, case ignored. Run after a Unicode update:
#   python3 scripts/make-case-fold.py [/usr/share/unicode/UnicodeData.txt]
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
source = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/UnicodeData.txt"
target = os.path.join(here, "..", "tools", "mkpackage", "CaseFoldTable.h")

pairs = []
version = "unknown"
for line in open(source, encoding="ascii"):
    fields = line.rstrip("\n").split(";")
    if len(fields) > 12 and fields[12]:
        pairs.append((int(fields[0], 16), int(fields[12], 16)))
pairs.sort()
readme = os.path.join(os.path.dirname(source), "ReadMe.txt")
if os.path.exists(readme):
    for line in open(readme, encoding="utf-8", errors="replace"):
        if "Version" in line and "Unicode" in line:
            version = line.strip()
            break

with open(target, "w", encoding="ascii") as out:
    out.write("// CaseFoldTable: every code point that has a simple upper-case mapping\n")
    out.write("// in Unicode, with that mapping, sorted. Made by scripts/make-case-fold.py\n")
    out.write("// from UnicodeData.txt (%s); do not edit.\n" % version.replace("\n", " "))
    out.write("#pragma once\n\n#include <cstdint>\n\nnamespace mkpackage {\n\n")
    out.write("struct CaseMapping {\n    uint32_t from, to;\n};\n\n")
    out.write("const CaseMapping kUpperCase[] = {\n")
    for i in range(0, len(pairs), 4):
        row = ", ".join("{0x%04X, 0x%04X}" % pair for pair in pairs[i:i + 4])
        out.write("    %s,\n" % row)
    out.write("};\n\n} // namespace mkpackage\n")
print("%s: %d mappings" % (target, len(pairs)))
