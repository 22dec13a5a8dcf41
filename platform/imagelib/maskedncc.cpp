#include "maskedncc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Processors with AVX2 take the products 16 pixels a step in 16-bit lanes
// and a tile's sums 32 pixels a step: those kernels are built for it and
// chosen at run time, so the same build runs on a panel without it.
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MM_WIDE_KERNELS 1
#include <immintrin.h>
#endif

#include <atomic>

// The window sums run for every refined position: let them vectorise
// (gcc only; clang has no per-file optimisation pragma).
#if !defined(__clang__)
#pragma GCC optimize("O3")
#endif

namespace {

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
Pixels rowsUnder(const Pixels& window, const cv::Rect& r, int rowStep)
{
    return window.part(cv::Rect(r.x, r.y * rowStep, r.width, (r.height - 1) * rowStep + 1));
}

}   // namespace

#if defined(__SSE2__)
namespace {

int64_t lanes64(__m128i v)
{
    alignas(16) int64_t t[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
    return t[0] + t[1];
}

int64_t lanes32(__m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    // Every lane is non-negative: widen by zero extension.
    return lanes64(_mm_add_epi64(_mm_unpacklo_epi32(v, zero), _mm_unpackhi_epi32(v, zero)));
}

// 16 zero bytes, then 16 of 0xff: the lanes of a row's last pixels.
alignas(16) constexpr uint8_t kTailLanes[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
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

}   // namespace
#endif

namespace {

// Which kernels the sums take: set once from the processor, or by a test.
std::atomic<NccKernels>& chosenKernels()
{
    static std::atomic<NccKernels> k{NccKernelsAvailable().back()};
    return k;
}

#if defined(MM_WIDE_KERNELS)
bool wideKernels()
{
    return chosenKernels().load(std::memory_order_relaxed) == NccKernels::Avx2;
}

#define MM_AVX2 __attribute__((target("avx2")))

// 32 bytes.
MM_AVX2 inline __m256i loaded(const uchar* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// 16 bytes widened to 16-bit lanes.
MM_AVX2 inline __m256i widened(const uchar* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The 64-bit lanes added.
MM_AVX2 inline int64_t lanes64(__m256i v)
{
    return lanes64(_mm256_castsi256_si128(v)) + lanes64(_mm256_extracti128_si256(v, 1));
}

// The 32-bit lanes, every one non-negative, added in 64 bits.
MM_AVX2 inline int64_t lanes32(__m256i v)
{
    return lanes32(_mm256_castsi256_si128(v)) + lanes32(_mm256_extracti128_si256(v, 1));
}

// productSum's sum.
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
#endif

}   // namespace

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
    chosenKernels().store(std::find(can.begin(), can.end(), k) != can.end() ? k : NccKernels::Base);
}

bool WideKernels()
{
#if defined(MM_WIDE_KERNELS)
    return wideKernels();
#else
    return false;
#endif
}

void MaskedNcc::setRows(const cv::Mat& pattern, const cv::Mat& mask, int rowStep, int windowRows)
{
    CV_Assert(pattern.type() == CV_8UC1 && rowStep >= 1 && (pattern.rows - 1) * rowStep < std::max(windowRows, 1));
    rowStep_ = rowStep;
    windowRows_ = windowRows;
    full_ = mask.empty() || cv::countNonZero(mask) == mask.rows * mask.cols;
    if (!full_)
        CV_Assert(mask.size() == pattern.size() && mask.type() == CV_8UC1);
    // One pass for the masked pattern, the mask and the sums (a search sets
    // a rotated model for every angle it tries).  Fresh buffers: a copy of
    // this object may share the old ones.
    pattern_ = cv::Mat(pattern.size(), CV_8UC1);
    if (full_)
        mask_.release();
    else
        mask_ = cv::Mat(pattern.size(), CV_8UC1);
    int64_t n = 0, sT = 0, sTT = 0;
    bool otherThan255 = false;   // a mask pixel neither 0 nor 255
    for (int y = 0; y < pattern.rows; ++y) {
        const uchar* p = pattern.ptr<uchar>(y);
        const uchar* m = full_ ? nullptr : mask.ptr<uchar>(y);
        uchar* t = pattern_.ptr<uchar>(y);
        uchar* k = full_ ? nullptr : mask_.ptr<uchar>(y);
        int32_t rn = 0, rT = 0, rTT = 0;
        int x = 0;
#if defined(__SSE2__)
        // 16 pixels a step; the counts by psadbw, the squares by pmaddwd.
        const __m128i zero = _mm_setzero_si128();
        const __m128i one = _mm_set1_epi8(1);
        const __m128i all = _mm_set1_epi8(-1);
        __m128i vn = zero, vT = zero, vTT = zero, vOther = zero;
        for (; x + 16 <= pattern.cols; x += 16) {
            const __m128i given = m ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x)) : all;
            const __m128i inside = _mm_andnot_si128(_mm_cmpeq_epi8(given, zero), all);
            vOther = _mm_or_si128(vOther, _mm_xor_si128(given, inside));
            const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)), inside);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t + x), v);
            if (k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(k + x), inside);
            vn = _mm_add_epi64(vn, _mm_sad_epu8(_mm_and_si128(inside, one), zero));
            vT = _mm_add_epi64(vT, _mm_sad_epu8(v, zero));
            const __m128i lo = _mm_unpacklo_epi8(v, zero);
            const __m128i hi = _mm_unpackhi_epi8(v, zero);
            vTT = _mm_add_epi32(vTT, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        }
        n += lanes64(vn);
        sT += lanes64(vT);
        sTT += lanes32(vTT);
        otherThan255 |= _mm_movemask_epi8(_mm_cmpeq_epi8(vOther, zero)) != 0xffff;
