#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Reads the quoted includes of the library (parcelon/) and the programs (app/), prints the include
# graph by folder and fails on an include cycle among the units or an include that runs up the layers.
"""Checks that the includes of parcelon/ and app/ keep to the layers.

The floors, lowest first; an include may go only to a lower floor or within its own folder:
  0  parcelon/share/Misc            the ground floor
  1  parcelon/stream, parcelon/kernels
  2  parcelon/codec, parcelon/files
  3  parcelon/share                 (everything but Misc)
  4  parcelon/piece
  5  app

A unit is X.h with X.cpp (another file, such as a .inc, is a unit of its own). A cycle is a strongly
connected component of more than one unit in the graph of unit includes.

Usage: check-include-layers.py [--root DIR] [--strict]
Exits 1 on a violation that KNOWN_VIOLATIONS does not list, or on a listed one that is gone, so that
the list only shrinks; with --strict, on any violation at all.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

# The folders by floor, lowest first. "parcelon/share/Misc" is the one unit that is a folder of its own.
FLOORS = [
    ["parcelon/share/Misc"],
    ["parcelon/stream", "parcelon/kernels"],
    ["parcelon/codec", "parcelon/files"],
    ["parcelon/share"],
    ["parcelon/piece"],
    ["app"],
]
FOLDERS = [folder for floor in FLOORS for folder in floor]
FLOOR_OF = {folder: number for number, floor in enumerate(FLOORS) for folder in floor}

# Includes between units that run up the layers or close a cycle and are still to be fixed, as
# (including unit, included unit); none are left. A change that cannot fix one at once may list it
# here; its fix then deletes the line: the check fails on a listed include that is gone, so the list
# only shrinks and a fixed include cannot come back unseen. A cycle is known when every one of its
# cycles runs through a listed include.
KNOWN_VIOLATIONS = []

SOURCE_SUFFIXES = (".h", ".cpp", ".inc")
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"((?:parcelon|app)/[^"]+)"')


def unit_of(path):
    """The unit a file belongs to: X.h and X.cpp are unit X; any other file is a unit of its own."""
    stem, suffix = os.path.splitext(path)
    return stem if suffix in (".h", ".cpp") else path


def folder_of(unit):
    if unit == "parcelon/share/Misc":
        return unit
    return os.path.dirname(unit)


def source_files(root):
    for top in ("parcelon", "app"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def read_includes(root):
    """Every quoted include as (including file, included file, line number), in file order."""
    includes = []
    unresolved = []
    for path in sorted(source_files(root)):
        with open(os.path.join(root, path), encoding="utf-8") as source:
            for number, line in enumerate(source, 1):
                match = QUOTED_INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                if os.path.isfile(os.path.join(root, target)):
                    includes.append((path, target, number))
                else:
                    unresolved.append((path, target, number))
    return includes, unresolved


def folder_runs_up(from_folder, to_folder):
    """True when an include from one folder to another goes to the same floor or a higher one."""
    if from_folder not in FLOOR_OF or to_folder not in FLOOR_OF:
        return False
    return from_folder != to_folder and FLOOR_OF[to_folder] >= FLOOR_OF[from_folder]


def runs_up(from_unit, to_unit):
    return folder_runs_up(folder_of(from_unit), folder_of(to_unit))


def strongly_connected(edges):
    """Tarjan's components of the unit graph, each sorted, only those of more than one unit."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    nodes = sorted(set(edges) | {to for tos in edges.values() for to in tos})

    def visit(start):
        # Iterative, so that a long include chain cannot hit Python's recursion limit.
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = len(index)
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(edges.get(successor, ())))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))

    for node in nodes:
        if node not in index:
            visit(node)
    return sorted(found)


def print_folder_graph(includes):
    counts = defaultdict(int)
    for path, target, _ in includes:
        from_unit, to_unit = unit_of(path), unit_of(target)
        if from_unit != to_unit:
            counts[(folder_of(from_unit), folder_of(to_unit))] += 1
    short = [folder.replace("parcelon/", "") for folder in FOLDERS]
    width = max(len(name) for name in short) + 2
    print("Includes by folder (row includes column; floors lowest first, Misc is parcelon/share/Misc):")
    print(" " * width + "".join(name.rjust(width) for name in short))
    for row, row_name in zip(FOLDERS, short):
        cells = []
        for column in FOLDERS:
            count = counts.get((row, column), 0)
            mark = "!" if count and folder_runs_up(row, column) else " "
            cells.append(((str(count) if count else ".") + mark).rjust(width))
        print(row_name.ljust(width) + "".join(cells))
    print("(! marks includes that run up the layers or across to another folder of the same floor)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the repository's root (default: the parent folder of tools/)")
    parser.add_argument("--strict", action="store_true",
                        help="fail on every violation, the known ones too")
    arguments = parser.parse_args()
    root = os.path.abspath(arguments.root)

    includes, unresolved = read_includes(root)
    print_folder_graph(includes)

    known = {tuple(pair) for pair in KNOWN_VIOLATIONS}
    edges = defaultdict(set)
    up = defaultdict(list)
    for path, target, number in includes:
        from_unit, to_unit = unit_of(path), unit_of(target)
        if from_unit == to_unit:
            continue
        edges[from_unit].add(to_unit)
        if runs_up(from_unit, to_unit):
            up[(from_unit, to_unit)].append(f"{path}:{number}")

    cycles = strongly_connected(edges)
    component_of = {unit: number for number, component in enumerate(cycles) for unit in component}

    def closes_cycle(pair):
        """True when the include exists and both its ends lie on one cycle."""
        return (pair[1] in edges.get(pair[0], ()) and pair[0] in component_of
                and component_of[pair[0]] == component_of.get(pair[1]))

    failed = False
    print()
    print(f"Includes that run up the layers: {len(up)}")
    for pair in sorted(up):
        listed = pair in known
        failed |= arguments.strict or not listed
        note = "known" if listed else "NEW"
        print(f"  [{note}] {pair[0]} -> {pair[1]}  ({', '.join(up[pair])})")

    # A cycle is known when it is broken once the listed includes are gone.
    without_known = {unit: {to for to in tos if (unit, to) not in known} for unit, tos in edges.items()}
    unexplained = strongly_connected(without_known)
    print(f"Include cycles among the units: {len(cycles)}")
    for component in cycles:
        print("  " + " <-> ".join(component))
    for pair in sorted(known):
        if pair not in up and closes_cycle(pair):
            print(f"  [known] {pair[0]} -> {pair[1]} closes a cycle")
    for component in unexplained:
        failed = True
        print("  [NEW] a cycle that no listed include explains: " + " <-> ".join(component))
    failed |= bool(cycles) and arguments.strict

    # A listed include is gone when it no longer runs up and closes no cycle: the fix has landed.
    for pair in sorted(known):
        if pair not in up and not closes_cycle(pair):
            failed = True
            print(f"  [GONE] {pair[0]} -> {pair[1]}: fixed, so delete it from KNOWN_VIOLATIONS")

    for path, target, number in unresolved:
        failed = True
        print(f"  {path}:{number}: includes \"{target}\", which is no file under the root")

    print()
    print("include layers: FAILED" if failed else "include layers: ok")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
