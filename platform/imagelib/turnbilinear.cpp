#include "turnbilinear.h"

#include "maskedncc.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// warpAffine's fixed point: positions in 1/1024 pixel, fractions in 1/32.
constexpr int kPositionBits = 10;
constexpr int kFractionBits = 5;
constexpr int kFraction = 1 << kFractionBits;
constexpr int kRound = (1 << kPositionBits) / kFraction / 2;

// A double to the nearest int, halves to even (as the SSE conversion
// warpAffine uses).
int nearest(double v)
{
    return static_cast<int>(std::lrint(v));
}

// One pixel from its position in 1/32 pixel (px, py); neighbours outside
// the source count as 0.
uchar turnedPixel(const cv::Mat& src, int px, int py)
{
    const int sx = px >> kFractionBits, sy = py >> kFractionBits;
    const int fx = px & (kFraction - 1), fy = py & (kFraction - 1);
    const auto at = [&](int yy, int xx) {
        return unsigned(xx) < unsigned(src.cols) && unsigned(yy) < unsigned(src.rows) ? int(src.ptr<uchar>(yy)[xx]) : 0;
    };
    const int s0 = at(sy, sx), s1 = at(sy, sx + 1), s2 = at(sy + 1, sx), s3 = at(sy + 1, sx + 1);
    // The four weights (32 - fy)(32 - fx), (32 - fy) fx, fy (32 - fx) and
    // fy fx, in 1/1024, rounded as warpAffine's 1/32768 are.
    const int a = (kFraction - fy) * (s0 * (kFraction - fx) + s1 * fx) + fy * (s2 * (kFraction - fx) + s3 * fx);
    return static_cast<uchar>((a + (1 << (2 * kFractionBits - 1))) >> (2 * kFractionBits));
}

