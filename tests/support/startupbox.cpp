/*
 * Writes the geometry of a rectangular grid straight into the arrays and builds the shared box on
 * it. The arrays must be allocated and the node counts set before the geometry is written, so the
 * box constructor calls makeBoxModel first.
 */
#include "support/startupbox.h"

namespace tarno::test::startupbox {

void setGeometry(Model& m, double dx, double dy, double dz) {
    const int X = m.grid.xnumber, Y = m.grid.ynumber, Z = m.grid.znumber;
    m.grid.m_dist_x.fill(0.5 * dx);
    m.grid.m_dist_y.fill(0.5 * dy);
    m.grid.m_dist_z.fill(0.5 * dz);
    for (int i = 1; i <= X; ++i)
        for (int j = 1; j <= Y; ++j) {
            // Cells start at index 2, so an x face needs j >= 2 and k >= 2, while i = 1 is the
            // face before the first cell.
            if (j >= 2) {
                m.grid.m_vec_x(i, j, 0) = 1.0;
                m.grid.m_vec_x(i, j, 1) = 0.0;
                for (int k = 2; k <= Z; ++k) m.grid.m_ar_x(i, j, k) = dy * dz;
            }
            if (i >= 2) {
                m.grid.m_vec_y(i, j, 0) = 0.0;
                m.grid.m_vec_y(i, j, 1) = 1.0;
                for (int k = 2; k <= Z; ++k) m.grid.m_ar_y(i, j, k) = dx * dz;
            }
            if (i >= 2 && j >= 2) {
                m.grid.m_armap(i, j) = dx * dy;
                m.grid.blevel(i, j) = 0.5 * dz;
                // Horizontal faces start at k = 1, the underside of the first cell.
                for (int k = 1; k <= Z; ++k) {
                    m.grid.m_ar_z(i, j, k) = dx * dy;
                    m.grid.m_vec_z(i, j, k, 0) = 0.0;
                    m.grid.m_vec_z(i, j, k, 1) = 0.0;
                    m.grid.m_vec_z(i, j, k, 2) = 1.0;
                }
            }
        }
}

Box::Box(int joints, const std::string& dir) {
    // Set before makeBoxModel, whose allocation takes the joint count from here.
    m.input.MBNo = joints;
    makeBoxModel(m, dir, kX, kY, kZ, 2.0, 1.0, 0.5);
    clearLog(m);
    setGeometry(m, 2.0, 1.0, 0.5);
}

}  // namespace tarno::test::startupbox
