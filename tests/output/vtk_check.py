#!/usr/bin/python3
"""Reads the VTK files of a run back with VTK's own XML readers and checks
them against the program's other files.

  vtk_check.py run DIR          flow and bed files of a batch run in DIR
                                against its "result", "koordina" and control
  vtk_check.py sediment DIR L   concentration and bed arrays of a test model
                                whose values follow value() below

Prints what is wrong and exits 1; exits 0 when everything matches.
"""

import math
import os
import re
import sys

import vtk

FLOW_ARRAYS = ["velocity", "pressure", "turbulent_kinetic_energy", "dissipation_rate",
               "eddy_viscosity", "wall_i", "wall_j", "wall_k", "wall"]

errors = []


def fail(text):
    errors.append(text)
    if len(errors) < 30:
        print("vtk_check:", text)


def close(a, b, rel=2e-8, absolute=1e-300):
    return abs(a - b) <= rel * max(abs(a), abs(b)) + absolute


def flow_names(L):
    names = list(FLOW_ARRAYS)
    names += ["concentration_class_%d" % l for l in range(1, L + 1)]
    if L > 0:
        names.append("concentration_total")
    return names + ["cell_index"]


def bed_names(L):
    names = ["bed_shear_stress", "bed_level_change"]
    names += ["bed_fraction_class_%d" % l for l in range(1, L + 1)]
    names += ["deposition_rate_class_%d" % l for l in range(1, L + 1)]
    return names + ["column_index"]


def read_pieces(folder, kind):
    """The structured grids of flow or bed: one, or one per block."""
    vts = os.path.join(folder, kind + ".vts")
    vtm = os.path.join(folder, kind + ".vtm")
    if os.path.exists(vtm):
        r = vtk.vtkXMLMultiBlockDataReader()
        r.SetFileName(vtm)
        r.Update()
        mb = r.GetOutput()
        out = []
        for b in range(mb.GetNumberOfBlocks()):
            g = mb.GetBlock(b)
            if g is None or not g.IsA("vtkStructuredGrid"):
                fail("%s block %d is not a structured grid" % (kind, b))
                continue
            out.append(g)
        return out
    if not os.path.exists(vts):
        fail("neither %s nor %s" % (vts, vtm))
        return []
    r = vtk.vtkXMLStructuredGridReader()
    r.SetFileName(vts)
    r.Update()
    return [r.GetOutput()]


def check_names(g, expected, what):
    cd = g.GetCellData()
    names = [cd.GetArrayName(n) for n in range(cd.GetNumberOfArrays())]
    if names != expected:
        fail("%s arrays %s, expected %s" % (what, names, expected))
    for n in names:
        a = cd.GetArray(n)
        if a is None:
            continue
        if a.GetNumberOfTuples() != g.GetNumberOfCells():
            fail("%s array %s has %d tuples for %d cells" %
                 (what, n, a.GetNumberOfTuples(), g.GetNumberOfCells()))
        for t in range(a.GetNumberOfTuples()):
            for c in range(a.GetNumberOfComponents()):
                if not math.isfinite(a.GetComponent(t, c)):
                    fail("%s array %s tuple %d is not finite" % (what, n, t))
                    break


def cell_nodes(g, c):
    ids = vtk.vtkIdList()
    g.GetCellPoints(c, ids)
    return [g.GetPoint(ids.GetId(n)) for n in range(ids.GetNumberOfIds())]


