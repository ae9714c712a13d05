#!/usr/bin/env python3
# Stands in for panelsim-mutation-points in the mutation tests (PANELSIM_MUTATION_POINTS): the
# points of plugins/test_mutation_links.cpp and of its header plugins/links_asked.h (--in), each
# found by the text of its line, printed as the program prints them. Another file gets no points.
import json
import sys

POINTS = [  # (text on the line, original, mutated, kind)
    ("return 7;", "7", "8", "constant"),
    ("links < arg", "<", ">", "relational"),
    ("links < arg", "<", "<=>", "relational"),  # does not compile
    ("links < kLinksPerRow", "<", "<=", "boundary"),
    ("links + 1", "1", "0", "constant"),  # never ends
    ("links + 1", "1", "*static_cast<volatile int16_t*>(nullptr)", "constant"),  # crashes
    ("kLinksPerRow * kRows", "*", "/", "arithmetic"),  # folded either way: equivalent
]
HEADER_POINTS = [
    ("arg < 0 ?", "<", ">", "relational"),  # every count asks for none
    ("? 0 :", "0", "1", "constant"),  # a negative count asks for one
    ("arg - most", "-", "+", "arithmetic"),  # in code the plug-in does not use: equivalent
]

FUNCTIONS = ("_macro_sub", "links_asked", "links_beyond")

def function_at(text, offset):
    """The function defined last before `offset` (each returns an int16_t)."""
    return max((text.rfind("int16_t " + name + "(", 0, offset), name) for name in FUNCTIONS)[1]

def main():
    args = sys.argv[1:]
    header = None
    if args[:1] == ["--in"]:
        header = args[1]
        args = args[2:]
    if "--" not in args or args.index("--") != 1:
        print("usage: points_standin.py [--in FILE] SOURCE -- COMPILER-ARGS...", file=sys.stderr)
        return 2
    source = header or args[0]
    text = open(source, encoding="utf-8").read()
    points = []
    known = {"test_mutation_links.cpp": POINTS, "links_asked.h": HEADER_POINTS}
    name = source.rsplit("/", 1)[-1]
    if name in known and (header is None) == name.endswith(".cpp"):
        for anchor, original, mutated, kind in known[name]:
            at = text.index(anchor)
            offset = at + anchor.index(original)
            line = text.count("\n", 0, offset) + 1
            column = offset - (text.rfind("\n", 0, offset) + 1) + 1
            points.append({"line": line, "column": column, "offset": offset, "length": len(original),
                           "original": original, "mutated": mutated, "kind": kind,
                           "function": function_at(text, offset)})
    points.sort(key=lambda p: p["offset"])  # stable: a spot's mutations keep their order
    print(json.dumps({"version": 1, "file": source, "points": points}))
    return 0

sys.exit(main())
