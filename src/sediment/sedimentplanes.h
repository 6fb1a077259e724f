#pragma once
// The cross-section planes i a process works in the sediment letters.
//
// One process works every plane. On ranks (solvesSlab) each rank owns the
// sections of its slab, rank 0 also the planes before its first section and
// the last rank those after its last. A rank works the planes it owns, the
// plane beside its slab on either side (whose coefficients and
// concentrations its own cells read), the grid's two end planes on either
// side and the joint planes, all of which it holds current; the other planes
// it does not touch, and on a rank that keeps only its slab they hold no
// memory. Sums, extremes and counts over the grid take each plane from its
// owner and combine the ranks in rank order, so that a run is reproducible
// for a given number of ranks.

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "model/log.h"
#include "model/rankexchange.h"

namespace tarno {

class SedimentPlanes {
  public:
    SedimentPlanes(const RunTime& rt, const GridState& grid)
        : slab_(rt.slab), ranks_(solvesSlab(rt)), X_(grid.xnumber) {
        first_ = ranks_ ? slab_.first : 2;
        last_ = ranks_ ? slab_.last : grid.xnumber;
        ownLo_ = ranks_ && slab_.ranks.rank > 0 ? first_ : INT_MIN;
        ownHi_ = ranks_ && slab_.ranks.rank + 1 < slab_.ranks.size ? last_ : INT_MAX;
    }

    bool onRanks() const { return ranks_; }
    // The sections this process solves.
    int first() const { return first_; }
    int last() const { return last_; }

    bool owns(int i) const { return i >= ownLo_ && i <= ownHi_; }
    bool works(int i) const {
        if (!ranks_ || (i >= first_ - 1 && i <= last_ + 1) || i <= 2 || i >= X_) return true;
        return std::binary_search(slab_.jointPlanes.begin(), slab_.jointPlanes.end(), i);
    }

    // v over every rank: the sum in rank order, the largest, the smallest.
    double sum(double v) const {
        return ranks_ ? orderedSum(slab_.ranks, std::span<const double>(&v, 1)) : v;
    }
    double max(double v) const { return ranks_ ? maxOverRanks(slab_.ranks, v) : v; }
    double min(double v) const { return ranks_ ? -maxOverRanks(slab_.ranks, -v) : v; }
    // Each entry of v summed over every rank, in rank order.
    void sum(std::span<double> v) const {
        if (!ranks_) return;
        const std::vector<double> all = gatherAll(slab_.ranks, v);
        std::fill(v.begin(), v.end(), 0.0);
        for (std::size_t at = 0; at + v.size() <= all.size(); at += v.size())
            for (std::size_t n = 0; n < v.size(); ++n) v[n] += all[at + n];
    }
    // Every rank's records of n values one after the other, in rank order
    // (this process's alone on one process).
    std::vector<double> records(const std::vector<double>& mine) const {
        return ranks_ ? gatherAll(slab_.ranks, mine) : mine;
    }

    // Of every rank's record of n values (mine, or none), the one whose
    // first value is the smallest, the first in rank order among equals:
    // what one process finds going along the planes and keeping the first
    // smallest. Empty when no rank has one.
    std::vector<double> smallest(const std::vector<double>& mine, std::size_t n) const {
        const std::vector<double> all = records(mine);
        std::size_t at = all.size();
        for (std::size_t r = 0; r + n <= all.size(); r += n)
            if (at == all.size() || all[r] < all[at]) at = r;
        if (at == all.size()) return {};
        return {all.begin() + static_cast<std::ptrdiff_t>(at),
                all.begin() + static_cast<std::ptrdiff_t>(at + n)};
    }

    // Every rank's text in rank order, on rank 0.
    std::string text(const std::string& mine) const {
        return ranks_ ? gatherText(slab_.ranks, mine) : mine;
    }

  private:
    const RunTime::RankSlab& slab_;
    bool ranks_;
    int X_;
    int first_ = 2, last_ = 0;
    int ownLo_ = INT_MIN, ownHi_ = INT_MAX;
};

// The log lines of a loop over the planes: on one process straight into the
// log; on ranks kept until flush, which writes every rank's lines on rank 0
// in rank order, the order of the planes (flush is then a step all ranks
// take together).
class PlaneLog {
  public:
    PlaneLog(const SedimentPlanes& planes, LogFile& log) : planes_(planes), log_(log) {}
    __attribute__((format(printf, 2, 3))) void printf(const char* fmt, ...) {
        char line[512];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        if (planes_.onRanks())
            kept_ += line;
        else
            log_.printf("%s", line);
    }
    void flush() {
        if (!planes_.onRanks()) return;
        const std::string all = planes_.text(kept_);
        kept_.clear();
        if (!all.empty()) log_.printf("%s", all.c_str());
    }

  private:
    const SedimentPlanes& planes_;
    LogFile& log_;
    std::string kept_;
};

}  // namespace tarno
