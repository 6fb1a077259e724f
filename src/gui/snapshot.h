#pragma once
// What the plot views draw while a computation writes the model: a copy of
// the arrays and numbers the picture builders read. The computation takes it
// at a safe point (between two outer iterations, morphology rounds or bed
// steps, run letters), when the window has asked for one; the window takes it
// itself when it starts a computation on a model at rest. The views never
// read the live arrays while a computation runs.

#include <atomic>
#include <functional>
#include <mutex>

#include "model/model.h"

namespace tarno::gui {

class ModelSnapshot {
  public:
    // Asks for a fresh copy at the computation's next safe point.
    void request() { requested_ = true; }
    // At a safe point, in the computation's thread: takes the copy when one
    // was asked for; true when it did.
    bool publish(const Model& live);
    // Takes the copy now; the caller makes sure that no thread writes the
    // model meanwhile.
    void take(const Model& live);
    // Forgets the copy: it no longer shows the model.
    void invalidate();
    // Runs draw on the copy with the window's own choices of `live` (graph,
    // probe cell, level, class, particle release) and its status texts; the
    // texts the builder wrote go back to `live`. False when there is no copy
    // (nothing was drawn). Only the window's thread calls it.
    bool use(Model& live, const std::function<void(Model&)>& draw);
    // Copies taken so far.
    long taken() const { return taken_.load(); }

  private:
    void copy(const Model& live);

    mutable std::mutex mutex_;
    std::atomic<bool> requested_{false};
    std::atomic<long> taken_{0};
    bool valid_ = false;
    Model copy_;
};

}  // namespace tarno::gui
