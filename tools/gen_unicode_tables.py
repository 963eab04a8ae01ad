#!/usr/bin/env python3
"""Generates src/lutf8lib_tables.cpp and .h: the character tables of the utf8
script module (classes, case mappings, display widths).

The data comes from Debian's unicode-data package (/usr/share/unicode, or the
directory given as the first argument). The tables describe Unicode 13.0: a
newer data set is cut back with DerivedAge.txt, so characters assigned after
13.0 are left out while reserved code points that a file lists on purpose
(default-wide blocks, default-ignorable ranges) are kept.

Each table is a sorted list of disjoint entries (first, last, step[, offset]):
a code point c belongs to an entry when first <= c <= last and c - first is a
multiple of step; step 0 marks an entry that holds first alone. Runs that
advance by a constant step (alternating upper/lower case letters, scattered
spaces) share one entry, which keeps the tables small.

Usage: tools/gen_unicode_tables.py [UCD directory]   (run from the repo root)
"""
import os
import re
import sys

UCD = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
VERSION = (13, 0)
HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "..", "src")


def ucd_lines(name):
    with open(os.path.join(UCD, name), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def span(text):
    if ".." in text:
        a, b = text.split("..")
        return range(int(a, 16), int(b, 16) + 1)
    return range(int(text, 16), int(text, 16) + 1)


def load_age():
    age = {}
    for fields in ucd_lines("DerivedAge.txt"):
        major, minor = (int(x) for x in fields[1].split("."))
        for c in span(fields[0]):
            age[c] = (major, minor)
    return age


AGE = load_age()


def in_version(c):
    """True for code points assigned by VERSION, and for code points still
    unassigned in the data at hand (listed on purpose, as reserved)."""
    a = AGE.get(c)
    return a is None or a <= VERSION


def load_unicodedata():
    """Code point -> fields of UnicodeData.txt, with First/Last ranges expanded."""
    data = {}
    first = None
    for fields in ucd_lines("UnicodeData.txt"):
        c = int(fields[0], 16)
        if fields[1].endswith(", First>"):
            first = c
            continue
        if fields[1].endswith(", Last>"):
            for d in range(first, c + 1):
                data[d] = fields
            first = None
            continue
        data[c] = fields
    return {c: f for c, f in data.items() if in_version(c)}


UNIDATA = load_unicodedata()


def category(prefixes):
    return sorted(c for c, f in UNIDATA.items() if f[2] in prefixes or f[2][0] in prefixes)


def prop(filename, name):
    out = set()
    for fields in ucd_lines(filename):
        if fields[1] == name:
            out.update(c for c in span(fields[0]) if in_version(c))
    return sorted(out)


def eaw(values):
    out = set()
    for fields in ucd_lines("EastAsianWidth.txt"):
        if fields[1] in values:
            out.update(c for c in span(fields[0]) if in_version(c))
    return sorted(out)


def mapping(field):
    """Simple case mapping from UnicodeData.txt field 12 (upper), 13 (lower)
    or 14 (title; empty means the same as upper)."""
    out = []
    for c, f in sorted(UNIDATA.items()):
        m = f[field] or (f[12] if field == 14 else "")
        if m:
            out.append((c, int(m, 16) - c))
    return out


def folding():
    out = []
    for fields in ucd_lines("CaseFolding.txt"):
        c = int(fields[0], 16)
        if fields[1] in ("C", "S") and in_version(c):
            out.append((c, int(fields[2], 16) - c))
    return sorted(out)


def compress(items):
    """items: sorted (code point, offset) pairs -> [first, last, step, offset]."""
    entries = []
    for c, off in items:
        if entries:
            e = entries[-1]
            if e[3] == off and (e[2] == 0 or c - e[1] == e[2]):
                if e[2] == 0:
                    e[2] = c - e[0]
                e[1] = c
                continue
        entries.append([c, c, 0, off])
    return entries


def range_table(name, what, codes):
    return name, what, "CodeRange", [e[:3] for e in compress([(c, 0) for c in codes])]


def mapping_table(name, what, pairs):
    return name, what, "CodeMapping", compress(pairs)


TABLES = [
    mapping_table("tolower_table", "Simple lowercase mapping", mapping(13)),
    mapping_table("toupper_table", "Simple uppercase mapping", mapping(12)),
    mapping_table("totitle_table", "Simple titlecase mapping", mapping(14)),
    mapping_table("tofold_table", "Simple case folding", folding()),
    range_table("alpha_table", "Alphabetic", prop("DerivedCoreProperties.txt", "Alphabetic")),
    range_table("lower_table", "Lowercase", prop("DerivedCoreProperties.txt", "Lowercase")),
    range_table("upper_table", "Uppercase", prop("DerivedCoreProperties.txt", "Uppercase")),
    range_table("digit_table", "Decimal digits (Nd)", category({"Nd"})),
    range_table("alnum_extend_table", "Numbers (Nd, Nl, No)", category({"Nd", "Nl", "No"})),
    range_table("xdigit_table", "Hexadecimal digits, also fullwidth",
                [c for a, b in ((0x30, 0x39), (0x41, 0x46), (0x61, 0x66),
                                (0xFF10, 0xFF19), (0xFF21, 0xFF26), (0xFF41, 0xFF46))
                 for c in range(a, b + 1)]),
    range_table("space_table", "White_Space", prop("PropList.txt", "White_Space")),
    range_table("punct_table", "Punctuation and symbols (P*, Sc, Sm, Sk)",
                category({"P", "Sc", "Sm", "Sk"})),
    range_table("cntrl_table", "Controls (Cc, Cf, Co)", category({"Cc", "Cf", "Co"})),
    range_table("graph_table", "Graphic characters (L*, Mc, N*, P*, S*, Zs)",
                category({"L", "Mc", "N", "P", "S", "Zs"})),
    range_table("compose_table", "Combining characters (Grapheme_Extend)",
                prop("DerivedCoreProperties.txt", "Grapheme_Extend")),
    range_table("unprintable_table", "Default_Ignorable_Code_Point",
                prop("DerivedCoreProperties.txt", "Default_Ignorable_Code_Point")),
    range_table("ambiwidth_table", "East Asian width ambiguous (A)", eaw({"A"})),
    range_table("doublewidth_table", "East Asian wide and fullwidth (W, F)", eaw({"W", "F"})),
]


HEADER = "/* Generated by tools/gen_unicode_tables.py from the Unicode Character Database; do not edit. */\n"


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    h = [HEADER, "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\n",
         "/* A set of code points: first..last, every step-th one (step 0: first alone). */\n",
         "struct CodeRange {\n   uint32_t first, last, step;\n};\n\n",
         "/* A case mapping: code points of the range map to themselves plus offset. */\n",
         "struct CodeMapping {\n   uint32_t first, last, step;\n   int32_t offset;\n};\n\n"]
    c = [HEADER, '#include "lutf8lib_tables.h"\n']
    for name, what, kind, entries in TABLES:
        h.append("/* %s (Unicode %d.%d). */\n" % (what, *VERSION))
        h.append("extern const %s %s[%d];\n" % (kind, name, len(entries)))
        c.append("\nconst %s %s[%d] = {\n" % (kind, name, len(entries)))
        for e in entries:
            c.append("   { %s },\n" % ", ".join(
                ("0x%X" % v if i < 3 else "%d" % v) for i, v in enumerate(e)))
        c.append("};\n")
        print("%-20s %5d" % (name, len(entries)))
    write(os.path.join(OUT_DIR, "lutf8lib_tables.h"), "".join(h))
    write(os.path.join(OUT_DIR, "lutf8lib_tables.cpp"), "".join(c))


if __name__ == "__main__":
    main()
