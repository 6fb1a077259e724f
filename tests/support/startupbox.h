#pragma once
// Helpers of the flow start-up tests (start-up, openings, boundary update):
// the cell geometry of makeBoxModel's rectangular grid, set directly so that
// these tests do not depend on the geometry routines, and the box grid the
// three test files share.

#include <string>

#include "model/model.h"
#include "support/testutil.h"

namespace tarno::test::startupbox {

// Half cell sizes dx/2, dy/2, dz/2; face areas dy dz, dx dz, dx dy and unit
// normals (1, 0), (0, 1), (0, 0, 1) over the ranges the cell geometry
// fills; plan areas dx dy.
void setGeometry(Model& m, double dx, double dy, double dz);

// The box of these tests: kX x kY x kZ nodes, cells 2 m long, 1 m wide and
// 0.5 m high (x, y and z faces of 0.5, 1 and 2 m2), with the joint arrays
// for `joints` joints, and an empty log. The log is kept in memory; given a
// folder (for a test of the case files the start-up reads, or of a log that
// cannot be written) the box works there and the log is its file.
constexpr int kX = 6, kY = 5, kZ = 5;

struct Box {
    Model m;
    explicit Box(int joints = 0, const std::string& dir = "");
    std::string log() const { return logText(m); }
};

}  // namespace tarno::test::startupbox
