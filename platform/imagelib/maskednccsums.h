#pragma once
// The pixel sums under MaskedNcc: exact integer sums over a window, its
// pattern and its mask, by SSE2 (or plain loops) everywhere and by AVX2
// where the processor has it (chosen at run time, so the same build runs on
// a panel without it).  Every kernel gives the same sums.  Private to
// maskedncc*.cpp.
#include "maskedncc.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MM_WIDE_KERNELS 1
#include <immintrin.h>
#endif

// The window sums run for every refined position: let them vectorise
// (gcc only; clang has no per-file optimisation pragma).  Every file that
// includes this one is made of such loops.
#if !defined(__clang__)
#pragma GCC optimize("O3")
#endif

namespace nccsums {

// Rows of 8-bit pixels without a cv::Mat's reference count: a search takes
// hundreds of thousands of windows, and counting each one's references
// costs more than its smaller sums.
struct Pixels {
    const uchar* data = nullptr;   // null: none (an empty mask)
    size_t step = 0;
    int cols = 0, rows = 0;

    Pixels() = default;
    Pixels(const cv::Mat& m) : data(m.data), step(m.step[0]), cols(m.cols), rows(m.rows) {}
    // The part r of m, which must lie inside it (as m(r) asserts).
    Pixels(const cv::Mat& m, const cv::Rect& r) : Pixels(m) { *this = part(r); }
    Pixels part(const cv::Rect& r) const
    {
        CV_Assert(r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && r.x + r.width <= cols
                  && r.y + r.height <= rows);
        Pixels p = *this;
        p.data = data + size_t(r.y) * step + size_t(r.x);
        p.cols = r.width;
        p.rows = r.height;
        return p;
    }
    bool empty() const { return data == nullptr; }
    // Spelt as cv::Mat's, so the loops read either.
    template <typename T>
    const uchar* ptr(int y) const
    {
        return data + size_t(y) * step;
    }
};

// The window's rows under part r of a pattern that holds every rowStep-th
// row of it.
inline Pixels rowsUnder(const Pixels& window, const cv::Rect& r, int rowStep)
{
    return window.part(cv::Rect(r.x, r.y * rowStep, r.width, (r.height - 1) * rowStep + 1));
}

// The sums of one tile: count, pattern, window and their products.
struct TileSums6 {
    int64_t n = 0, sT = 0, sTT = 0, sI = 0, sII = 0, sTI = 0;
};

#if defined(__SSE2__)
inline int64_t lanes64(__m128i v)
{
    alignas(16) int64_t t[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
    return t[0] + t[1];
}

inline int64_t lanes32(__m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    // Every lane is non-negative: widen by zero extension.
    return lanes64(_mm_add_epi64(_mm_unpacklo_epi32(v, zero), _mm_unpackhi_epi32(v, zero)));
}

// 16 zero bytes, then 16 of 0xff: the lanes of a row's last pixels.
alignas(16) inline constexpr uint8_t kTailLanes[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                       0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255,
                                                       255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

// What whole vectors leave of a row of w pixels, [x, w), in one more vector
// read from within the row (a tile's few last pixels one by one cost more
// than all its vectors): rows of 16 or more give their last 16 pixels, rows
// of 8 to 15 (x is 0) their first 8 and their last 8.  Rows narrower than 8
// are left to the scalar loop.
inline bool hasTail(int x, int w) { return x < w && w >= 8; }
inline __m128i tailLoad(const uchar* row, int w)
{
    if (w >= 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + w - 16));
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + w - 8)));
}
// 0xff in the lanes of tailLoad that hold a pixel of [x, w), each once.
inline __m128i tailKeep(int x, int w)
{
    if (w >= 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailLanes + (w - x)));
    return _mm_unpacklo_epi64(_mm_set1_epi8(-1), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kTailLanes + w)));
}
#endif

// Whether the sums take the AVX2 kernels.
bool wideKernels();

// One pass over the window: sums of I, I*I and T*I (I masked when a mask is
// given), every step-th row of the window.
void windowSums(Pixels roi, Pixels pattern, Pixels mask, int step, int64_t& sI, int64_t& sII, int64_t& sTI);
// The window's sum and sum of squares under the mask, every step-th row.
void maskedSums(Pixels roi, Pixels mask, int rows, int step, int64_t& sI, int64_t& sII);
// The sum of the products of the window and the pattern, every step-th row
// of the window: the pattern is 0 outside its mask, so the window needs no
// mask here.
int64_t productSum(const Pixels& roi, const Pixels& pattern, int step);
// A tile's sums (the window's rows every rowStep-th, the pattern's and the
// mask's all; mask empty: all inside).
TileSums6 tileSums(Pixels window, int rowStep, Pixels pattern, Pixels mask, bool saturatedUnknown);

#if defined(MM_WIDE_KERNELS)
// The AVX2 kernels, for a processor that has it only.
int64_t productSumAvx2(const Pixels& roi, const Pixels& pattern, int step);
// tileSums for a tile 16 pixels wide or more.
TileSums6 tileSumsAvx2(Pixels window, int rowStep, Pixels pattern, Pixels mask, bool saturatedUnknown);
#endif

}   // namespace nccsums
