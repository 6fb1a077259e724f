#pragma once
// Helpers of the flow start-up tests (start-up, openings, boundary update):
// the cell geometry of makeBoxModel's rectangular grid, set directly so that
// these tests do not depend on the geometry routines, and the exit code a
// routine ends the run with.

#include "model/log.h"
#include "model/model.h"

namespace tarno::test::startupbox {

// Half cell sizes dx/2, dy/2, dz/2; face areas dy dz, dx dz, dx dy and unit
// normals (1, 0), (0, 1), (0, 0, 1) over the ranges the cell geometry
// fills; plan areas dx dy.
void setGeometry(Model& m, double dx, double dy, double dz);

// Runs fn and returns the exit code it ended the run with, or noExit when
// it returned normally.
constexpr int noExit = 12345;
template <class Fn>
int exitCodeOf(Fn fn) {
    try {
        fn();
    } catch (const FatalExit& e) {
        return e.code;
    }
    return noExit;
}

}  // namespace tarno::test::startupbox
