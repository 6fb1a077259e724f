// The check of the G 7 opening records: every rule, in order, per record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input.h"
#include "support/testutil.h"

using namespace tarno;
using tarno::test::readFile;
using tarno::test::TempDir;

namespace {

// type, side, a1, a2, b1, b2, paralell, update, discharge, cx, cy, cz
IORecord rec(int type, int side, int a1, int a2, int b1, int b2, int par = 0, int upd = 0,
             double cx = 0, double cy = 0, double cz = 0) {
    IORecord r;
    r.type = type;
    r.side = side;
    r.a1 = a1;
    r.a2 = a2;
    r.b1 = b1;
    r.b2 = b2;
    r.paralell = par;
    r.update = upd;
    r.discharge = 1.0;
    r.cx = cx;
    r.cy = cy;
    r.cz = cz;
    return r;
}

struct Case {
    const char* name;
    std::vector<IORecord> records;
    int MBNo;
    std::string log;  // empty: the records pass
};

}  // namespace

TEST(CheckIO, Rules) {
    const std::string w1 = "Error in G 7: for wall no: 1\n";
    const std::string w2 = "Error in G 7: for wall no: 2\n";
    // Grid 5 x 4 x 6 nodes.
    const std::vector<Case> cases = {
        {"good records", {rec(0, 1, 2, 4, 2, 6), rec(1, -3, 2, 5, 2, 4, 1, 1)}, 0, ""},
        {"type",
         {rec(2, 1, 2, 3, 2, 3)},
         0,
         w1 + "type have to be 0 for inflow or 1 for outflow\n"},
        {"side 0 and a1 = 1: two faults",
         {rec(0, 0, 1, 3, 2, 3)},
         0,
         w1 + "side have to range from -3 to +3, but not zero\nside: 0\n" + w1 +
             "a1 and b1 have to b greater than 1\na1, b1: 1, 2\n"},
        {"side -4",
         {rec(0, -4, 2, 3, 2, 3)},
         0,
         w1 + "side have to range from -3 to +3, but not zero\nside: -4\n"},
        {"side 5 without joints",
         {rec(0, 5, 2, 3, 2, 3)},
         0,
         w1 + "side have to range from -3 to +3, when Multi-Block is not used\nside: 5\n" + w1 +
             "side can never range from 4 to 10\nside: 5\n"},
        {"side 10 with a joint",
         {rec(0, 10, 2, 3, 2, 3)},
         1,
         w1 + "side can never range from 4 to 10\nside: 10\n"},
        {"side 12 with two joints", {rec(0, 12, 2, 3, 2, 3)}, 2, ""},
        {"side 12 with one joint",
         {rec(0, 12, 2, 3, 2, 3)},
         1,
         w1 + "side minus number of Multi-Blocks can not exceed 10\nside: 12 MBNo: 1\n"},
        {"a and b ranges reversed",
         {rec(0, 1, 3, 2, 4, 3)},
         0,
         w1 + "a2 have to be greater than a1\n" + w1 + "b2 have to be greater than b1\n"},
        {"side 3 beyond",
         {rec(0, 3, 2, 6, 2, 5)},
         0,
         w1 + "a2(6) larger than xnumber(5)\na2, b2: 6, 5\n" + w1 +
             "b2(5) larger than ynumber(4)\na2, b2: 6, 5\n"},
        {"side -2 beyond",
         {rec(0, -2, 2, 6, 2, 7)},
         0,
         w1 + "a2(6) larger than xnumber(5)\na2, b2: 6, 7\n" + w1 +
             "b2 (7) larger than znumber (6) \na2, b2: 6, 7\n"},
        {"side -2 with b2 = znumber", {rec(0, -2, 2, 5, 2, 6)}, 0, ""},
        {"side 1 beyond",
         {rec(0, 1, 2, 5, 2, 7)},
         0,
         w1 + "a2(5) larger than ynumber(4)\na2, b2: 5, 7\n" + w1 +
             "b2(7) larger than znumber(6)\na2, b2: 5, 7\n"},
        {"paralell and update",
         {rec(0, 1, 2, 3, 2, 3, 3, 2)},
         0,
         w1 + "paralell must be 0,1 or 2\nparalell: 3\n" + w1 +
             "update must be 0 or 1\nupdate: 2\n"},
        {"unit direction", {rec(0, 1, 2, 3, 2, 3, 2, 0, 0.6, 0.8, 0)}, 0, ""},
        {"component of 2 left out", {rec(0, 1, 2, 3, 2, 3, 2, 0, 0.6, 0.8, 2)}, 0, ""},
        {"not a unit direction",
         {rec(0, 1, 2, 3, 2, 3, 2, 0, 0.6, 0.6, 0)},
         0,
         w1 + "Incorrect components for paralell equal 2\nIncorrect Unit = 7.200000e-01\n"},
        {"fault in the second record",
         {rec(0, 1, 2, 3, 2, 3), rec(1, 2, 2, 3, 1, 3)},
         0,
         w2 + "a1 and b1 have to b greater than 1\na1, b1: 2, 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        Model m;
        m.workdir = d.path();
        m.grid.xnumber = 5;
        m.grid.ynumber = 4;
        m.grid.znumber = 6;
        m.input.MBNo = c.MBNo;
        m.input.IONo = static_cast<int>(c.records.size());
        for (std::size_t n = 0; n < c.records.size(); ++n) m.input.IO[n + 1] = c.records[n];
        checkIO(m);
        EXPECT_EQ(readFile(d.file("boogie")), c.log);
        EXPECT_EQ(m.input.IONo, c.log.empty() ? static_cast<int>(c.records.size()) : -10);
    }
}

// A log that cannot be opened loses the lines, not the check: the faulty
// record is still refused.
TEST(CheckIO, ChecksWithoutTheLog) {
    Model m;
    m.workdir = "/nonexistent-folder-for-the-log";
    m.grid.xnumber = 5;
    m.grid.ynumber = 4;
    m.grid.znumber = 6;
    m.input.IONo = 1;
    m.input.IO[1].type = 7;
    checkIO(m);
    EXPECT_EQ(m.input.IONo, -10);
    EXPECT_EQ(m.runtime.mc_message.get(), "cannot open file 'boogie' ");
}
