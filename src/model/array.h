#pragma once
// Dense model arrays: one contiguous zero-filled block per array, last index
// fastest, every index starting at 0. Debug builds check each index; release
// builds compile the access down to a multiply-add.

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace tarno {

template <class T, int N>
class Array {
  public:
    Array() = default;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    // Allocates a zero-filled block with extent ext[d] in dimension d
    // (indices 0..ext[d]-1). Returns false when memory is exhausted.
    bool allocate(const std::array<int, N>& ext) {
        release();
        std::size_t n = 1;
        for (int d = 0; d < N; ++d) {
            if (ext[d] <= 0) return false;
            n *= static_cast<std::size_t>(ext[d]);
        }
        // calloc hands out zeroed pages without touching them, so a large
        // block costs memory only where it is used. Large blocks come
        // page-aligned, so the same cell of every array would fall into the
        // same first-level cache set and a stencil loop over a dozen arrays
        // would evict its own streams; each array therefore starts at its own
        // multiple of 64 bytes into its block.
        const std::size_t shift = nextShift() * (64 / sizeof(T));
        T* p = static_cast<T*>(std::calloc(n + shift, sizeof(T)));
        if (!p) return false;
        base_.reset(p);
        data_ = p + shift;
        ext_ = ext;
        std::size_t s = 1;
        for (int d = N - 1; d >= 0; --d) {
            stride_[d] = s;
            s *= static_cast<std::size_t>(ext[d]);
        }
        count_ = n;
        return true;
    }

    void release() {
        base_.reset();
        data_ = nullptr;
        count_ = 0;
        ext_ = {};
        stride_ = {};
    }

    bool exists() const { return data_ != nullptr; }
    std::size_t count() const { return count_; }
    int extent(int d) const { return ext_[d]; }
    T* data() { return data_; }
    const T* data() const { return data_; }

    void fill(T v) {
        for (std::size_t n = 0; n < count_; ++n) data_[n] = v;
    }

    template <class... I>
    T& operator()(I... idx) {
        static_assert(sizeof...(I) == N, "wrong number of indices");
        return data_[offset({static_cast<int>(idx)...})];
    }
    template <class... I>
    const T& operator()(I... idx) const {
        static_assert(sizeof...(I) == N, "wrong number of indices");
        return data_[offset({static_cast<int>(idx)...})];
    }

    // Pointer to the run of the last index: ptr(i, j) of a 3-D array points
    // at element (i, j, 0); neighbours k-1, k+1 are one element away.
    template <class... I>
    T* ptr(I... idx) {
        static_assert(sizeof...(I) == N - 1, "ptr takes all but the last index");
        std::array<int, N> full{};
        const std::array<int, N - 1> lead{static_cast<int>(idx)...};
        for (int d = 0; d < N - 1; ++d) full[d] = lead[d];
        return data_ + offset(full);
    }
    template <class... I>
    const T* ptr(I... idx) const {
        return const_cast<Array*>(this)->ptr(idx...);
    }

    std::size_t stride(int d) const { return stride_[d]; }

  private:
    std::size_t offset(const std::array<int, N>& idx) const {
        std::size_t o = 0;
        for (int d = 0; d < N; ++d) {
#ifndef NDEBUG
            if (!data_ || idx[d] < 0 || idx[d] >= ext_[d]) {
                // An index outside its range is a programming error; stop
                // here in debug builds rather than touch foreign memory.
                assert(false && "model array index out of range");
                std::abort();
            }
#endif
            o += static_cast<std::size_t>(idx[d]) * stride_[d];
        }
        return o;
    }

    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    static_assert(std::is_trivially_copyable_v<T>, "model arrays hold plain numbers");
    static_assert(64 % sizeof(T) == 0, "element size must divide a cache line");

    static std::size_t nextShift() {
        static std::atomic<unsigned> counter{0};
        return counter.fetch_add(1, std::memory_order_relaxed) % 32;
    }

    std::unique_ptr<T[], Free> base_;
    T* data_ = nullptr;
    std::array<int, N> ext_{};
    std::array<std::size_t, N> stride_{};
    std::size_t count_ = 0;
};

using Array1d = Array<double, 1>;
using Array2d = Array<double, 2>;
using Array3d = Array<double, 3>;
using Array4d = Array<double, 4>;
using Array1i = Array<int, 1>;
using Array2i = Array<int, 2>;
using Array3i = Array<int, 3>;

}  // namespace tarno
