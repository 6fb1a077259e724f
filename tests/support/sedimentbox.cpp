/*
 * Builds a ready sediment test case with its flow field written directly into the arrays. Defaults
 * go in first, then the box grid, then the geometry and the uniform flow. Both overloads end in
 * the same filling routine and differ in where the log is kept.
 */
#include "support/sedimentbox.h"

#include "geometry/geometry.h"
#include "support/testutil.h"

namespace tarno::test {

namespace {

void fillSedimentBox(Model& m, const SedimentBox& b);

}  // namespace

void makeSedimentBox(Model& m, const std::string& dir, const SedimentBox& b) {
    setDefaults(m);
    makeBoxModel(m, dir, b.X, b.Y, b.Z, b.dx, b.dy, b.dz, b.L);
    writeFile(dir + "/boogie", "");
    fillSedimentBox(m, b);
}

void makeSedimentBox(Model& m, const SedimentBox& b) {
    setDefaults(m);
    makeBoxModel(m, b.X, b.Y, b.Z, b.dx, b.dy, b.dz, b.L);
    fillSedimentBox(m, b);
}

namespace {

void fillSedimentBox(Model& m, const SedimentBox& b) {
    metric(m);
    smetric(m);
    // The outer layers 0 and X + 1, Y + 1, Z + 1 are filled too, so boundary cells see the same
    // values.
    for (int i = 0; i <= b.X + 1; ++i)
        for (int j = 0; j <= b.Y + 1; ++j)
            for (int k = 0; k <= b.Z + 1; ++k) {
                m.flow.diff(i, j, k) = b.nu;
                m.flow.xvel(i, j, k) = b.u;
            }
    // Water enters through the inflow face, passes every cross-section and
    // leaves at the downstream end: kg/s through each i face.
    for (int i = 1; i <= b.X; ++i)
        for (int j = 2; j <= b.Y; ++j)
            for (int k = 2; k <= b.Z; ++k)
                m.flow.flow1(i, j, k) = 1000.0 * b.u * m.grid.m_ar_x(i, j, k);
    m.flow.avvelocity(1) = b.u;
    // Z node levels enclose Z - 1 cells: the default box gives (5 - 1) * 0.5 = 2 m.
    m.flow.radius(1) = (b.Z - 1) * b.dz;
    m.flow.FlagInitialized = 1;
}

}  // namespace

}  // namespace tarno::test
