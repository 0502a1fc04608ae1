#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: valid saved states of every schema (1 to 4), in the framework's
binary XML wrapper ("VC2!", 32-bit little-endian text length, UTF-8 XML text, one zero byte).
Run from anywhere; the files go to corpus/ next to this script."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")

# Every parameter with a legal, non-default value, in layout order.
FULL = [("drive", "21.3"), ("master", "0.712"), ("tone", "0.25"), ("presence", "0.9"), ("sag", "0.1"),
        ("output", "-6.5"), ("triode", "1"), ("pentode", "2"), ("rectifier", "0"), ("bias", "0.42"),
        ("feedback", "0.6"), ("transformer", "0.8"), ("reservoir", "100"), ("coupling", "47.5"),
        ("oversampling", "2")]


def state(children, schema=None, tag="VantorState"):
    attribute = "" if schema is None else ' schemaVersion="%s"' % schema
    body = "".join('<PARAM id="%s" value="%s"/>' % c for c in children)
    text = '<?xml version="1.0" encoding="UTF-8"?> <%s%s>%s</%s>' % (tag, attribute, body, tag)
    raw = text.encode("utf-8")
    return b"VC2!" + struct.pack("<I", len(raw)) + raw + b"\0"


SEEDS = {
    "schema1_no_version_drive_in_db": state([("drive", "12"), ("triode", "2"), ("tone", "0.3")]),
    "schema1_explicit_full": state(FULL, 1),
    "schema1_empty": state([], 1),
    "schema2_legacy_gain": state(FULL + [("gainStructure", "0")], 2),
    "schema2_current_gain": state(FULL + [("gainStructure", "1")], 2),
    "schema3_legacy_gain": state([("gainStructure", "0.2"), ("drive", "-3"), ("triode", "1")] + FULL[1:], 3),
    "schema3_no_gain_child": state(FULL, 3),
    "schema4_full": state(FULL, 4),
    "schema4_reversed_with_duplicates": state(list(reversed(FULL)) + [("drive", "1"), ("other", "5")], 4),
    "schema4_gain_child_ignored": state(FULL + [("gainStructure", "0")], 4),
    "schema4_tag_case": state(FULL[:5], 4, tag="vantorstate"),
    "schema4_out_of_range_values": state([("drive", "100"), ("pentode", "2.6"), ("output", "nan"),
                                          ("reservoir", "-5"), ("oversampling", "inf")], 4),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name + ".state"), "wb") as f:
        f.write(data)
print("wrote %d seeds to %s" % (len(SEEDS), OUT))
