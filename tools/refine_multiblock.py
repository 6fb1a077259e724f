#!/usr/bin/env python3
"""Splits every cell of a multi-block case in two along i and j.

usage: refine_multiblock.py SOURCE_DIR TARGET_DIR

The case has one joint on side j = 1 (W 3 1 s t, t > 0), as the side intake
of examples/multiblock. Old node n becomes node 2n - 1, a new node line 2n
lies half-way to node n + 1; the new line after the joint lies half-way
between the joint face (the main channel's wall nodes the branch faces) and
the branch's first node line. The index data sets (G 1, G 7, W 2, W 3, P 3)
follow the new numbering; z levels (G 3) stay as they are.
"""
import os
import sys


def main(src, dst):
    nodes = {}
    for line in open(os.path.join(src, "koordina")):
        t = line.split()
        if len(t) >= 3:
            nodes[(int(t[0]), int(t[1]))] = [float(v) for v in t[2:]]
    control = open(os.path.join(src, "control")).read().splitlines()
    X = Y = Z = 0
    s = t0 = 0
    for line in control:
        w = line.split()
        if w[:2] == ["G", "1"]:
            X, Y, Z = int(w[2]), int(w[3]), int(w[4])
        if w[:2] == ["W", "3"]:
            if w[2] != "1" or int(w[4]) <= 0:
                sys.exit("one joint on side j = 1 only")
            s, t0 = int(w[3]), int(w[4])
    if not s:
        sys.exit("no W 3 in control")

    def mid(a, b):
        return [0.5 * (p + q) for p, q in zip(a, b)]

    # The joint face of the branch: branch node j faces main wall node t + j - 2.
    def joint(j):
        return nodes[(t0 + j - 2, 1)]

    def old(i, j):  # node i of the old numbering, j of the new
        if j % 2 == 1:
            return nodes[(i, (j + 1) // 2)]
        return mid(nodes[(i, j // 2)], nodes[(i, j // 2 + 1)])

    def old_joint(j):
        if j % 2 == 1:
            return joint((j + 1) // 2)
        return mid(joint(j // 2), joint(j // 2 + 1))

    NX, NY = 2 * X - 1, 2 * Y - 1
    os.makedirs(dst, exist_ok=True)
    with open(os.path.join(dst, "koordina"), "w") as out:
        for i in range(1, NX + 1):
            for j in range(1, NY + 1):
                if i % 2 == 1:
                    c = old((i + 1) // 2, j)
                elif i // 2 == s:
                    c = mid(old_joint(j), old(s + 1, j))
                else:
                    c = mid(old(i // 2, j), old(i // 2 + 1, j))
                out.write("%d %d " % (i, j) + " ".join("%.4f" % v for v in c) + "\n")

    def node(n):
        return 2 * n - 1

    def cell_j(a):  # a cell index range start/end on a j face: 2..Y -> 2..NY
        return 2 * a - 2

    lines = []
    for line in control:
        w = line.split()
        if w[:2] == ["G", "1"]:
            w[2], w[3] = str(NX), str(NY)
        elif w[:2] == ["W", "2"]:
            w[3:] = [str(node(int(v))) for v in w[3:]]
        elif w[:2] == ["W", "3"]:
            w[3], w[4] = str(node(s)), str(2 * t0 - 2)
        elif w[:2] == ["G", "7"]:
            side = int(w[3])
            # a1 is the first cell, a2 the last one: a cell c becomes 2c-2, 2c-1.
            w[4], w[5] = str(2 * int(w[4]) - 2), str(2 * int(w[5]) - 1)
            if abs(side) == 3:
                w[6], w[7] = str(2 * int(w[6]) - 2), str(2 * int(w[7]) - 1)
        elif w[:2] == ["P", "3"]:
            w[2], w[3] = str(node(int(w[2]))), str(node(int(w[3])))
        lines.append(" ".join(w) if w[:1] in (["G"], ["W"], ["P"]) and len(w) > 1 else line)
    open(os.path.join(dst, "control"), "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
