#include "model/alloc.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "model/log.h"
#include "support/loglost.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::readFile;
using tarno::test::TempDir;

namespace {

// The counts of a model that works in dir; without one the log is kept in
// memory.
void counts(Model& m, int X, int Y, int Z, int L, const std::string& dir = "") {
    if (dir.empty()) m.runtime.log.keepInMemory();
    m.workdir = dir;
    m.grid.xnumber = X;
    m.grid.ynumber = Y;
    m.grid.znumber = Z;
    m.grid.lnumber = L;
}

}  // namespace

TEST(Alloc, FirstOrderSizesAndOptionalArrays) {
    Model m;
    counts(m, 5, 4, 6, 0);
    ASSERT_EQ(tnalloc(m), 0);
    EXPECT_EQ(m.flow.xvel.extent(0), 7);
    EXPECT_EQ(m.flow.xvel.extent(2), 8);
    EXPECT_EQ(m.grid.m_dist_z.extent(2), 9);
    EXPECT_FALSE(m.scratch.aee.exists());
    EXPECT_FALSE(m.flow.MBFlow.exists());
    EXPECT_FALSE(m.grid.PorosityBed.exists());
    EXPECT_TRUE(m.grid.ISkjotMB.exists());
    // No grain classes: slot 0 only, and slots 0 and 1 of the sediment
    // coefficients.
    EXPECT_EQ(m.sediment.conc.extent(3), 1);
    EXPECT_EQ(m.scratch.at.extent(3), 2);
    EXPECT_EQ(m.sediment.conc.extent(0), 8);
    const std::string log = m.runtime.log.text();
    EXPECT_NE(log.find(" In initial - arrays \n\n"), std::string::npos);
    EXPECT_NE(log.find("End of initial - arrays\nHave allocated "), std::string::npos);
    EXPECT_EQ(m.runtime.mc_message.get(), "Initiation of arrays o.k");
    tnfree(m);
    EXPECT_FALSE(m.flow.xvel.exists());
    EXPECT_NE(m.runtime.log.text().find("End of tnfree - arrays\n"), std::string::npos);
}

TEST(Alloc, SecondOrderAddsLayerAndNeighbourArrays) {
    Model m;
    counts(m, 5, 4, 6, 2);
    m.input.sou[5] = 1;
    m.input.MBNo = 2;
    m.input.FlagBedPoros = 1;
    ASSERT_EQ(tnalloc(m), 0);
    EXPECT_EQ(m.flow.xvel.extent(0), 8);
    EXPECT_EQ(m.flow.pcorr.extent(1), 7);
    EXPECT_TRUE(m.scratch.att.exists());
    EXPECT_EQ(m.flow.MBFlow.extent(0), 3);
    EXPECT_EQ(m.flow.MBFlow.extent(1), 7);
    EXPECT_EQ(m.grid.PorosityBed.extent(2), 4);
    EXPECT_EQ(m.flow.diff.extent(0), 7);
}

TEST(Alloc, NodeLevelLimit) {
    for (int Z : {97, 98}) {
        Model m;
        counts(m, 4, 4, Z, 0);
        if (Z == 97) {
            EXPECT_EQ(tnalloc(m), 0);
        } else {
            try {
                tnalloc(m);
                FAIL() << "98 node levels must end the run";
            } catch (const FatalExit& e) {
                EXPECT_EQ(e.code, -2);
            }
            EXPECT_NE(m.runtime.log.text().find("Error - increase zdistrib array\n"),
                      std::string::npos);
        }
    }
}

TEST(Alloc, ByteCountCountsPointerTables) {
    Model m;
    counts(m, 4, 4, 4, 0);
    ASSERT_EQ(tnalloc(m), 0);
    long bytes = 0;
    const std::string log = m.runtime.log.text();
    ASSERT_EQ(std::sscanf(log.c_str() + log.find("Have allocated"), "Have allocated %ld", &bytes),
              1);
    // xval alone: 6 x 6 doubles plus 6 row pointers of 4 bytes.
    EXPECT_GT(bytes, 6 * 6 * 8 + 6 * 4);
}

TEST(Alloc, OutOfMemoryReturnsMinusOneWithCountBeforeFailure) {
    Model m;
    // Far more than any machine: the first 3-D block already fails.
    counts(m, 30000, 30000, 40, 0);
    EXPECT_EQ(tnalloc(m), -1);
    const std::string log = m.runtime.log.text();
    // Only the two plan arrays were obtained.
    const long plan = 2 * (30002L * 30002L * 8 + 30002L * 4);
    char expect[80];
    std::snprintf(expect, sizeof expect, "Allocated %ld byte when out of memory\n", plan);
    EXPECT_NE(log.find(expect), std::string::npos) << log;
}

// Without the log the arrays are allocated and released all the same; the
// lost log is the run's failure.
TEST(Alloc, MissingLogAllocatesAllTheSame) {
    Model m;
    m.workdir = "/nonexistent/folder";
    m.grid.xnumber = m.grid.ynumber = m.grid.znumber = 4;
    EXPECT_EQ(tnalloc(m), 0);
    EXPECT_TRUE(m.grid.xval.exists());
    EXPECT_TRUE(tarno::test::logLost(m));
    tnfree(m);
    EXPECT_FALSE(m.grid.xval.exists());
}

// A container's memory limit is found along the cgroup path, the tightest
// group wins, and "max" sets none.
TEST(Alloc, CgroupMemoryLimit) {
    TempDir d;
    const std::string root = d.path();
    std::filesystem::create_directories(root + "/a/b");
    tarno::test::writeFile(root + "/memory.max", "max\n");
    tarno::test::writeFile(root + "/a/memory.max", "1000000\n");
    tarno::test::writeFile(root + "/a/memory.current", "250000\n");
    tarno::test::writeFile(root + "/a/b/memory.max", "max\n");
    EXPECT_EQ(cgroupMemoryLeft(root, "0::/a/b\n"), 750000.0L);
    tarno::test::writeFile(root + "/a/b/memory.max", "500000\n");
    tarno::test::writeFile(root + "/a/b/memory.current", "100000\n");
    EXPECT_EQ(cgroupMemoryLeft(root, "0::/a/b\n"), 400000.0L);
    EXPECT_EQ(cgroupMemoryLeft(root, "0::/\n"), -1.0L);
    EXPECT_EQ(cgroupMemoryLeft(root, "1:memory:/a\n"), -1.0L);  // v1 only: not read
    // A group already over its limit leaves nothing.
    tarno::test::writeFile(root + "/a/b/memory.current", "900000\n");
    EXPECT_EQ(cgroupMemoryLeft(root, "0::/a/b\n"), 0.0L);
}

// Under a limit of the address space the arrays of a large grid are refused
// before they are touched, with the out-of-memory log line.
TEST(Alloc, AddressSpaceLimitIsRespected) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not live under an address limit";
#endif
    TempDir d;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const long double before = memoryAvailable();
        struct rlimit lim {};
        getrlimit(RLIMIT_AS, &lim);
        const long page = sysconf(_SC_PAGE_SIZE);
        long vm = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &vm) != 1) vm = 0;
            std::fclose(f);
        }
        lim.rlim_cur = static_cast<rlim_t>(vm * page) + (256L << 20);
        setrlimit(RLIMIT_AS, &lim);
        const long double after = memoryAvailable();
        Model m;
        counts(m, 300, 300, 90, 0, d.path());  // several GB of arrays
        const int rc = tnalloc(m);
        _exit(after < before && after < (300L << 20) && rc == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readFile(d.file("boogie")).find(" when out of memory\n"), std::string::npos);
}