uint16_t pair(const uchar* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Eight pixels at a time from the start of one row: each neighbour pair read by
// a gather (above: the four bytes from the pair on; below: the four bytes
// ending with it, so that no read passes the source's last byte), the rest
// as the four-pixel loop does it; a group with a neighbour outside the
// source pixel by pixel.  Returns the first pixel not done.
__attribute__((target("avx2"))) int turnEight(const cv::Mat& src, int width, int x0, int y0, const int* dx,
                                              const int* dy, const uchar* keep, uchar* out)
{
    const int shift = kPositionBits - kFractionBits;
    const __m256i fraction = _mm256_set1_epi32(kFraction - 1), full = _mm256_set1_epi32(kFraction);
    const __m256i lastX = _mm256_set1_epi32(src.cols - 1), lastY = _mm256_set1_epi32(src.rows - 1);
    const __m256i none = _mm256_set1_epi32(-1), zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(1 << (2 * kFractionBits - 1));
    const __m256i step = _mm256_set1_epi32(int(src.step[0])), belowAt = _mm256_set1_epi32(int(src.step[0]) - 2);
    const __m256i vx0 = _mm256_set1_epi32(x0), vy0 = _mm256_set1_epi32(y0);
    // Per 32-bit lane: (s0, s1) from the bytes above, (s2, s3) from the top
    // two below, as 16-bit lanes.
    const __m256i pairAbove = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0, -1, 1, -1,
                                               4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
    const __m256i pairBelow = _mm256_setr_epi8(2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1, 2, -1, 3,
                                               -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1);
    const int* base = reinterpret_cast<const int*>(src.data);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        uint64_t kept8 = ~uint64_t(0);
        if (keep) {
            std::memcpy(&kept8, keep + x, sizeof kept8);
            if (!kept8) {
                std::memset(out + x, 0, 8);
                continue;
            }
        }
        const __m256i px = _mm256_srai_epi32(
            _mm256_add_epi32(vx0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dx + x))), shift);
        const __m256i py = _mm256_srai_epi32(
            _mm256_add_epi32(vy0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dy + x))), shift);
        const __m256i sx = _mm256_srai_epi32(px, kFractionBits), sy = _mm256_srai_epi32(py, kFractionBits);
        const __m256i inside = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(sx, none), _mm256_cmpgt_epi32(lastX, sx)),
            _mm256_and_si256(_mm256_cmpgt_epi32(sy, none), _mm256_cmpgt_epi32(lastY, sy)));
        if (_mm256_movemask_epi8(inside) != -1) {
            alignas(32) int pxs[8], pys[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(pxs), px);
            _mm256_store_si256(reinterpret_cast<__m256i*>(pys), py);
            for (int k = 0; k < 8; ++k)
                out[x + k] = keep && !keep[x + k] ? 0 : turnedPixel(src, pxs[k], pys[k]);
            continue;
        }
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(sy, step), sx);
        const __m256i above = _mm256_shuffle_epi8(_mm256_i32gather_epi32(base, at, 1), pairAbove);
        const __m256i below =
            _mm256_shuffle_epi8(_mm256_i32gather_epi32(base, _mm256_add_epi32(at, belowAt), 1), pairBelow);
        const __m256i fx = _mm256_and_si256(px, fraction), fy = _mm256_and_si256(py, fraction);
        const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(full, fx), _mm256_slli_epi32(fx, 16));
        const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(full, fy), _mm256_slli_epi32(fy, 16));
        const __m256i top = _mm256_madd_epi16(above, wx), bottom = _mm256_madd_epi16(below, wx);
        const __m256i a = _mm256_madd_epi16(_mm256_or_si256(top, _mm256_slli_epi32(bottom, 16)), wy);
        const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(a, half), 2 * kFractionBits);
        // Bytes 0-3 of each 128-bit half: the half's four pixels.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(v, zero), zero);
        uint64_t eight = uint64_t(uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes))))
            | uint64_t(uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)))) << 32;
        if (keep) {
            const __m128i kept = _mm_cvtsi64_si128(int64_t(kept8));
            eight = uint64_t(_mm_cvtsi128_si64(_mm_andnot_si128(_mm_cmpeq_epi8(kept, _mm_setzero_si128()),
                                                                _mm_cvtsi64_si128(int64_t(eight)))));
        }
        std::memcpy(out + x, &eight, sizeof eight);
    }
    return x;
}

}   // namespace

