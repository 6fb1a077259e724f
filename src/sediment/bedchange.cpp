// Moves the grid nodes by the bed movement of the morphology, keeps the
// history of the moves in "loggfil", and replays an earlier history from
// "loggfil.pre" when a model starts.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "input/optionalfiles.h"
#include "model/log.h"
#include "sediment/sediment.h"

namespace tarno {

namespace {

// Moves every interior node by the weighted mean of the movement of its four
// bed columns (sign +1 raises by the stored movement, -1 undoes it) and
// spreads the levels of the node column between the new bed and the surface
// by the vertical distribution. The columns are weighted by 1/sqrt of their
// plan area: it does not change when nodes move vertically, so a move and its
// undo, and a history replayed in one go, use the very same weights. On a
// rank that keeps its slab's planes alone, the node planes it keeps.
void moveNodes(GridState& grid, const SedimentState& sed, const CaseInput& in, double sign,
               CellPlanes planes) {
    const int X = grid.xnumber, Y = grid.ynumber, Z = grid.znumber;
    for (int i = 2; i <= X - 1; ++i) {
        if (!planes.kept(i)) continue;
        for (int j = 2; j <= Y - 1; ++j) {
            const int ci[4] = {i, i + 1, i + 1, i};
            const int cj[4] = {j, j, j + 1, j + 1};
            double sw = 0.0, swd = 0.0;
            int open = 1;
            for (int n = 0; n < 4; ++n) {
                const double w = 1.0 / std::sqrt(grid.m_armap(ci[n], cj[n]));
                sw += w;
                swd += w * sed.bedlevchange(ci[n], cj[n], 0);
                open *= grid.kblok(ci[n], cj[n]);
            }
            double d = swd / sw;
            // A node on the border of an outblocked region stays put.
            if (!in.FlagBlockBorder) d *= open;
            double* z = grid.zval.ptr(i, j);
            const double top = z[Z];
            const double zb = z[1] + sign * d;
            for (int k = 1; k <= Z; ++k) z[k] = zb + (top - zb) * in.zdistrib[k] * 0.01;
        }
    }
}

// A deposit on a clean floor is all that floor can give back: the store of
// every column that is not erodible follows its bed movement.
void storeMovement(SedimentState& sed, const GridState& grid) {
    for (int i = 2; i <= grid.xnumber; ++i)
        for (int j = 2; j <= grid.ynumber; ++j)
            if (sed.BedStore(i, j) < kErodibleBed)
                sed.BedStore(i, j) = std::max(0.0, sed.BedStore(i, j) + sed.bedlevchange(i, j, 0));
}

// Appends text to the file at path as a whole or not at all: a short write,
// a failed sync or close (a full disk, a file-size limit) cuts the file back
// to its size before, so that the replay never meets a torn block. Empty on
// success, else the reason.
std::string appendWhole(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const std::string why = std::string("cannot append: ") + std::strerror(errno);
        ::close(fd);
        return why;
    }
    const off_t before = st.st_size;
    std::string why;
    std::size_t done = 0;
    while (done < text.size() && why.empty()) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            why = std::string("cannot write: ") + std::strerror(w < 0 ? errno : EIO);
        else
            done += static_cast<std::size_t>(w);
    }
    if (why.empty() && ::fsync(fd) != 0)
        why = std::string("cannot sync to disk: ") + std::strerror(errno);
    if (!why.empty()) {
        // Whatever part of the block reached the file goes again.
        if (::ftruncate(fd, before) != 0)
            why += std::string("; the part written could not be taken back (") +
                   std::strerror(errno) + "), the file ends in a torn block";
        else
            why += "; the block was taken back, the file holds the earlier blocks";
        ::close(fd);
        return why;
    }
    if (::close(fd) != 0) {
        why = std::string("cannot close: ") + std::strerror(errno);
        const int again = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (again >= 0 && ::ftruncate(again, before) == 0)
            why += "; the block was taken back, the file holds the earlier blocks";
        else
            why += "; the block could not be taken back, the file may end in a torn block";
        if (again >= 0) ::close(again);
    }
    return why;
}

}  // namespace

void bedchange(GridState& grid, const SedimentState& sed, const CaseInput& in,
               const CaseFolder& folder, RunTime& rt) {
    const int X = grid.xnumber, Y = grid.ynumber, L = grid.lnumber;
    const CellPlanes planes(rt.slab);
    moveNodes(grid, sed, in, 1.0, planes);
    // The block is put together first and appended in one write, so that a
    // run ended meanwhile leaves whole blocks for the replay; a write that
    // fails half-way is taken back.
    std::string block;
    char buf[64];
    std::snprintf(buf, sizeof buf, "T  %lf \n\n", sed.stime);
    block += buf;
    for (int i = 2; i <= X; ++i)
        for (int j = 2; j <= Y; ++j) {
            std::snprintf(buf, sizeof buf, "a %4d %4d %9.6f ", i, j, sed.bedlevchange(i, j, 0));
            block += buf;
            for (int l = 1; l <= L; ++l) {
                std::snprintf(buf, sizeof buf, "%5.3f ", sed.bedgrain(i, j, l));
                block += buf;
            }
            block += "\n";
        }
    block += "\n\n";
    // On ranks every rank moves its copy of the bed; rank 0 keeps the log.
    const std::string why =
        rt.slab.ranks.root() ? appendWhole(folder.path("loggfil"), block) : std::string();
    const bool logged = why.empty();
    if (!logged) {
        logLine(rt.log, " Error in writing file 'loggfil': %s\n", why.c_str());
        ++rt.outputFailures;
        rt.outcome.fail(ExitCode::Output, "cannot write file 'loggfil': " + why);
    }
    // Without the log the history misses this move, but the grid has moved
    // and its geometry must follow all the same; the message comes last so
    // that the geometry's status lines do not hide it.
    metric(grid, in, rt, planes);
    smetric(grid, in, rt, planes);
    if (!logged) {
        note(rt, {.what = Note::BedLogRefused});
        show(rt);
    }
}

void nbedchange(GridState& grid, const SedimentState& sed, const CaseInput& in, RunTime& rt) {
    const CellPlanes planes(rt.slab);
    moveNodes(grid, sed, in, -1.0, planes);
    metric(grid, in, rt, planes);
    smetric(grid, in, rt, planes);
}

void bed_logg(GridState& grid, SedimentState& sed, const CaseInput& in, const CaseFolder& folder,
              RunTime& rt) {
    // Without the run log the replay loses its lines, not its work.
    LogFile log(rt.log);
    if (!log) show(rt);
    const std::optional<std::vector<BedLogBlock>> blocks = readBedLog(folder, grid, rt);
    if (!blocks) {
        // No earlier run left a bed log: the normal start, so a log line
        // only; the status line keeps what it showed.
        log.printf("\nNo loggfile observed\n\n");
        log.close();
        return;
    }
    // Each block holds the movement since the start; a column a block does
    // not name keeps what the block before gave it.
    for (const BedLogBlock& block : *blocks) {
        if (block.hasTime) sed.stime = block.time;
        log.printf("\nLoggfile, time = %lf \n\n", sed.stime);
        for (const BedLogEntry& e : block.entries) {
            sed.bedlevchange(e.i, e.j, 0) = e.move;
            for (std::size_t l = 0; l < e.fractions.size(); ++l)
                sed.bedgrain(e.i, e.j, static_cast<int>(l) + 1) = e.fractions[l];
        }
        moveNodes(grid, sed, in, 1.0, CellPlanes(rt.slab));
        storeMovement(sed, grid);
    }
    log.close();
}

}  // namespace tarno
