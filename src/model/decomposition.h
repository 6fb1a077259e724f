#pragma once
// The cut of a grid into slabs of i, one per rank, balanced by the cells
// that compute (a cross-section of a multi-block grid may hold fewer than
// another). Each rank's slab is a run of whole cross-sections, so the
// sections' discharges and water levels stay on one rank, and the slabs
// follow each other in i and in rank order.

#include <span>
#include <string>
#include <vector>

namespace tarno {

// A rank's cross-sections: cells i = first .. last (inclusive).
struct Slab {
    int first = 0;
    int last = -1;
    int count() const { return last - first + 1; }
};

// Fewest cross-sections a rank may own: the second-order stencils reach two
// cells beyond the slab, which the neighbour must own.
inline constexpr int kMinSlabsPerRank = 4;

struct Decomposition {
    std::vector<Slab> slabs;  // one per rank, in rank order; empty when refused
    std::string refusal;      // why the grid cannot be cut (empty when it can)
    // The rank that owns cross-section i (first .. last of the whole grid).
    int owner(int i) const;
};

// Cuts cross-sections first .. first + cells.size() - 1, whose counts of
// computing cells are `cells`, into `ranks` slabs of at least
// kMinSlabsPerRank each, so that the largest slab holds as few cells as a
// cut into runs can give. Refused (with the reason) when there are too few
// cross-sections for the ranks.
Decomposition decomposeSlabs(int first, std::span<const long long> cells, int ranks);

}  // namespace tarno
