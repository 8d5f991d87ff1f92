#!/usr/bin/python3
"""Expected cyan-magenta-yellow grid levels per black level of a CMYK
measurement file, written out for the grid tests.

For every black level that appears, the distinct CMYK tuples with that black
give per level L of each of C, M, Y the number of tuples at L; the support of
L is the smallest of the three counts. The grid size n is the largest n for
which exactly n levels have a support of at least n*n, levels 0 and 100 among
them, and every combination of those levels is present. Output lines:
"K <black>: <level> <level> ..." for the black levels that have a grid.

Usage: grid_levels.py file.ti3 > levels.txt
"""
import itertools
import sys


def tuples(path):
    lines = open(path, encoding="latin-1").read().splitlines()
    fmt = lines.index("BEGIN_DATA_FORMAT")
    fields = lines[fmt + 1].split()
    start = lines.index("BEGIN_DATA") + 1
    end = lines.index("END_DATA")
    cols = [fields.index(k) for k in ("CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K")]
    out = set()
    for line in lines[start:end]:
        cells = line.split()
        out.add(tuple(int(float(cells[c]) + 0.5) for c in cols))
    return out


def grid(points):
    """points: set of (c, m, y). Largest complete regular grid levels or None."""
    for n in range(100, 1, -1):
        need = n * n
        levels = []
        for level in range(101):
            support = min(sum(1 for p in points if p[axis] == level) for axis in range(3))
            if support >= need:
                levels.append(level)
        if len(levels) != n or levels[0] != 0 or levels[-1] != 100:
            continue
        if all(t in points for t in itertools.product(levels, repeat=3)):
            return levels
    return None


def main():
    data = tuples(sys.argv[1])
    for k in sorted({t[3] for t in data}):
        levels = grid({t[:3] for t in data if t[3] == k})
        if levels:
            print("K %d: %s" % (k, " ".join(str(v) for v in levels)))


main()
