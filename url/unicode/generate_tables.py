#!/usr/bin/python3
"""Generates url/unicode/tables.cpp, the Unicode data behind IDNA (UTS #46).

Inputs, both for Unicode 15.0.0 (the version Node 20's URL parser uses):
  * the Unicode Character Database as Debian's package unicode-data installs
    it (/usr/share/unicode): UnicodeData.txt (canonical combining classes and
    decompositions), DerivedNormalizationProps.txt (Full_Composition_Exclusion),
    extracted/DerivedBidiClass.txt, extracted/DerivedJoiningType.txt,
    extracted/DerivedGeneralCategory.txt;
  * the UTS #46 IDNA mapping table (IdnaMappingTable.txt 15.0.0) in the JSON
    form published in the npm package tr46 4.1.1, lib/mappingTable.json:
        cd /tmp && npm pack tr46@4.1.1 && tar xzf tr46-4.1.1.tgz
    Each entry is [codePoint or [first, last], status, mapping?] with the
    statuses of tr46's lib/statusMapping.js.

Usage: generate_tables.py UCD_DIR MAPPING_TABLE_JSON OUTPUT_CPP
"""
import json
import os
import re
import sys

UNICODE_VERSION = "15.0.0"

# tr46's status numbers (lib/statusMapping.js).
MAPPED, VALID, DISALLOWED, STD3_VALID, STD3_MAPPED, DEVIATION, IGNORED = 1, 2, 3, 4, 5, 6, 7
# Kinds in the generated table. UseSTD3ASCIIRules=false makes the STD3
# statuses plain valid/mapped; Nontransitional_Processing keeps deviations.
KIND_VALID, KIND_MAPPED, KIND_IGNORED, KIND_DISALLOWED = 0, 1, 2, 3

BIDI_CLASSES = ["L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B", "S", "WS", "ON",
                "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"]
BIDI_LONG = {
    "Left_To_Right": "L", "Right_To_Left": "R", "Arabic_Letter": "AL", "European_Number": "EN",
    "European_Separator": "ES", "European_Terminator": "ET", "Arabic_Number": "AN",
    "Common_Separator": "CS", "Nonspacing_Mark": "NSM", "Boundary_Neutral": "BN",
    "Paragraph_Separator": "B", "Segment_Separator": "S", "White_Space": "WS", "Other_Neutral": "ON",
}
JOINING_TYPES = ["U", "L", "R", "D", "T", "C"]


def data_lines(path):
    """Yields (first, last, fields) for every data line of a UCD file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            cps = fields[0].split("..")
            yield int(cps[0], 16), int(cps[-1], 16), fields[1:]


def missing_lines(path):
    """Yields (first, last, value) for the @missing default lines."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"# @missing: ([0-9A-F]+)\.\.([0-9A-F]+); (\w+)", line)
            if m:
                yield int(m.group(1), 16), int(m.group(2), 16), m.group(3)


def merge(values):
    """Turns a dict code point -> value into sorted (first, last, value) runs."""
    runs = []
    for cp in sorted(values):
        v = values[cp]
        if runs and runs[-1][1] == cp - 1 and runs[-1][2] == v:
            runs[-1][1] = cp
        else:
            runs.append([cp, cp, v])
    return runs


def check_version(path):
    with open(path, encoding="utf-8") as f:
        head = f.read(400)
    if UNICODE_VERSION not in head:
        sys.exit(f"{path} is not Unicode {UNICODE_VERSION}")