#endif
        for (; x < pattern.cols; ++x) {
            const uchar inside = !m || m[x] ? 255 : 0;
            const uchar v = p[x] & inside;
            t[x] = v;
            if (k)
                k[x] = inside;
            otherThan255 |= m && m[x] != inside;
            rn += inside & 1;
            rT += v;
            rTT += int32_t(v) * v;
        }
        n += rn;
        sT += rT;
        sTT += rTT;
    }
    n_ = double(n);
    sT_ = double(sT);
    sTT_ = double(sTT);
    // A mask of 0 and 255 already (a model's, kept at every angle it is
    // turned by): shared rather than held once more by every turned model.
    if (!full_ && !otherThan255)
        mask_ = mask;
}

double MaskedNcc::stddev() const
{
    if (n_ <= 0)
        return 0;
    const double var = sTT_ / n_ - (sT_ / n_) * (sT_ / n_);
    return var > 0 ? std::sqrt(var) : 0;
}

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

// The window's sum and sum of squares under the mask, every step-th row.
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

// The sums of one tile: count, pattern, window and their products.
struct TileSums6 {
    int64_t n = 0, sT = 0, sTT = 0, sI = 0, sII = 0, sTI = 0;
};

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

#if defined(MM_WIDE_KERNELS)
// tileSums' sums for a tile 16 pixels wide or more, 32 pixels a step: a row
// of a 10 x 10 cut of a 200-pixel model (20 pixels) in one step where 16 at
// a time take two.  The lanes are emptied once a tile, or before they could
// overflow.
MM_AVX2 TileSums6 tileSumsAvx2(Pixels window, int rowStep, Pixels pattern, Pixels mask, bool saturatedUnknown)
{
    const int w = pattern.cols;
    const __m256i zero = _mm256_setzero_si256(), all = _mm256_set1_epi8(-1), one = _mm256_set1_epi8(1);
    __m256i vn = zero, vT = zero, vI = zero, vTT = zero, vII = zero, vTI = zero;
    TileSums6 s;
    const auto empty = [&] {
        s.n += lanes64(vn);
        s.sT += lanes64(vT);
        s.sI += lanes64(vI);
        s.sTT += lanes32(vTT);
        s.sII += lanes32(vII);
        s.sTI += lanes32(vTI);
        vn = vT = vI = vTT = vII = vTI = zero;
    };
    // iv, tv, mv: 32 pixels of the window, the pattern and the mask; keep:
    // the lanes to count.
    const auto add = [&](__m256i iv, __m256i tv, __m256i mv, __m256i keep, bool masked) {
        __m256i inside = masked ? _mm256_andnot_si256(_mm256_cmpeq_epi8(mv, zero), keep) : keep;
        if (saturatedUnknown)
            inside = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi8(iv, zero), _mm256_cmpeq_epi8(iv, all)), inside);
        const __m256i v = _mm256_and_si256(iv, inside);
        tv = _mm256_and_si256(tv, inside);
        vn = _mm256_add_epi64(vn, _mm256_sad_epu8(_mm256_and_si256(inside, one), zero));
        vT = _mm256_add_epi64(vT, _mm256_sad_epu8(tv, zero));
        vI = _mm256_add_epi64(vI, _mm256_sad_epu8(v, zero));
        const __m256i lo = _mm256_unpacklo_epi8(v, zero), hi = _mm256_unpackhi_epi8(v, zero);
        const __m256i tlo = _mm256_unpacklo_epi8(tv, zero), thi = _mm256_unpackhi_epi8(tv, zero);
        vTT = _mm256_add_epi32(vTT, _mm256_add_epi32(_mm256_madd_epi16(tlo, tlo), _mm256_madd_epi16(thi, thi)));
        vII = _mm256_add_epi32(vII, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
        vTI = _mm256_add_epi32(vTI, _mm256_add_epi32(_mm256_madd_epi16(lo, tlo), _mm256_madd_epi16(hi, thi)));
    };
    // What the whole steps leave, [x, w) (1 to 31 pixels, w >= 16), as one
    // step read from within the row: the 16 from x and the last 16 (their
    // pixels past x + 16 only), or the last 16 alone.
    const int x = w & ~31;
    const bool tail = x < w;
    const bool two = w - x >= 16;
    const __m256i tailKept = two ? _mm256_set_m128i(tailKeep(x + 16, w), _mm_set1_epi8(-1))
                                 : _mm256_set_m128i(_mm_setzero_si128(), tailKeep(x, w));
    const auto tailOf = [&](const uchar* row) {
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + w - 16));
        return two ? _mm256_set_m128i(last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)))
                   : _mm256_set_m128i(_mm_setzero_si128(), last);
    };
    // Four products of 255 a 32-bit lane a step.
    const int rowsPerEmpty = std::max(1, int(INT32_MAX / (4 * 255 * 255)) / (w / 32 + 1));
    const bool masked = !mask.empty();
    for (int r = 0, rows = 0; r < pattern.rows; ++r) {
        const uchar* img = window.ptr<uchar>(r * rowStep);
        const uchar* t = pattern.ptr<uchar>(r);
        const uchar* m = masked ? mask.ptr<uchar>(r) : nullptr;
        for (int k = 0; k < x; k += 32)
            add(loaded(img + k), loaded(t + k), masked ? loaded(m + k) : zero, all, masked);
        if (tail)
            add(tailOf(img), tailOf(t), masked ? tailOf(m) : zero, tailKept, masked);
        if (++rows == rowsPerEmpty) {
            empty();
            rows = 0;
        }
    }
    empty();
    return s;
}
#endif