void TurnBilinear(const cv::Mat& src, const cv::Mat& inv, cv::Size size, cv::Mat& dst, const cv::Mat& only)
{
    CV_Assert(src.type() == CV_8UC1 && inv.rows == 2 && inv.cols == 3 && inv.type() == CV_64F);
    CV_Assert(only.empty() || (only.size() == size && only.type() == CV_8UC1));
    dst.create(size, CV_8UC1);
    const double* m = inv.ptr<double>(0);
    const double* n = inv.ptr<double>(1);
    const double scale = double(1 << kPositionBits);
    // The column steps, made once for every row.
    std::vector<int> dx(size_t(size.width)), dy(size_t(size.width));
    for (int x = 0; x < size.width; ++x) {
        dx[size_t(x)] = nearest(m[0] * x * scale);
        dy[size_t(x)] = nearest(n[0] * x * scale);
    }
    const int shift = kPositionBits - kFractionBits;
    const size_t step = src.step[0];
    // Four pixels at a time: their positions and weights side by side, the
    // four neighbours of each read as two pairs; a group with a neighbour
    // outside the source goes pixel by pixel.
    const __m128i fraction = _mm_set1_epi32(kFraction - 1), full = _mm_set1_epi32(kFraction);
    const __m128i lastX = _mm_set1_epi32(src.cols - 1), lastY = _mm_set1_epi32(src.rows - 1);
    const __m128i none = _mm_set1_epi32(-1), zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (2 * kFractionBits - 1));
    const bool wide = WideKernels();
    for (int y = 0; y < size.height; ++y) {
        const int x0 = nearest((m[1] * y + m[2]) * scale) + kRound;
        const int y0 = nearest((n[1] * y + n[2]) * scale) + kRound;
        const uchar* keep = only.empty() ? nullptr : only.ptr<uchar>(y);
        uchar* out = dst.ptr<uchar>(y);
        const __m128i vx0 = _mm_set1_epi32(x0), vy0 = _mm_set1_epi32(y0);
        int x = wide ? turnEight(src, size.width, x0, y0, dx.data(), dy.data(), keep, out) : 0;
        for (; x + 4 <= size.width; x += 4) {
            uint32_t kept4 = ~0u;
            if (keep) {
                std::memcpy(&kept4, keep + x, sizeof kept4);
                if (!kept4) {
                    std::memset(out + x, 0, 4);
                    continue;
                }
            }
            const __m128i px = _mm_srai_epi32(
                _mm_add_epi32(vx0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&dx[size_t(x)]))), shift);
            const __m128i py = _mm_srai_epi32(
                _mm_add_epi32(vy0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&dy[size_t(x)]))), shift);
            const __m128i sx = _mm_srai_epi32(px, kFractionBits), sy = _mm_srai_epi32(py, kFractionBits);
            const __m128i inside = _mm_and_si128(
                _mm_and_si128(_mm_cmpgt_epi32(sx, none), _mm_cmplt_epi32(sx, lastX)),
                _mm_and_si128(_mm_cmpgt_epi32(sy, none), _mm_cmplt_epi32(sy, lastY)));
            alignas(16) int sxs[4], sys[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(sxs), sx);
            _mm_store_si128(reinterpret_cast<__m128i*>(sys), sy);
            if (_mm_movemask_epi8(inside) != 0xffff) {
                alignas(16) int pxs[4], pys[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(pxs), px);
                _mm_store_si128(reinterpret_cast<__m128i*>(pys), py);
                for (int k = 0; k < 4; ++k)
                    out[x + k] = keep && !keep[x + k] ? 0 : turnedPixel(src, pxs[k], pys[k]);
                continue;
            }
            const uchar* r[4];
            for (int k = 0; k < 4; ++k)
                r[k] = src.data + size_t(sys[k]) * step + size_t(sxs[k]);
            // Per pixel the pairs (s0, s1) above and (s2, s3) below, as 16-bit
            // lanes.
            const __m128i pairs = _mm_set_epi16(
                short(pair(r[3] + step)), short(pair(r[2] + step)), short(pair(r[1] + step)), short(pair(r[0] + step)),
                short(pair(r[3])), short(pair(r[2])), short(pair(r[1])), short(pair(r[0])));
            const __m128i above = _mm_unpacklo_epi8(pairs, zero), below = _mm_unpackhi_epi8(pairs, zero);
            const __m128i fx = _mm_and_si128(px, fraction), fy = _mm_and_si128(py, fraction);
            // (32 - f, f) as a pair of 16-bit weights per pixel.
            const __m128i wx = _mm_or_si128(_mm_sub_epi32(full, fx), _mm_slli_epi32(fx, 16));
            const __m128i wy = _mm_or_si128(_mm_sub_epi32(full, fy), _mm_slli_epi32(fy, 16));
            const __m128i top = _mm_madd_epi16(above, wx), bottom = _mm_madd_epi16(below, wx);
            const __m128i a = _mm_madd_epi16(_mm_or_si128(top, _mm_slli_epi32(bottom, 16)), wy);
            const __m128i v = _mm_srai_epi32(_mm_add_epi32(a, half), 2 * kFractionBits);
            __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, zero), zero);
            if (keep)
                bytes = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_cvtsi32_si128(int(kept4)), zero), bytes);
            const uint32_t four = uint32_t(_mm_cvtsi128_si32(bytes));
            std::memcpy(out + x, &four, sizeof four);
        }
        for (; x < size.width; ++x) {
            if (keep && !keep[x]) {
                out[x] = 0;
                continue;
            }
            out[x] = turnedPixel(src, (x0 + dx[size_t(x)]) >> shift, (y0 + dy[size_t(x)]) >> shift);
        }
    }
}
