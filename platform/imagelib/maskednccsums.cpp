// The pixel sums by SSE2 or plain loops, and the choice of kernels.
#include "maskednccsums.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace nccsums {

namespace {

// Which kernels the sums take: set once from the processor, or by a test.
std::atomic<NccKernels>& chosenKernels()
{
    static std::atomic<NccKernels> k{NccKernelsAvailable().back()};
    return k;
}

}   // namespace

#if defined(MM_WIDE_KERNELS)
bool wideKernels()
{
    return chosenKernels().load(std::memory_order_relaxed) == NccKernels::Avx2;
}
#else
bool wideKernels()
{
    return false;
}
#endif

namespace {

// One pass over the window: sums of I, I*I and T*I (I masked when a mask is
// given).  Integer sums per row, so the loops vectorise.
[[maybe_unused]] void windowSumsScalar(Pixels roi, Pixels pattern, Pixels mask, int step,
                                       int64_t& sI, int64_t& sII, int64_t& sTI)
{
    sI = sII = sTI = 0;
    const int w = roi.cols;
    for (int y = 0; y < pattern.rows; ++y) {
        const uchar* img = roi.ptr<uchar>(y * step);
        const uchar* t = pattern.ptr<uchar>(y);
        int32_t rI = 0, rII = 0, rTI = 0;
        if (mask.empty()) {
            for (int x = 0; x < w; ++x) {
                const int32_t v = img[x];
                rI += v;
                rII += v * v;
                rTI += int32_t(t[x]) * v;
            }
        } else {
            const uchar* m = mask.ptr<uchar>(y);
            for (int x = 0; x < w; ++x) {
                const int32_t v = img[x] & m[x];
                rI += v;
                rII += v * v;
                rTI += int32_t(t[x]) * v;
            }
        }
        sI += rI;
        sII += rII;
        sTI += rTI;
    }
}

#if defined(__SSE2__)
// The same sums, 16 pixels a step: the byte sums by psadbw, the products by
// pmaddwd on 16-bit lanes.  The 32-bit lanes are emptied into 64-bit sums
// after every row, so no window size overflows them.  The sums are exact, so
// the result is the scalar one.
void windowSumsSse2(Pixels roi, Pixels pattern, Pixels mask, int step, int64_t& sI,
                    int64_t& sII, int64_t& sTI)
{
    sI = sII = sTI = 0;
    const int w = roi.cols;
    const bool masked = !mask.empty();
    const __m128i zero = _mm_setzero_si128();
    __m128i accI = zero;
    for (int y = 0; y < pattern.rows; ++y) {
        const uchar* img = roi.ptr<uchar>(y * step);
        const uchar* t = pattern.ptr<uchar>(y);
        const uchar* m = masked ? mask.ptr<uchar>(y) : nullptr;
        __m128i rII = zero, rTI = zero;
        int x = 0;
        // v: the window's pixels (0 where not counted), tv the pattern's.
        const auto add = [&](__m128i v, __m128i tv) {
            accI = _mm_add_epi64(accI, _mm_sad_epu8(v, zero));
            const __m128i lo = _mm_unpacklo_epi8(v, zero);
            const __m128i hi = _mm_unpackhi_epi8(v, zero);
            const __m128i tlo = _mm_unpacklo_epi8(tv, zero);
            const __m128i thi = _mm_unpackhi_epi8(tv, zero);
            rII = _mm_add_epi32(rII, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
            rTI = _mm_add_epi32(rTI, _mm_add_epi32(_mm_madd_epi16(lo, tlo), _mm_madd_epi16(hi, thi)));
        };
        for (; x + 16 <= w; x += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(img + x));
            if (masked)
                v = _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x)));
            add(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x)));
        }
        if (hasTail(x, w)) {
            __m128i v = _mm_and_si128(tailLoad(img, w), tailKeep(x, w));
            if (masked)
                v = _mm_and_si128(v, tailLoad(m, w));
            add(v, tailLoad(t, w));
            x = w;
        }
        int64_t tailI = 0, tailII = 0, tailTI = 0;
        for (; x < w; ++x) {
            const int32_t v = masked ? (img[x] & m[x]) : img[x];
            tailI += v;
            tailII += v * v;
            tailTI += int32_t(t[x]) * v;
        }
        sI += tailI;
        sII += lanes32(rII) + tailII;
        sTI += lanes32(rTI) + tailTI;
    }
    sI += lanes64(accI);
}
#endif

}   // namespace