// A tile's sums (the window's rows every rowStep-th, the pattern's and the
// mask's all; mask empty: all inside).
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

}   // namespace

MaskedNcc::WindowSums MaskedNcc::sumsAt(const cv::Mat& image, int x, int y) const
{
    WindowSums s;
    if (n_ > 0)
        maskedSums(Pixels(image, cv::Rect(x, y, pattern_.cols, windowRows_)), mask_, pattern_.rows, rowStep_, s.sI, s.sII);
    return s;
}

MaskedNcc::Window MaskedNcc::at(const cv::Mat& image, int x, int y, const WindowSums& sums) const
{
    if (n_ <= 0)
        return {};
    const Pixels roi(image, cv::Rect(x, y, pattern_.cols, windowRows_));
    return combined(double(sums.sI), double(sums.sII), double(productSum(roi, pattern_, rowStep_)));
}

MaskedNcc::Window MaskedNcc::at(const cv::Mat& image, int x, int y) const
{
    if (n_ <= 0)
        return {};
    const Pixels roi(image, cv::Rect(x, y, pattern_.cols, windowRows_));
    int64_t isI, isII, isTI;
#if defined(__SSE2__)
    windowSumsSse2(roi, pattern_, mask_, rowStep_, isI, isII, isTI);
#else
    windowSumsScalar(roi, pattern_, mask_, rowStep_, isI, isII, isTI);
#endif
    return combined(double(isI), double(isII), double(isTI));
}

