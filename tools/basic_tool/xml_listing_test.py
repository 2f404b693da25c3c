#!/usr/bin/env python3
"""Checks basic_tool's -helpxml listing with a real XML parser.

Usage: xml_listing_test.py PATH_TO_BASIC_TOOL

The listing must parse, have the root and element order of the format, and
give back the text of each flag as it was, with U+FFFD in place of the
characters XML cannot hold and of every byte that is not valid UTF-8.
"""
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

FLAG_ELEMENTS = ["file", "name", "meaning", "default", "current", "type"]

# (bytes given as the value of -a, text the parser must give back)
CASES = [
    (b'say "hi" & \'bye\' <b>', 'say "hi" & \'bye\' <b>'),
    (b"tab\there", "tab\there"),
    (b"line\nfeed", "line\nfeed"),
    (b"carriage\rreturn", "carriage\rreturn"),
    (b"control\x01\x1f", "control\ufffd\ufffd"),
    (b"invalid \xff byte", "invalid \ufffd byte"),
    (b"surrogate \xed\xa0\x80", "surrogate \ufffd\ufffd\ufffd"),
    (b"kept \xef\xbf\xbd \x7f \xc3\xa9", "kept \ufffd \x7f \u00e9"),
]


def listing(tool, value):
    run = subprocess.run([tool, b"-a=" + value, b"-helpxml"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=30, check=False)
    if run.returncode != 2:
        raise AssertionError("status %d, want 2" % run.returncode)
    if not run.stdout.endswith(b"</AllFlags>\n") or run.stdout.count(b"\n") != 1:
        raise AssertionError("not one line ending with the root: %r" % run.stdout)
    return ElementTree.fromstring(run.stdout)


def main():
    tool = sys.argv[1]
    failures = 0
    for value, want in CASES:
        try:
            root = listing(tool, value)
            assert root.tag == "AllFlags", root.tag
            children = [child.tag for child in root]
            assert children[:2] == ["program", "usage"], children
            assert all(tag == "flag" for tag in children[2:]), children
            assert (root.find("usage").text or "") == ""
            names = [flag.find("name").text for flag in root.findall("flag")]
            assert names == ["a", "b", "undefok"], names
            for flag in root.findall("flag"):
                assert [c.tag for c in flag] == FLAG_ELEMENTS, [c.tag for c in flag]
            current = root.findall("flag")[0].find("current").text or ""
            assert current == want, "current %r, want %r" % (current, want)
        except AssertionError as failure:
            failures += 1
            print("FAIL %r: %s" % (value, failure))
    print("%d of %d cases passed" % (len(CASES) - failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
