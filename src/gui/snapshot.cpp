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
    c.grid.xnumber = live.grid.xnumber;
    c.grid.ynumber = live.grid.ynumber;
    c.grid.znumber = live.grid.znumber;
    c.grid.lnumber = live.grid.lnumber;
    c.input.xscale = live.input.xscale;
    c.input.yscale = live.input.yscale;
    c.input.zscale = live.input.zscale;
    c.input.movex = live.input.movex;
    c.input.movey = live.input.movey;
    c.input.vgscale = live.input.vgscale;
    c.input.cgscale = live.input.cgscale;
    c.input.dgscale = live.input.dgscale;
    c.input.kgscale = live.input.kgscale;
    c.input.iblok1 = live.input.iblok1;
    c.input.iblok2 = live.input.iblok2;
    c.input.jblok1 = live.input.jblok1;
    c.input.jblok2 = live.input.jblok2;
    c.input.MBNo = live.input.MBNo;
    c.grid.FlagXCYC = live.grid.FlagXCYC;
    c.input.FlagPlotVertical = live.input.FlagPlotVertical;
    std::memcpy(c.input.Title, live.input.Title, sizeof c.input.Title);
    // The arrays of the pictures: grid, flow, walls, sediment, bed.
    const bool ok =
        copyArray(c.grid.xval, live.grid.xval) && copyArray(c.grid.yval, live.grid.yval) &&
        copyArray(c.grid.zval, live.grid.zval) && copyArray(c.grid.Xc, live.grid.Xc) &&
        copyArray(c.grid.Yc, live.grid.Yc) && copyArray(c.grid.m_vec_x, live.grid.m_vec_x) &&
        copyArray(c.grid.m_vec_y, live.grid.m_vec_y) && copyArray(c.flow.xvel, live.flow.xvel) &&
        copyArray(c.flow.yvel, live.flow.yvel) && copyArray(c.flow.zvel, live.flow.zvel) &&
        copyArray(c.flow.kinen, live.flow.kinen) && copyArray(c.flow.Pres, live.flow.Pres) &&
        copyArray(c.flow.diff, live.flow.diff) && copyArray(c.sediment.conc, live.sediment.conc) &&
        copyArray(c.grid.WallI, live.grid.WallI) && copyArray(c.grid.WallJ, live.grid.WallJ) &&
        copyArray(c.grid.WallK, live.grid.WallK) &&
        copyArray(c.grid.Pi1MultiBlock, live.grid.Pi1MultiBlock) &&
        copyArray(c.sediment.bedgrain, live.sediment.bedgrain) &&
        copyArray(c.sediment.bedlevchange, live.sediment.bedlevchange) &&
        copyArray(c.sediment.intBedSediment, live.sediment.intBedSediment);
    // Without room for the copy the views keep the picture they have.
    valid_ = ok && live.grid.xval.exists();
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
    // A builder may show the probe text another view formatted last.
    copyText(c.runtime.mc_v1, live.runtime.mc_v1);
    copyText(c.runtime.mc_v3, live.runtime.mc_v3);
    copyText(c.runtime.mc_message, live.runtime.mc_message);
    const std::string v1 = c.runtime.mc_v1.get(), v3 = c.runtime.mc_v3.get(),
                      message = c.runtime.mc_message.get();
    draw(c);
    if (c.runtime.mc_v1.get() != v1) copyText(live.runtime.mc_v1, c.runtime.mc_v1);
    if (c.runtime.mc_v3.get() != v3) copyText(live.runtime.mc_v3, c.runtime.mc_v3);
    if (c.runtime.mc_message.get() != message)
        copyText(live.runtime.mc_message, c.runtime.mc_message);
    return true;
}

}  // namespace tarno::gui
