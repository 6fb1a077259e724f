// The scanner's scanf rules at the edges: limits of the types, fields that
// do not match, the end of the input.

#include "model/scanner.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace tarno;

TEST(Scanner, IntegerLimits) {
    Scanner s("2147483647 -2147483648 2147483648 -2147483649 99999999999999999999999 7");
    int v = 0;
    EXPECT_EQ(s.readInt(v), Scan::Ok);
    EXPECT_EQ(v, INT_MAX);
    EXPECT_EQ(s.readInt(v), Scan::Ok);
    EXPECT_EQ(v, INT_MIN);
    EXPECT_EQ(s.readInt(v), Scan::Range);
    EXPECT_EQ(s.readInt(v), Scan::Range);
    long l = 0;
    EXPECT_EQ(s.readLong(l), Scan::Range);
    EXPECT_EQ(v, INT_MIN);  // nothing stored on a range error
    EXPECT_EQ(s.readInt(v), Scan::Ok);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(s.readInt(v), Scan::End);
}

TEST(Scanner, FieldsThatDoNotMatch) {
    Scanner s("abc -x 5.5 1e 12");
    double d = -1;
    int v = -1;
    EXPECT_EQ(s.readDouble(d), Scan::NoMatch);
    EXPECT_EQ(s.peek(), 'a');  // nothing consumed
    s.get();
    s.get();
    s.get();
    EXPECT_EQ(s.readInt(v), Scan::NoMatch);  // the sign is consumed
    EXPECT_EQ(s.peek(), 'x');
    s.get();
    EXPECT_EQ(s.readInt(v), Scan::Ok);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(s.readDouble(d), Scan::Ok);  // ".5"
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(s.readDouble(d), Scan::Ok);  // "1", the e stays
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(s.peek(), 'e');
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(v, 5);
}

// The words "%lf" would take for infinities and not-a-numbers are refused
// like a number out of range, consumed whole, and leave the value alone.
TEST(Scanner, NonFiniteWordsAreOutOfRange) {
    const struct {
        const char* text;
        const char* rest;  // what follows the refused field
    } rows[] = {
        {"nan 7", " 7"},       {"-inf 7", " 7"},      {"+Infinity 7", " 7"},
        {"NaN(0x1f) 7", " 7"}, {"inflow 7", "low 7"}, {"nan(abc 7", "(abc 7"},
        {"INF", ""},
    };
    for (const auto& row : rows) {
        Scanner s(row.text);
        double d = 3.0;
        EXPECT_EQ(s.readDouble(d), Scan::Range) << row.text;
        EXPECT_EQ(d, 3.0) << row.text;
        std::string rest;
        for (int c; (c = s.get()) != Scanner::kEnd;) rest.push_back(static_cast<char>(c));
        EXPECT_EQ(rest, row.rest) << row.text;
    }
    // Words that merely begin like them are no number at all.
    Scanner s("in na n");
    double d = 3.0;
    EXPECT_EQ(s.readDouble(d), Scan::NoMatch);
}

TEST(Scanner, RealLimitsAndRawCharacters) {
    Scanner s("1e400 -1e400 1e-400 2.5E+2\n AB");
    double d = 3;
    EXPECT_EQ(s.readDouble(d), Scan::Range);
    EXPECT_EQ(s.readDouble(d), Scan::Range);
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(s.readDouble(d), Scan::Ok);
    EXPECT_LT(d, 1e-300);
    EXPECT_EQ(s.readDouble(d), Scan::Ok);
    EXPECT_EQ(d, 250.0);
    char c = 0;
    EXPECT_EQ(s.readChar(c), Scan::Ok);
    EXPECT_EQ(c, '\n');
    EXPECT_EQ(s.readCharSkip(c), Scan::Ok);
    EXPECT_EQ(c, 'A');
    char raw[8] = {};
    EXPECT_EQ(s.readRaw(raw, 8), 1);
    EXPECT_EQ(raw[0], 'B');
    EXPECT_EQ(s.readChar(c), Scan::End);
    EXPECT_EQ(s.readDouble(d), Scan::End);
    EXPECT_EQ(s.get(), Scanner::kEnd);
}

TEST(Scanner, LineOfAPosition) {
    Scanner s("ab\n\ncd\nlast");
    EXPECT_EQ(s.lineAt(0), 1u);
    EXPECT_EQ(s.lineAt(2), 1u);  // the line end belongs to its line
    EXPECT_EQ(s.lineAt(3), 2u);
    EXPECT_EQ(s.lineAt(4), 3u);
    EXPECT_EQ(s.lineAt(7), 4u);
    EXPECT_EQ(s.lineAt(1000), 4u);  // beyond the end: the last line
}
