#!/usr/bin/python3
"""Fails when a layer's #include reaches a layer it does not stand on, when a layer
under the windows includes Qt, or when includes go round in a circle.

Usage: check-layers.py ROOT LAYER=ALLOWED[,ALLOWED...][:noqt] ...

LAYER is a folder under ROOT (ui/document nests in ui: a file belongs to the longest
folder that holds it); ALLOWED are the folders its files may include from, itself among
them. An include without a folder ("Local.h") is the file's own folder's. The circles
are between modules, a header and its source counted as one, so that a.cpp including
b.h while b.cpp includes a.h is one too.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT = re.compile(r"^Qt|^Q[A-Z]")
SOURCES = (".h", ".hpp", ".cpp")


def parse_layers(specs):
    layers = {}
    for spec in specs:
        name, _, rest = spec.partition("=")
        allowed, _, flags = rest.partition(":")
        layers[name.strip("/")] = {
            "allowed": [a.strip("/") for a in allowed.split(",") if a],
            "noqt": flags == "noqt",
        }
    return layers


def owner(path, folders):
    """The longest of folders that holds path, or None."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def module(path):
    return os.path.splitext(path)[0]


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    root = argv[1]
    layers = parse_layers(argv[2:])
    folders = list(layers)
    problems = []
    edges = {}  # module -> {module: (file, line)}

    files = []
    for folder in folders:
        top = os.path.join(root, folder)
        for directory, _, names in os.walk(top):
            for name in names:
                if name.endswith(SOURCES):
                    rel = os.path.relpath(os.path.join(directory, name), root)
                    if owner(rel, folders) == folder:
                        files.append(rel)

    for rel in sorted(files):
        layer = owner(rel, folders)
        rules = layers[layer]
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as text:
            lines = text.readlines()
        for number, line in enumerate(lines, 1):
            found = INCLUDE.match(line)
            if not found:
                continue
            quote, target = found.groups()
            where = f"{rel}:{number}"
            if quote == "<":
                if rules["noqt"] and QT.match(target):
                    problems.append(f"{where}: {layer}/ is under the windows and may not "
                                    f"include Qt's <{target}>")
                continue
            if "/" not in target:
                target = os.path.join(os.path.dirname(rel), target)
            reached = owner(target, folders)
            if reached is None or owner(target, rules["allowed"]) is None:
                problems.append(f"{where}: {layer}/ may not include \"{target}\" "
                                f"({layer}/ may include from: "
                                f"{', '.join(f + '/' for f in rules['allowed'])})")
                continue
            if module(target) != module(rel):
                edges.setdefault(module(rel), {}).setdefault(module(target), where)

    problems.extend(circles(edges))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


def circles(edges):
    """One message for each group of modules that include one another round."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(start):
        # Tarjan's strongly connected components, iterative: include chains are long.
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, {})))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))

    for node in sorted(edges):
        if node not in index:
            visit(node)

    messages = []
    for group in groups:
        members = set(group)
        # Walk the circle from its first module, naming the include of each step.
        path, order, node = [], [], group[0]
        while node not in order:
            order.append(node)
            step = next(t for t in sorted(edges[node]) if t in members)
            path.append(f"{edges[node][step]} includes {step}")
            node = step
        path = path[order.index(node):]
        messages.append("include circle among " + ", ".join(group) + ": " + "; ".join(path))
    return messages


if __name__ == "__main__":
    sys.exit(main(sys.argv))
