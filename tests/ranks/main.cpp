// The tests that run on ranks (mpirun -np N): every rank runs every test;
// only rank 0 prints the results, so the log reads as one run.
#include <gtest/gtest.h>

#include "model/ranks.h"

int main(int argc, char** argv) {
    tarno::RankSession session(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!tarno::worldRanks().root()) {
        auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
    }
    const int failed = RUN_ALL_TESTS();
    // A failure on any rank fails the run.
    const double worst = tarno::maxOverRanks(tarno::worldRanks(), failed);
    return worst > 0.0 ? 1 : 0;
}
