#include "gui/snapshot.h"

#include <array>
#include <cstring>
#include <string>

namespace tarno::gui {

namespace {

// Copies one array into its twin, allocated once with the same extents; false
// when there is no memory for it.
template <class T, int N>
bool copyArray(Array<T, N>& to, const Array<T, N>& from) {
    if (!from.exists()) {
        to.release();
        return true;
    }
    std::array<int, N> ext{};
    bool same = to.exists();
    for (int d = 0; d < N; ++d) {
        ext[d] = from.extent(d);
        same = same && to.extent(d) == ext[d];
    }
    if (!same && !to.allocate(ext)) return false;
    std::memcpy(to.data(), from.data(), from.count() * sizeof(T));
    return true;
}

// Copies a status text when it differs.
template <std::size_t N>
void copyText(StatusText<N>& to, const StatusText<N>& from) {
    const std::string s = from.get();
    if (to.get() != s) to.set("%s", s.c_str());
}

}  // namespace

void ModelSnapshot::copy(const Model& live) {
    Model& c = copy_;
    // The numbers the builders read that the input set or a run letter may
    // change (X reads a coordinate table).
    c.xnumber = live.xnumber;
    c.ynumber = live.ynumber;
    c.znumber = live.znumber;
    c.lnumber = live.lnumber;
    c.xscale = live.xscale;
    c.yscale = live.yscale;
    c.zscale = live.zscale;
    c.movex = live.movex;
    c.movey = live.movey;
    c.vgscale = live.vgscale;
    c.cgscale = live.cgscale;
    c.dgscale = live.dgscale;
    c.kgscale = live.kgscale;
    c.iblok1 = live.iblok1;
    c.iblok2 = live.iblok2;
    c.jblok1 = live.jblok1;
    c.jblok2 = live.jblok2;
    c.MBNo = live.MBNo;
    c.FlagXCYC = live.FlagXCYC;
    c.FlagPlotVertical = live.FlagPlotVertical;
    std::memcpy(c.Title, live.Title, sizeof c.Title);
    // The arrays of the pictures: grid, flow, walls, sediment, bed.
    const bool ok =
        copyArray(c.xval, live.xval) && copyArray(c.yval, live.yval) &&
        copyArray(c.zval, live.zval) && copyArray(c.Xc, live.Xc) && copyArray(c.Yc, live.Yc) &&
        copyArray(c.m_vec_x, live.m_vec_x) && copyArray(c.m_vec_y, live.m_vec_y) &&
        copyArray(c.xvel, live.xvel) && copyArray(c.yvel, live.yvel) &&
        copyArray(c.zvel, live.zvel) && copyArray(c.kinen, live.kinen) &&
        copyArray(c.Pres, live.Pres) && copyArray(c.diff, live.diff) &&
        copyArray(c.conc, live.conc) && copyArray(c.WallI, live.WallI) &&
        copyArray(c.WallJ, live.WallJ) && copyArray(c.WallK, live.WallK) &&
        copyArray(c.Pi1MultiBlock, live.Pi1MultiBlock) && copyArray(c.bedgrain, live.bedgrain) &&
        copyArray(c.bedlevchange, live.bedlevchange) &&
        copyArray(c.intBedSediment, live.intBedSediment);
    // Without room for the copy the views keep the picture they have.
    valid_ = ok && live.xval.exists();
    if (ok) ++taken_;
}

bool ModelSnapshot::publish(const Model& live) {
    if (!requested_.exchange(false)) return false;
    take(live);
    return true;
}

void ModelSnapshot::take(const Model& live) {
    std::lock_guard<std::mutex> lock(mutex_);
    copy(live);
}

void ModelSnapshot::invalidate() {
    std::lock_guard<std::mutex> lock(mutex_);
    valid_ = false;
}

bool ModelSnapshot::use(Model& live, const std::function<void(Model&)>& draw) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return false;
    Model& c = copy_;
    // The window's choices: only the window's thread writes them.
    c.graph = live.graph;
    c.xnode = live.xnode;
    c.ynode = live.ynode;
    c.znode = live.znode;
    c.lnode = live.lnode;
    c.VerHorPar = live.VerHorPar;
    // A builder may show the probe text another view formatted last.
    copyText(c.mc_v1, live.mc_v1);
    copyText(c.mc_v3, live.mc_v3);
    copyText(c.mc_message, live.mc_message);
    const std::string v1 = c.mc_v1.get(), v3 = c.mc_v3.get(), message = c.mc_message.get();
    draw(c);
    if (c.mc_v1.get() != v1) copyText(live.mc_v1, c.mc_v1);
    if (c.mc_v3.get() != v3) copyText(live.mc_v3, c.mc_v3);
    if (c.mc_message.get() != message) copyText(live.mc_message, c.mc_message);
    return true;
}

}  // namespace tarno::gui