MaskedNcc::Window MaskedNcc::combined(double sI, double sII, double sTI) const
{
    Window w;
    const double varT = sTT_ - sT_ * sT_ / n_;
    const double varI = sII - sI * sI / n_;
    w.mean = sI / n_;
    w.stddev = varI > 0 ? std::sqrt(varI / n_) : 0;
    if (varT <= 1e-9 || varI <= 1e-9)
        return w;
    w.ncc = (sTI - sT_ * sI / n_) / std::sqrt(varT * varI);
    return w;
}

cv::Rect MaskedNcc::tileRect(int grid, int tx, int ty) const
{
    const int y0 = pattern_.rows * ty / grid, y1 = pattern_.rows * (ty + 1) / grid;
    const int x0 = pattern_.cols * tx / grid, x1 = pattern_.cols * (tx + 1) / grid;
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

std::vector<MaskedNcc::Tile> MaskedNcc::tiles(const cv::Mat& image, int x, int y, int grid, bool saturatedUnknown,
                                              int rowEvery) const
{
    std::vector<Tile> out;
    if (n_ <= 0 || grid < 1)
        return out;
    const Pixels roi(image, cv::Rect(x, y, pattern_.cols, windowRows_));
    out.reserve(size_t(grid) * size_t(grid));
    // Every rowEvery-th row of a tile: the pattern's and the mask's rows
    // that far apart, the window's as many of its steps.
    const auto everyRow = [rowEvery](Pixels p) {
        p.step *= size_t(rowEvery);
        p.rows = (p.rows + rowEvery - 1) / rowEvery;
        return p;
    };
    for (int ty = 0; ty < grid; ++ty) {
        for (int tx = 0; tx < grid; ++tx) {
            const cv::Rect tr = tileRect(grid, tx, ty);
            if (tr.empty())
                continue;
            const TileSums6 sums = ::tileSums(rowsUnder(roi, tr, rowStep_), rowStep_ * rowEvery,
                                              everyRow(Pixels(pattern_, tr)),
                                              full_ ? Pixels() : everyRow(Pixels(mask_, tr)), saturatedUnknown);
            const int64_t n = sums.n, sT = sums.sT, sTT = sums.sTT, sI = sums.sI, sII = sums.sII, sTI = sums.sTI;
            if (n < 16)
                continue;
            const double dn = double(n);
            const double varT = double(sTT) - double(sT) * double(sT) / dn;
            const double varI = double(sII) - double(sI) * double(sI) / dn;
            // A tile flat in the pattern says nothing about the place.
            if (varT <= 4.0 * dn)
                continue;
            out.push_back({ty * grid + tx,
                           varI > 1e-9 ? (double(sTI) - double(sT) * double(sI) / dn) / std::sqrt(varT * varI) : 0.0});
        }
    }
    return out;
}

double MaskedNcc::knownAt(const cv::Mat& image, int x, int y) const
{
    const std::vector<Tile> whole = tiles(image, x, y, 1, true);
    return whole.empty() ? -1 : whole.front().ncc;
}

double MaskedNcc::tiledAt(const cv::Mat& image, int x, int y, int grid) const
{
    std::vector<double> scores;
    for (const Tile& t : tiles(image, x, y, grid))
        scores.push_back(t.ncc);
    if (scores.empty())
        return -1;
    const auto mid = scores.begin() + std::ptrdiff_t(scores.size() / 2);
    std::nth_element(scores.begin(), mid, scores.end());
    return *mid;
}

double MaskedNcc::agreementAt(const cv::Mat& image, int x, int y, int grid, bool saturatedUnknown, int rowEvery) const
{
    const std::vector<Tile> all = tiles(image, x, y, grid, saturatedUnknown, std::max(1, rowEvery));
    if (all.empty())
        return -1;
    double sum = 0;
    for (const Tile& t : all)
        sum += std::max(0.0, t.ncc);
    return sum / double(all.size());
}

std::vector<uchar> MaskedNcc::agreeingTiles(const cv::Mat& image, int x, int y, int grid, double least, int* count,
                                            int* textured, bool saturatedUnknown) const
{
    std::vector<uchar> out(size_t(std::max(grid, 0)) * size_t(std::max(grid, 0)), 0);
    int n = 0;
    const std::vector<Tile> all = tiles(image, x, y, grid, saturatedUnknown);
    for (const Tile& t : all)
        if (t.ncc >= least) {
            out[size_t(t.index)] = 1;
            ++n;
        }
    if (count)
        *count = n;
    if (textured)
        *textured = static_cast<int>(all.size());
    return out;
}

MaskedNcc::TileSums MaskedNcc::tileSums(int grid) const
{
    TileSums s;
    if (grid < 1)
        return s;
    s.grid = grid;
    const size_t cells = size_t(grid) * size_t(grid);
    s.rects.resize(cells);
    s.n.assign(cells, 0);
    s.sT.assign(cells, 0);
    s.sTT.assign(cells, 0);
    for (int ty = 0; ty < grid; ++ty)
        for (int tx = 0; tx < grid; ++tx) {
            const size_t k = size_t(ty * grid + tx);
            const cv::Rect tr = tileRect(grid, tx, ty);
            s.rects[k] = tr;
            // The pattern's own sums by the window's pass over it.
            const TileSums6 sums =
                ::tileSums(Pixels(pattern_, tr), 1, Pixels(pattern_, tr), full_ ? Pixels() : Pixels(mask_, tr), false);
            s.n[k] = double(sums.n);
            s.sT[k] = double(sums.sT);
            s.sTT[k] = double(sums.sTT);
        }
    return s;
}

namespace {

// The runs of chosen tiles along each row of tiles (flags as agreeingTiles
// gives them): span(rect in the pattern's rows, first tile, end tile) for
// each, one pass over a window each.
template <typename Span>
void tileRuns(const MaskedNcc::TileSums& sums, const std::vector<uchar>& use, Span span)
{
    const int grid = sums.grid;
    for (int ty = 0; ty < grid; ++ty) {
        int tx = 0;
        while (tx < grid) {
            if (!use[size_t(ty * grid + tx)]) {
                ++tx;
                continue;
            }
            const int first = tx;
            while (tx < grid && use[size_t(ty * grid + tx)])
                ++tx;
            const cv::Rect a = sums.rects[size_t(ty * grid + first)];
            const cv::Rect b = sums.rects[size_t(ty * grid + tx - 1)];
            span(cv::Rect(a.x, a.y, b.x + b.width - a.x, a.height), size_t(ty * grid + first), size_t(ty * grid + tx));
        }
    }
}

}   // namespace

double MaskedNcc::nccOnTiles(const cv::Mat& image, int x, int y, const TileSums& sums,
                             const std::vector<uchar>& use) const
{
    if (n_ <= 0 || sums.grid < 1 || use.size() != sums.rects.size())
        return -1;
    const Pixels roi(image, cv::Rect(x, y, pattern_.cols, windowRows_));
    int64_t sI = 0, sII = 0, sTI = 0;
    tileRuns(sums, use, [&](const cv::Rect& span, size_t, size_t) {
        if (span.empty())
            return;
        const Pixels win = rowsUnder(roi, span, rowStep_);
        const Pixels pat(pattern_, span);
        const Pixels msk = full_ ? Pixels() : Pixels(mask_, span);
        int64_t i1, i2, i3;
#if defined(__SSE2__)
        windowSumsSse2(win, pat, msk, rowStep_, i1, i2, i3);
#else
        windowSumsScalar(win, pat, msk, rowStep_, i1, i2, i3);
#endif
        sI += i1;
        sII += i2;
        sTI += i3;
    });
    return onTiles(sums, use, double(sI), double(sII), double(sTI));
}

MaskedNcc::WindowSums MaskedNcc::sumsOnTiles(const cv::Mat& image, int x, int y, const TileSums& sums,
                                             const std::vector<uchar>& use) const
{
    WindowSums s;
    if (n_ <= 0 || sums.grid < 1 || use.size() != sums.rects.size())
        return s;
    const Pixels roi(image, cv::Rect(x, y, pattern_.cols, windowRows_));
    tileRuns(sums, use, [&](const cv::Rect& span, size_t, size_t) {
        if (span.empty())
            return;
        const Pixels win = rowsUnder(roi, span, rowStep_);
        int64_t i1, i2;
        maskedSums(win, full_ ? Pixels() : Pixels(mask_, span), span.height, rowStep_, i1, i2);
        s.sI += i1;
        s.sII += i2;
    });
    return s;
}

double MaskedNcc::nccOnTiles(const cv::Mat& image, int x, int y, const TileSums& sums, const std::vector<uchar>& use,
                             const WindowSums& window) const
{
    if (n_ <= 0 || sums.grid < 1 || use.size() != sums.rects.size())
        return -1;
    const Pixels roi(image, cv::Rect(x, y, pattern_.cols, windowRows_));
    int64_t sTI = 0;
    tileRuns(sums, use, [&](const cv::Rect& span, size_t, size_t) {
        if (!span.empty())
            sTI += productSum(rowsUnder(roi, span, rowStep_),
                              Pixels(pattern_, span), rowStep_);
    });
    return onTiles(sums, use, double(window.sI), double(window.sII), double(sTI));
}

double MaskedNcc::onTiles(const TileSums& sums, const std::vector<uchar>& use, double sI, double sII, double sTI)
{
    double n = 0, sT = 0, sTT = 0;
    tileRuns(sums, use, [&](const cv::Rect&, size_t first, size_t end) {
        for (size_t k = first; k < end; ++k) {
            n += sums.n[k];
            sT += sums.sT[k];
            sTT += sums.sTT[k];
        }
    });
    if (n <= 0)
        return -1;
    const double varT = sTT - sT * sT / n;
    const double varI = sII - sI * sI / n;
    if (varT <= 1e-9 || varI <= 1e-9)
        return -1;
    return (sTI - sT * sI / n) / std::sqrt(varT * varI);
}

cv::Mat NormalisedMask(int w, int h, const cv::Mat& mask)
{
    cv::Mat out;
    if (!mask.empty() && mask.cols == w && mask.rows == h && mask.type() == CV_8UC1)
        cv::compare(mask, 0, out, cv::CMP_NE);
    else
        out = cv::Mat(h, w, CV_8UC1, cv::Scalar(255));
    return out;
}
