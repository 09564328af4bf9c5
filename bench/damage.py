# SPDX-License-Identifier: MIT
"""Damages parcelon pieces in place, the same way on every run, for the correcting rebuild jobs.

Usage: python3 bench/damage.py PIECE...

In every piece one data line in each 1,000 gets one Base64 character replaced by another Base64
character (a wrong value, not an erasure), and one data line loses its last character (a line of the
wrong length). The lines chosen move with the piece number, so that the pieces' faults fall into
different rows: at 10/15 no row holds more than one fault, at 140/210 a few, and every row stays
within what the correction can repair. The last data line, which may be short, is never touched.
"""
import re
import string
import sys

# The Base64 alphabet, in the order of its values.
ALPHABET = (string.ascii_uppercase + string.ascii_lowercase + string.digits + "+/").encode()
LINE_END = b"\r\n"  # every line of a piece ends so
EVERY = 1000
HEADER_LINES = 4  # the start line, FILENAME, PIECENO and FILECRC


def damage(path):
    with open(path, "rb") as f:
        lines = f.read().split(LINE_END)
    numbers = re.search(rb"PIECENO: *(\d+) .*TOTAL: *(\d+)", lines[2])
    if not numbers:
        sys.exit(f"{path}: not a piece as parcelon writes it")
    number, total = int(numbers.group(1)), int(numbers.group(2))
    end = next(i for i in range(len(lines) - 1, -1, -1) if lines[i].startswith(b"< END"))
    first, last = HEADER_LINES, end - 1  # data lines first .. last - 1 may be damaged
    count = last - first
    if count < 2:
        sys.exit(f"{path}: too few data lines to damage")
    offset = (number - 1) * EVERY // total
    for i in range(first + offset % count, last, EVERY):
        line = bytearray(lines[i])
        column = (number * 7 + i) % len(line)
        while line[column] == ord("="):  # keep the padding where it is
            column = (column + 1) % len(line)
        line[column] = ALPHABET[(ALPHABET.index(line[column]) + 1) % 64]
        lines[i] = bytes(line)
    short = first + (offset + EVERY // 2) % count
    lines[short] = lines[short][:-1]
    with open(path, "wb") as f:
        f.write(LINE_END.join(lines))


for piece in sys.argv[1:]:
    damage(piece)