void windowSums(Pixels roi, Pixels pattern, Pixels mask, int step, int64_t& sI, int64_t& sII, int64_t& sTI)
{
#if defined(__SSE2__)
    windowSumsSse2(roi, pattern, mask, step, sI, sII, sTI);
#else
    windowSumsScalar(roi, pattern, mask, step, sI, sII, sTI);
#endif
}

void maskedSums(Pixels roi, Pixels mask, int rows, int step, int64_t& sI, int64_t& sII)
{
    sI = sII = 0;
    const int w = roi.cols;
    for (int y = 0; y < rows; ++y) {
        const uchar* img = roi.ptr<uchar>(y * step);
        const uchar* m = mask.empty() ? nullptr : mask.ptr<uchar>(y);
        int64_t rI = 0, rII = 0;
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        __m128i accI = zero, accII = zero;
        const auto add = [&](__m128i v) {
            accI = _mm_add_epi64(accI, _mm_sad_epu8(v, zero));
            const __m128i lo = _mm_unpacklo_epi8(v, zero);
            const __m128i hi = _mm_unpackhi_epi8(v, zero);
            accII = _mm_add_epi32(accII, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        };
        for (; x + 16 <= w; x += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(img + x));
            if (m)
                v = _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x)));
            add(v);
        }
        if (hasTail(x, w)) {
            __m128i v = _mm_and_si128(tailLoad(img, w), tailKeep(x, w));
            if (m)
                v = _mm_and_si128(v, tailLoad(m, w));
            add(v);
            x = w;
        }
        rI += lanes64(accI);
        rII += lanes32(accII);
#endif
        for (; x < w; ++x) {
            const int32_t v = m ? (img[x] & m[x]) : img[x];
            rI += v;
            rII += v * v;
        }
        sI += rI;
        sII += rII;
    }
}

// The sum of the products of the window and the pattern, every step-th row
// of the window: the pattern is 0 outside its mask, so the window needs no
// mask here.
int64_t productSum(const Pixels& roi, const Pixels& pattern, int step)
{
#if defined(MM_WIDE_KERNELS)
    if (wideKernels())
        return productSumAvx2(roi, pattern, step);
#endif
    int64_t sTI = 0;
    const int w = roi.cols;
    for (int y = 0; y < pattern.rows; ++y) {
        const uchar* img = roi.ptr<uchar>(y * step);
        const uchar* t = pattern.ptr<uchar>(y);
        int64_t r = 0;
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = zero;
        const auto add = [&](__m128i v, __m128i tv) {
            acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(tv, zero)), _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(tv, zero))));
        };
        for (; x + 16 <= w; x += 16)
            add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(img + x)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x)));
        if (hasTail(x, w)) {
            add(_mm_and_si128(tailLoad(img, w), tailKeep(x, w)), tailLoad(t, w));
            x = w;
        }
        r += lanes32(acc);
#endif
        for (; x < w; ++x)
            r += int32_t(t[x]) * int32_t(img[x]);
        sTI += r;
    }
    return sTI;
}