def check_no_joint_cell(pieces, what):
    """A cell drawn across a joint reaches from one block to the other: its
    plan extent is many times that of an ordinary cell."""
    spans = []
    for g in pieces:
        for c in range(g.GetNumberOfCells()):
            p = cell_nodes(g, c)
            spans.append(max(math.hypot(a[0] - b[0], a[1] - b[1]) for a in p for b in p))
    if not spans:
        fail("%s has no cells" % what)
        return
    typical = sorted(spans)[len(spans) // 2]
    worst = max(spans)
    if worst > 3.0 * typical:
        fail("%s: a cell spans %.3f m, a typical one %.3f m" % (what, worst, typical))


def read_control(folder):
    text = open(os.path.join(folder, "control"), encoding="latin-1").read()
    g1 = re.search(r"G 1\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)", text)
    X, Y, Z, L = (int(v) for v in g1.groups())
    joints = [(int(a), int(b)) for a, b in
              re.findall(r"W 3\s+\d+\s+(-?\d+)\s+(-?\d+)", text)]
    return X, Y, Z, L, joints


def read_result(folder):
    cells = {}
    for line in open(os.path.join(folder, "result")):
        if not line.startswith("D "):
            continue
        f = line.split()
        cells[(int(f[1]), int(f[2]), int(f[3]))] = [float(v) for v in f[4:13]]
    return cells


def read_koordina(folder):
    nodes = {}
    for line in open(os.path.join(folder, "koordina")):
        f = line.split()
        if len(f) < 5:
            continue
        i, j = int(f[0]), int(f[1])
        if i >= 500:
            break
        nodes[(i, j)] = (float(f[2]), float(f[3]), float(f[4]))
    return nodes


def check_run(folder):
    X, Y, Z, L, joints = read_control(folder)
    res = read_result(folder)
    nodes = read_koordina(folder)
    flow = read_pieces(folder, "flow")
    bed = read_pieces(folder, "bed")
    blocks = len(joints) + 1
    if len(flow) != blocks or len(bed) != blocks:
        fail("%d flow and %d bed pieces for %d blocks" % (len(flow), len(bed), blocks))

    # Every interior cell once, over all pieces; nodes as in the grid file.
    seen = set()
    points = 0
    for b, g in enumerate(flow):
        check_names(g, flow_names(L), "flow piece %d" % b)
        nx, ny, nz = g.GetDimensions()
        points += g.GetNumberOfPoints()
        if (ny, nz) != (Y, Z) or g.GetNumberOfCells() != (nx - 1) * (Y - 1) * (Z - 1):
            fail("flow piece %d has dimensions %s" % (b, (nx, ny, nz)))
        cd = g.GetCellData()
        idx = cd.GetArray("cell_index")
        vel = cd.GetArray("velocity")
        named = {n: cd.GetArray(n) for n in flow_names(L)}
        if idx is None or vel is None:
            continue
        for c in range(g.GetNumberOfCells()):
            i, j, k = (int(v) for v in idx.GetTuple3(c))
            if (i, j, k) in seen:
                fail("cell %s twice" % ((i, j, k),))
            seen.add((i, j, k))
            r = res.get((i, j, k))
            if r is None:
                fail("cell %s not in result" % ((i, j, k),))
                continue
            u, v, w, kk, ee, _, _, _, p = r
            want = {"velocity": (u, v, w), "turbulent_kinetic_energy": (kk,),
                    "dissipation_rate": (ee,), "pressure": (p,)}
            for name, values in want.items():
                got = named[name].GetTuple(c)
                for a, e in zip(got, values):
                    # "result" holds nine significant digits.
                    if not close(a, e, 1e-8, 1e-290):
                        fail("%s of cell %s: %r in VTK, %r in result" % (name, (i, j, k), a, e))
            nut = named["eddy_viscosity"].GetValue(c)
            if ee > 0 and not close(nut, 0.09 * kk * kk / ee, 1e-6):
                fail("eddy viscosity of cell %s: %r" % ((i, j, k), nut))
            if L > 0:
                total = sum(named["concentration_class_%d" % l].GetValue(c) for l in range(1, L + 1))
                if not close(named["concentration_total"].GetValue(c), total, 1e-12, 1e-300):
                    fail("concentration total of cell %s" % ((i, j, k),))
    want_cells = {(i, j, k) for i in range(2, X + 1) for j in range(2, Y + 1)
                  for k in range(2, Z + 1)}
    if seen != want_cells:
        fail("%d cells written, %d interior cells; missing e.g. %s" %
             (len(seen), len(want_cells), sorted(want_cells - seen)[:3]))

    # Bed pieces: the plan nodes of the grid file at the bed level.
    columns = set()
    for b, g in enumerate(bed):
        check_names(g, bed_names(L), "bed piece %d" % b)
        nx, ny, nz = g.GetDimensions()
        if (ny, nz) != (Y, 1) or g.GetNumberOfCells() != (nx - 1) * (Y - 1):
            fail("bed piece %d has dimensions %s" % (b, (nx, ny, nz)))
        idx = g.GetCellData().GetArray("column_index")
        if idx is None:
            continue
        for c in range(g.GetNumberOfCells()):
            i, j = (int(v) for v in idx.GetTuple2(c))
            columns.add((i, j))
            # The last corner of column (i, j) is node (i, j) of the grid.
            corner = cell_nodes(g, c)
            x, y, z = nodes[(i, j)]
            if not any(math.hypot(p[0] - x, p[1] - y) < 1e-9 and abs(p[2] - z) < 1e-6
                       for p in corner):
                fail("bed column %s has no corner at node (%s, %s)" % ((i, j), i, j))
    if columns != {(i, j) for i in range(2, X + 1) for j in range(2, Y + 1)}:
        fail("bed columns do not cover the grid once")

    # The flow pieces start with the grid file's nodes (bed level k = 1).
    for g in flow:
        idx = g.GetCellData().GetArray("cell_index")
        for c in range(g.GetNumberOfCells()):
            i, j, k = (int(v) for v in idx.GetTuple3(c))
            if k != 2:
                continue
            x, y, z = nodes[(i, j)]
            if not any(math.hypot(p[0] - x, p[1] - y) < 1e-9 and abs(p[2] - z) < 1e-6
                       for p in cell_nodes(g, c)):
                fail("flow cell %s has no bed corner at node (%s, %s)" % ((i, j, k), i, j))

    check_no_joint_cell(flow, "flow")
    check_no_joint_cell(bed, "bed")
    print("vtk_check: %d flow points, %d cells, %d pieces, %d classes" %
          (points, len(seen), len(flow), L))


def value(kind, i, j, k, l):
    """The values the sediment test puts into the model."""
    return kind * 1.0 + l * 0.1 + i * 1e-3 + j * 1e-5 + k * 1e-7


def check_sediment(folder, L):
    flow = read_pieces(folder, "flow")
    bed = read_pieces(folder, "bed")
    for g in flow:
        check_names(g, flow_names(L), "flow")
        cd = g.GetCellData()
        idx = cd.GetArray("cell_index")
        for c in range(g.GetNumberOfCells()):
            i, j, k = (int(v) for v in idx.GetTuple3(c))
            total = 0.0
            for l in range(1, L + 1):
                want = value(1, i, j, k, l)
                total += want
                got = cd.GetArray("concentration_class_%d" % l).GetValue(c)
                if got != want:
                    fail("concentration of class %d in cell %s: %r, set %r" %
                         (l, (i, j, k), got, want))
            if L == 0:
                continue
            got = cd.GetArray("concentration_total").GetValue(c)
            if not close(got, total, 1e-14):
                fail("concentration total in cell %s: %r, sum %r" % ((i, j, k), got, total))
    for g in bed:
        check_names(g, bed_names(L), "bed")
        cd = g.GetCellData()
        idx = cd.GetArray("column_index")
        for c in range(g.GetNumberOfCells()):
            i, j = (int(v) for v in idx.GetTuple2(c))
            want = {"bed_shear_stress": value(2, i, j, 0, 0),
                    "bed_level_change": value(3, i, j, 0, 0)}
            for l in range(1, L + 1):
                want["bed_fraction_class_%d" % l] = value(4, i, j, 0, l)
                want["deposition_rate_class_%d" % l] = value(5, i, j, 0, l)
            for name, w in want.items():
                got = cd.GetArray(name).GetValue(c)
                if got != w:
                    fail("%s of column %s: %r, set %r" % (name, (i, j), got, w))
            # The bed surface follows the moved bed levels.
            zs = [p[2] for p in cell_nodes(g, c)]
            if not close(max(zs), value(6, i, j, 0, 0), 1e-12):
                fail("bed level of column %s: %r" % ((i, j), max(zs)))
    print("vtk_check: sediment arrays of %d classes" % L)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "run":
        check_run(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "sediment":
        check_sediment(sys.argv[2], int(sys.argv[3]))
    else:
        print(__doc__)
        return 2
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
