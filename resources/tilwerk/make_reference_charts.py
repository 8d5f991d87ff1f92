#!/usr/bin/python3
"""Writes the chart generator's reference targets into "IT8 Reference Data":
"WarmUp.it8" (CMYK solids and tints that bring a printer to a steady state)
and "KVT Profiling Chart <inks>.it8" for the five extra-colorant ink sets.

Values are percent. Run from anywhere; the files land beside this script.
The output is committed; run again only when the charts change."""

import itertools
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "IT8 Reference Data")

INK_SETS = ["CMYKOG", "CMYKRGB", "CMYKOV", "CMYKOB", "CMYKO"]


def channel_names(inks):
    return ["%s_%s" % (inks, ink) for ink in inks]


def write_target(path, descriptor, inks, rows):
    names = channel_names(inks)
    lines = [
        "CGATS.17",
        "",
        'ORIGINATOR\t"KVT"',
        'FILE_DESCRIPTOR\t"%s"' % descriptor,
        'CREATED\t"2026-12-16"',
        "",
        "KEYWORD\tINK_SET",
        'INK_SET\t"%s"' % inks,
        "",
        "BEGIN_DATA_FORMAT",
        "ID\t" + "\t".join(names),
        "END_DATA_FORMAT",
        "NUMBER_OF_SETS %d" % len(rows),
        "BEGIN_DATA",
    ]
    for number, row in enumerate(rows, start=1):
        lines.append("%d\t" % number + "\t".join("%g" % v for v in row))
    lines.append("END_DATA")
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def profiling_rows(inks):
    n = len(inks)
    rows = [[0.0] * n]
    steps = [10, 20, 30, 40, 50, 60, 70, 80, 90, 100]
    # Ramps of every ink on its own.
    for ink in range(n):
        for s in steps:
            row = [0.0] * n
            row[ink] = s
            rows.append(row)
    # Two-ink overprints at four levels each.
    levels = [25, 50, 75, 100]
    for a, b in itertools.combinations(range(n), 2):
        for la in levels:
            for lb in levels:
                row = [0.0] * n
                row[a] = la
                row[b] = lb
                rows.append(row)
    # Each extra ink over CMY three-colour greys and under black.
    for extra in range(4, n):
        for grey in (20, 40, 60, 80):
            for le in (30, 60, 100):
                row = [float(grey), float(grey) * 0.8, float(grey) * 0.8, 0.0] + [0.0] * (n - 4)
                row[extra] = le
                rows.append(row)
                row = list(row)
                row[3] = grey / 2
                rows.append(row)
    # A deterministic spread of mixtures (linear congruential sequence).
    state = 12345 + n
    for _ in range(120):
        row = []
        for _ink in range(n):
            state = (1103515245 * state + 12345) % (1 << 31)
            row.append(float((state >> 16) % 11 * 10))
        # Total ink at most 300 %.
        total = sum(row)
        if total > 300:
            row = [round(v * 300 / total) for v in row]
        rows.append(row)
    return rows


def warm_up_rows():
    rows = []
    for ink in range(4):
        for s in (100, 75, 50, 25):
            row = [0.0] * 4
            row[ink] = s
            rows.append(row)
    for s in (100, 80, 60, 40, 20):
        rows.append([s, s, s, 0.0])
        rows.append([s, s, s, s])
    rows.append([0.0, 0.0, 0.0, 0.0])
    return rows


def main():
    os.makedirs(OUT, exist_ok=True)
    write_target(os.path.join(OUT, "WarmUp.it8"), "Warm-up page", "CMYK", warm_up_rows())
    for inks in INK_SETS:
        write_target(os.path.join(OUT, "KVT Profiling Chart %s.it8" % inks),
                     "Profiling chart %s" % inks, inks, profiling_rows(inks))


if __name__ == "__main__":
    main()
