// The AVX2 kernels of the sums: the products 16 pixels a step in 16-bit
// lanes and a tile's sums 32 pixels a step.  Built for AVX2 function by
// function (target attributes) and called only when the processor has it.
// Every helper is a named function with the attribute: clang does not hand
// it on to a lambda, whose intrinsics then fail to build.
#include "maskednccsums.h"

#include <algorithm>
#include <climits>

#if defined(MM_WIDE_KERNELS)

#define MM_AVX2 __attribute__((target("avx2")))
// Inlined into the kernels' loops, as a lambda there would be.
#define MM_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace nccsums {

namespace {

// 32 bytes.
MM_AVX2_INLINE __m256i loaded(const uchar* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// 16 bytes widened to 16-bit lanes.
MM_AVX2_INLINE __m256i widened(const uchar* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The 64-bit lanes added (the 128-bit halves by the SSE2 helpers).
MM_AVX2_INLINE int64_t lanes64(__m256i v)
{
    return nccsums::lanes64(_mm256_castsi256_si128(v)) + nccsums::lanes64(_mm256_extracti128_si256(v, 1));
}

// The 32-bit lanes, every one non-negative, added in 64 bits.
MM_AVX2_INLINE int64_t lanes32(__m256i v)
{
    return nccsums::lanes32(_mm256_castsi256_si128(v)) + nccsums::lanes32(_mm256_extracti128_si256(v, 1));
}

// The six sums of a tile in 32-byte lanes: the counts and the plain sums in
// 64-bit lanes, the squares and products in 32-bit ones.
struct WideLanes {
    __m256i n, T, I, TT, II, TI;
};

MM_AVX2_INLINE void clear(WideLanes& v)
{
    v.n = v.T = v.I = v.TT = v.II = v.TI = _mm256_setzero_si256();
}

// The lanes added to s, and cleared.
MM_AVX2_INLINE void empty(WideLanes& v, TileSums6& s)
{
    s.n += lanes64(v.n);
    s.sT += lanes64(v.T);
    s.sI += lanes64(v.I);
    s.sTT += lanes32(v.TT);
    s.sII += lanes32(v.II);
    s.sTI += lanes32(v.TI);
    clear(v);
}

// iv, tv, mv: 32 pixels of the window, the pattern and the mask (masked
// only); keep: the lanes to count; saturatedUnknown: the window's 0 and 255
// left out.
MM_AVX2_INLINE void add(WideLanes& s, __m256i iv, __m256i tv, __m256i mv, __m256i keep, bool masked,
                        bool saturatedUnknown)
{
    const __m256i zero = _mm256_setzero_si256(), all = _mm256_set1_epi8(-1), one = _mm256_set1_epi8(1);
    __m256i inside = masked ? _mm256_andnot_si256(_mm256_cmpeq_epi8(mv, zero), keep) : keep;
    if (saturatedUnknown)
        inside = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi8(iv, zero), _mm256_cmpeq_epi8(iv, all)), inside);
    const __m256i v = _mm256_and_si256(iv, inside);
    tv = _mm256_and_si256(tv, inside);
    s.n = _mm256_add_epi64(s.n, _mm256_sad_epu8(_mm256_and_si256(inside, one), zero));
    s.T = _mm256_add_epi64(s.T, _mm256_sad_epu8(tv, zero));
    s.I = _mm256_add_epi64(s.I, _mm256_sad_epu8(v, zero));
    const __m256i lo = _mm256_unpacklo_epi8(v, zero), hi = _mm256_unpackhi_epi8(v, zero);
    const __m256i tlo = _mm256_unpacklo_epi8(tv, zero), thi = _mm256_unpackhi_epi8(tv, zero);
    s.TT = _mm256_add_epi32(s.TT, _mm256_add_epi32(_mm256_madd_epi16(tlo, tlo), _mm256_madd_epi16(thi, thi)));
    s.II = _mm256_add_epi32(s.II, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
    s.TI = _mm256_add_epi32(s.TI, _mm256_add_epi32(_mm256_madd_epi16(lo, tlo), _mm256_madd_epi16(hi, thi)));
}

// What the whole steps of a row of w pixels leave, [x, w) (1 to 31 pixels,
// w >= 16), as one step read from within the row: with two, the 16 from x
// and the last 16 (their pixels past x + 16 only), else the last 16 alone.
MM_AVX2_INLINE __m256i tailOf(const uchar* row, int x, int w, bool two)
{
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + w - 16));
    return two ? _mm256_set_m128i(last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)))
               : _mm256_set_m128i(_mm_setzero_si128(), last);
}

}   // namespace

MM_AVX2 int64_t productSumAvx2(const Pixels& roi, const Pixels& pattern, int step)
{
    int64_t sTI = 0;
    const int w = roi.cols;
    for (int y = 0; y < pattern.rows; ++y) {
        const uchar* img = roi.ptr<uchar>(y * step);
        const uchar* t = pattern.ptr<uchar>(y);
        // A sum per row: the rows' chains of adds overlap.
        __m256i acc = _mm256_setzero_si256();
        int x = 0;
        for (; x + 16 <= w; x += 16)
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(widened(img + x), widened(t + x)));
        if (hasTail(x, w)) {
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_and_si128(tailLoad(img, w), tailKeep(x, w))), _mm256_cvtepu8_epi16(tailLoad(t, w))));
            x = w;
        }
        int64_t r = lanes32(acc);
        for (; x < w; ++x)
            r += int32_t(t[x]) * int32_t(img[x]);
        sTI += r;
    }
    return sTI;
}

// tileSums' sums for a tile 16 pixels wide or more, 32 pixels a step: a row
// of a 10 x 10 cut of a 200-pixel model (20 pixels) in one step where 16 at
// a time take two.  The lanes are emptied once a tile, or before they could
// overflow.
MM_AVX2 TileSums6 tileSumsAvx2(Pixels window, int rowStep, Pixels pattern, Pixels mask, bool saturatedUnknown)
{
    const int w = pattern.cols;
    const __m256i zero = _mm256_setzero_si256(), all = _mm256_set1_epi8(-1);
    WideLanes lanes;
    clear(lanes);
    TileSums6 s;
    const int x = w & ~31;
    const bool tail = x < w;
    const bool two = w - x >= 16;
    const __m256i tailKept = two ? _mm256_set_m128i(tailKeep(x + 16, w), _mm_set1_epi8(-1))
                                 : _mm256_set_m128i(_mm_setzero_si128(), tailKeep(x, w));
    // Four products of 255 a 32-bit lane a step.
    const int rowsPerEmpty = std::max(1, int(INT32_MAX / (4 * 255 * 255)) / (w / 32 + 1));
    const bool masked = !mask.empty();
    for (int r = 0, rows = 0; r < pattern.rows; ++r) {
        const uchar* img = window.ptr<uchar>(r * rowStep);
        const uchar* t = pattern.ptr<uchar>(r);
        const uchar* m = masked ? mask.ptr<uchar>(r) : nullptr;
        for (int k = 0; k < x; k += 32)
            add(lanes, loaded(img + k), loaded(t + k), masked ? loaded(m + k) : zero, all, masked, saturatedUnknown);
        if (tail)
            add(lanes, tailOf(img, x, w, two), tailOf(t, x, w, two), masked ? tailOf(m, x, w, two) : zero, tailKept,
                masked, saturatedUnknown);
        if (++rows == rowsPerEmpty) {
            empty(lanes, s);
            rows = 0;
        }
    }
    empty(lanes, s);
    return s;
}

}   // namespace nccsums

#endif