def main():
    ucd, mapping_json, output = sys.argv[1:4]
    p = lambda *parts: os.path.join(ucd, *parts)
    for f in [p("DerivedNormalizationProps.txt"), p("extracted", "DerivedBidiClass.txt"),
              p("extracted", "DerivedJoiningType.txt"), p("extracted", "DerivedGeneralCategory.txt")]:
        check_version(f)

    # Canonical combining classes and canonical decompositions.
    ccc = {}
    decomposition = {}
    with open(p("UnicodeData.txt"), encoding="utf-8") as f:
        rows = [line.rstrip("\n").split(";") for line in f]
    for i, row in enumerate(rows):
        cp = int(row[0], 16)
        if row[1].endswith(", First>"):
            continue  # ranges (ideographs, Hangul syllables) have class 0 and no listed decomposition
        if int(row[3]):
            ccc[cp] = int(row[3])
        if row[5] and not row[5].startswith("<"):
            decomposition[cp] = [int(x, 16) for x in row[5].split()]

    exclusions = set()
    for first, last, fields in data_lines(p("DerivedNormalizationProps.txt")):
        if fields[0] == "Full_Composition_Exclusion":
            exclusions.update(range(first, last + 1))

    def full(cp):
        if cp not in decomposition:
            return [cp]
        return [x for part in decomposition[cp] for x in full(part)]

    compositions = sorted((d[0], d[1], cp) for cp, d in decomposition.items()
                          if len(d) == 2 and cp not in exclusions)

    bidi = {}
    for first, last, value in missing_lines(p("extracted", "DerivedBidiClass.txt")):
        for cp in range(first, last + 1):
            bidi[cp] = BIDI_LONG.get(value, value)
    for first, last, fields in data_lines(p("extracted", "DerivedBidiClass.txt")):
        for cp in range(first, last + 1):
            bidi[cp] = fields[0]

    joining = {}
    for first, last, fields in data_lines(p("extracted", "DerivedJoiningType.txt")):
        for cp in range(first, last + 1):
            joining[cp] = fields[0]

    marks = {}
    for first, last, fields in data_lines(p("extracted", "DerivedGeneralCategory.txt")):
        if fields[0] in ("Mn", "Mc", "Me"):
            for cp in range(first, last + 1):
                marks[cp] = 1

    # IDNA mapping.
    with open(mapping_json, encoding="utf-8") as f:
        table = json.load(f)
    pool = []
    pool_index = {}
    idna = []
    expected_next = 0
    for entry in table:
        first, last = (entry[0], entry[0]) if isinstance(entry[0], int) else entry[0]
        if first != expected_next:
            sys.exit(f"mapping table has a gap at U+{expected_next:04X}")
        expected_next = last + 1
        status = entry[1]
        mapping = entry[2] if len(entry) > 2 else None
        if status in (VALID, STD3_VALID, DEVIATION):
            kind, target = KIND_VALID, None
        elif status in (MAPPED, STD3_MAPPED):
            kind, target = KIND_MAPPED, [ord(c) for c in mapping]
        elif status == IGNORED:
            kind, target = KIND_IGNORED, None
        else:
            kind, target = KIND_DISALLOWED, None
        offset, length = 0, 0
        if target is not None:
            key = tuple(target)
            if key not in pool_index:
                pool_index[key] = len(pool)
                pool.extend(target)
            offset, length = pool_index[key], len(target)
        if idna and idna[-1][1] == first - 1 and idna[-1][2:] == [kind, offset, length] and kind != KIND_MAPPED:
            idna[-1][1] = last
        else:
            idna.append([first, last, kind, offset, length])
    if expected_next != 0x110000:
        sys.exit("mapping table does not reach U+10FFFF")
    assert max(e[4] for e in idna) < 32 and len(pool) < (1 << 25)

    out = []
    w = out.append
    w("// Generated by url/unicode/generate_tables.py from Unicode " + UNICODE_VERSION + " data: the Unicode")
    w("// Character Database (Debian's unicode-data) and IdnaMappingTable.txt (as")
    w("// published in the npm package tr46 4.1.1). Do not edit.")
    w('#include "url/unicode/tables.hpp"')
    w("")
    w("namespace qm::url::unicode::tables {")
    w("")
    w(f'const char* const unicodeVersion = "{UNICODE_VERSION}";')
    w("")

    def emit_array(decl, items, per_line):
        w(decl + " = {")
        for i in range(0, len(items), per_line):
            w("    " + ", ".join(items[i:i + per_line]) + ",")
        w("};")
        w(f"const std::size_t {decl.split()[-1].rstrip('[]')}Size = {len(items)};")
        w("")

    emit_array("const IdnaRange idnaRanges[]",
               [f"{{0x{e[0]:X}, {(e[3] << 7) | (e[4] << 2) | e[2]}u}}" for e in idna], 4)
    emit_array("const char32_t idnaMappingPool[]", [f"0x{c:X}" for c in pool], 10)
    emit_array("const ValueRange combiningClasses[]",
               [f"{{0x{a:X}, 0x{b:X}, {v}}}" for a, b, v in merge(ccc)], 4)
    decomp_pool = []
    decomp = []
    for cp in sorted(decomposition):
        seq = full(cp)
        decomp.append(f"{{0x{cp:X}, {len(decomp_pool)}, {len(seq)}}}")
        decomp_pool.extend(seq)
    emit_array("const Decomposition decompositions[]", decomp, 4)
    emit_array("const char32_t decompositionPool[]", [f"0x{c:X}" for c in decomp_pool], 10)
    emit_array("const Composition compositions[]", [f"{{0x{a:X}, 0x{b:X}, 0x{c:X}}}" for a, b, c in compositions], 3)
    emit_array("const ValueRange bidiClasses[]",
               [f"{{0x{a:X}, 0x{b:X}, {BIDI_CLASSES.index(v)}}}" for a, b, v in merge(bidi)], 4)
    emit_array("const ValueRange joiningTypes[]",
               [f"{{0x{a:X}, 0x{b:X}, {JOINING_TYPES.index(v)}}}" for a, b, v in merge(joining)], 4)
    emit_array("const ValueRange marks[]", [f"{{0x{a:X}, 0x{b:X}, 1}}" for a, b, v in merge(marks)], 4)
    w("}  // namespace qm::url::unicode::tables")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