namespace {

// One row of a tile added to s: the pixels inside the mask (m null: all),
// and with saturatedUnknown not at 0 or 255 in the window.  Exact integer
// sums, so the vector path gives the scalar one's result.
// Inlined into every loop over rows: a call per row of a 20-pixel tile
// costs a third of its sums.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline void
tileRowSums(const uchar* img, const uchar* t, const uchar* m, int w, bool saturatedUnknown, TileSums6& s)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i all = _mm_set1_epi8(-1);
    const __m128i one = _mm_set1_epi8(1);
    __m128i vn = zero, vT = zero, vI = zero, vTT = zero, vII = zero, vTI = zero;
    // iv, tv, mv: 16 pixels of the window, the pattern and the mask; keep:
    // the lanes to count.
    const auto add = [&](__m128i iv, __m128i tv, __m128i mv, __m128i keep) {
        __m128i inside = m ? _mm_andnot_si128(_mm_cmpeq_epi8(mv, zero), keep) : keep;
        if (saturatedUnknown)
            inside = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(iv, zero), _mm_cmpeq_epi8(iv, all)), inside);
        const __m128i v = _mm_and_si128(iv, inside);
        tv = _mm_and_si128(tv, inside);
        vn = _mm_add_epi64(vn, _mm_sad_epu8(_mm_and_si128(inside, one), zero));
        vT = _mm_add_epi64(vT, _mm_sad_epu8(tv, zero));
        vI = _mm_add_epi64(vI, _mm_sad_epu8(v, zero));
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        const __m128i tlo = _mm_unpacklo_epi8(tv, zero), thi = _mm_unpackhi_epi8(tv, zero);
        vTT = _mm_add_epi32(vTT, _mm_add_epi32(_mm_madd_epi16(tlo, tlo), _mm_madd_epi16(thi, thi)));
        vII = _mm_add_epi32(vII, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        vTI = _mm_add_epi32(vTI, _mm_add_epi32(_mm_madd_epi16(lo, tlo), _mm_madd_epi16(hi, thi)));
    };
    for (; x + 16 <= w; x += 16)
        add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(img + x)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x)),
            m ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x)) : zero, all);
    if (hasTail(x, w)) {
        add(tailLoad(img, w), tailLoad(t, w), m ? tailLoad(m, w) : zero, tailKeep(x, w));
        x = w;
    }
    // A tile narrower than 8 (the coarse levels' small tiles) has nothing
    // to empty.
    if (x > 0) {
        s.n += lanes64(vn);
        s.sT += lanes64(vT);
        s.sI += lanes64(vI);
        s.sTT += lanes32(vTT);
        s.sII += lanes32(vII);
        s.sTI += lanes32(vTI);
    }
#endif
    int32_t rn = 0, rT = 0, rTT = 0, rI = 0, rII = 0, rTI = 0;
    for (; x < w; ++x) {
        int32_t inside = m ? (m[x] & 1) : 1;
        if (saturatedUnknown && (img[x] == 0 || img[x] == 255))
            inside = 0;
        const int32_t v = img[x] * inside;
        const int32_t tv = t[x] * inside;
        rn += inside;
        rT += tv;
        rTT += tv * tv;
        rI += v;
        rII += v * v;
        rTI += tv * v;
    }
    s.n += rn;
    s.sT += rT;
    s.sTT += rTT;
    s.sI += rI;
    s.sII += rII;
    s.sTI += rTI;
}

}   // namespace

TileSums6 tileSums(Pixels window, int rowStep, Pixels pattern, Pixels mask, bool saturatedUnknown)
{
#if defined(MM_WIDE_KERNELS)
    if (wideKernels() && pattern.cols >= 16)
        return tileSumsAvx2(window, rowStep, pattern, mask, saturatedUnknown);
#endif
    TileSums6 s;
    for (int r = 0; r < pattern.rows; ++r)
        tileRowSums(window.ptr<uchar>(r * rowStep), pattern.ptr<uchar>(r), mask.empty() ? nullptr : mask.ptr<uchar>(r),
                    pattern.cols, saturatedUnknown, s);
    return s;
}

}   // namespace nccsums

std::vector<NccKernels> NccKernelsAvailable()
{
#if defined(MM_WIDE_KERNELS)
    if (__builtin_cpu_supports("avx2"))
        return {NccKernels::Base, NccKernels::Avx2};
#endif
    return {NccKernels::Base};
}

void SetNccKernels(NccKernels k)
{
    const std::vector<NccKernels> can = NccKernelsAvailable();
    nccsums::chosenKernels().store(std::find(can.begin(), can.end(), k) != can.end() ? k : NccKernels::Base);
}

bool WideKernels()
{
    return nccsums::wideKernels();
}
