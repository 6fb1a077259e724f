// TEMPORARY placeholder until the formulas branch lands (E and M only).
#include "sediment/transportformulas.h"

#include <cmath>
namespace tarno {
EquilibriumLoad equilibriumLoad(char letter, const ColumnFlow& f, const GrainClass& g,
                                const FormulaConstants& c) {
    EquilibriumLoad r;
    if (!(f.tau > 0 && f.depth > 0 && g.d > 0 && g.w > 0)) return r;
    const double s = c.s, d = g.d, H = f.depth;
    const double Se = f.tau / (9810.0 * H);
    const double V = f.manning * std::pow(H, 2.0 / 3.0) * std::sqrt(Se);
    const double theta = f.tau / ((s - 1) * 9810.0 * d);
    const double tauc = c.thetac * (s - 1) * 9810.0 * d * c.criticalFactor;
    if (letter == 'E')
        r.q = 0.05 * V * V * std::sqrt(d / (9.81 * (s - 1))) * std::pow(theta, 1.5);
    else if (f.tau > tauc) {
        const double thc = tauc / ((s - 1) * 9810.0 * d);
        r.q = 8 * std::pow(theta - thc, 1.5) * std::sqrt((s - 1) * 9.81 * d * d * d);
    }
    return r;
}
}  // namespace tarno
