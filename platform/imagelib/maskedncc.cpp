// MaskedNcc's measures (the whole window, its tiles, the chosen tiles) from
// the pixel sums of maskednccsums.cpp and maskednccavx2.cpp.
#include "maskedncc.h"

#include "maskednccsums.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using nccsums::Pixels;
using nccsums::rowsUnder;
using nccsums::TileSums6;

void MaskedNcc::setRows(const cv::Mat& pattern, const cv::Mat& mask, int rowStep, int windowRows)
{
    // The last pattern row is compared (rows - 1) * rowStep rows into the window, which must lie
    // inside it: a 10-row pattern at step 3 reaches row 27, so windowRows must be at least 28.
    CV_Assert(pattern.type() == CV_8UC1 && rowStep >= 1 && (pattern.rows - 1) * rowStep < std::max(windowRows, 1));
    rowStep_ = rowStep;
    windowRows_ = windowRows;
    // No mask, or one with every pixel nonzero, counts as the whole pattern: mask_ is then
    // released and the sums read no mask.
    full_ = mask.empty() || cv::countNonZero(mask) == mask.rows * mask.cols;
    // A partial mask has to match the pattern pixel for pixel, in 8 bits.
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
    // Row sums are kept in 32 bits and folded into these 64-bit totals after each row.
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
            // The XOR is nonzero only where a mask byte is neither 0 nor 255: 1 against 255 gives
            // 254, while 0 against 0 and 255 against 255 give 0.
            vOther = _mm_or_si128(vOther, _mm_xor_si128(given, inside));
            // The pattern is zeroed outside the mask, so those pixels add nothing to sT and sTT
            // here, or to any product with the image later.
            const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)), inside);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t + x), v);
            if (k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(k + x), inside);
            // inside & 1 is 1 per inside pixel, and psadbw against zero adds eight bytes into each
            // 64-bit half, so vn counts the inside pixels.
            vn = _mm_add_epi64(vn, _mm_sad_epu8(_mm_and_si128(inside, one), zero));
            vT = _mm_add_epi64(vT, _mm_sad_epu8(v, zero));
            const __m128i lo = _mm_unpacklo_epi8(v, zero);
            const __m128i hi = _mm_unpackhi_epi8(v, zero);
            // Widened to 16 bits, pmaddwd of a vector with itself adds the squares in pairs into
            // 32-bit lanes.
            vTT = _mm_add_epi32(vTT, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        }
        n += nccsums::lanes64(vn);
        sT += nccsums::lanes64(vT);
        sTT += nccsums::lanes32(vTT);
        // The compare sets all 16 movemask bits only when every byte of vOther is zero; any other
        // value means some mask byte was not 0 or 255.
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
    // Population variance E[T^2] - E[T]^2: pixels 10 and 20 give 500 / 2 - 15^2 = 25, so 5; a
    // value rounded below zero returns 0.
    const double var = sTT_ / n_ - (sT_ / n_) * (sT_ / n_);
    return var > 0 ? std::sqrt(var) : 0;
}

// The image sums under the mask depend only on the place, not on the pattern's values, so they can
// be made once and passed to at; they are left as constructed when no pixel is inside.
MaskedNcc::WindowSums MaskedNcc::sumsAt(const cv::Mat& image, int x, int y) const
{
    WindowSums s;
    if (n_ > 0)
        nccsums::maskedSums(Pixels(image, cv::Rect(x, y, pattern_.cols, windowRows_)), mask_, pattern_.rows, rowStep_, s.sI, s.sII);
    return s;
}

MaskedNcc::Window MaskedNcc::at(const cv::Mat& image, int x, int y, const WindowSums& sums) const
{
    if (n_ <= 0)
        return {};
    const Pixels roi(image, cv::Rect(x, y, pattern_.cols, windowRows_));
    // The product sum needs no mask because pattern_ is already zero outside it; sums must come
    // from sumsAt at the same x and y.
    return combined(double(sums.sI), double(sums.sII), double(nccsums::productSum(roi, pattern_, rowStep_)));
}

MaskedNcc::Window MaskedNcc::at(const cv::Mat& image, int x, int y) const
{
    if (n_ <= 0)
        return {};
    const Pixels roi(image, cv::Rect(x, y, pattern_.cols, windowRows_));
    int64_t isI, isII, isTI;
    nccsums::windowSums(roi, pattern_, mask_, rowStep_, isI, isII, isTI);
    return combined(double(isI), double(isII), double(isTI));
}

MaskedNcc::Window MaskedNcc::combined(double sI, double sII, double sTI) const
{
    Window w;
    // varT and varI are n times the variances. For pattern 10, 20 against image 30, 50: varT = 50,
    // varI = 200, the covariance term is 1300 - 1200 = 100, and ncc = 100 / 100 = 1.
    const double varT = sTT_ - sT_ * sT_ / n_;
    const double varI = sII - sI * sI / n_;
    w.mean = sI / n_;
    w.stddev = varI > 0 ? std::sqrt(varI / n_) : 0;
    // A flat pattern or window leaves ncc as Window gives it, rather than dividing by about zero.
    if (varT <= 1e-9 || varI <= 1e-9)
        return w;
    w.ncc = (sTI - sT_ * sI / n_) / std::sqrt(varT * varI);
    return w;
}

cv::Rect MaskedNcc::tileRect(int grid, int tx, int ty) const
{
    // Integer proportional bounds cover the pattern without gap or overlap: 10 columns in 3 give
    // bounds 0, 3, 6, 10 and widths 3, 3, 4; a grid larger than a side yields empty tiles.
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
        // Rows are rounded up: a 10-row tile read every 3rd row keeps rows 0, 3, 6 and 9, which is
        // (10 + 2) / 3 = 4.
        p.rows = (p.rows + rowEvery - 1) / rowEvery;
        return p;
    };
    for (int ty = 0; ty < grid; ++ty) {
        for (int tx = 0; tx < grid; ++tx) {
            const cv::Rect tr = tileRect(grid, tx, ty);
            if (tr.empty())
                continue;
            // The window rows under the tile advance rowStep_ * rowEvery at a time, matching the
            // thinned pattern and mask rows.
            const TileSums6 sums = nccsums::tileSums(rowsUnder(roi, tr, rowStep_), rowStep_ * rowEvery,
                                                     everyRow(Pixels(pattern_, tr)),
                                                     full_ ? Pixels() : everyRow(Pixels(mask_, tr)), saturatedUnknown);
            const int64_t n = sums.n, sT = sums.sT, sTT = sums.sTT, sI = sums.sI, sII = sums.sII, sTI = sums.sTI;
            // Tiles counting fewer than 16 pixels are dropped from the result.
            if (n < 16)
                continue;
            const double dn = double(n);
            const double varT = double(sTT) - double(sT) * double(sT) / dn;
            const double varI = double(sII) - double(sI) * double(sI) / dn;
            // A tile flat in the pattern says nothing about the place.
            if (varT <= 4.0 * dn)
                continue;
            // A tile that is flat in the image still counts and scores 0; its index ty * grid + tx
            // is its place in agreeingTiles' flags.
            out.push_back({ty * grid + tx,
                           varI > 1e-9 ? (double(sTI) - double(sT) * double(sI) / dn) / std::sqrt(varT * varI) : 0.0});
        }
    }
    return out;
}

double MaskedNcc::knownAt(const cv::Mat& image, int x, int y) const
{
    // The whole window is scored as one tile with saturatedUnknown set; the result is -1 when that
    // tile is dropped for too few pixels or a flat pattern.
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
    // The median by nth_element; for an even count it is the upper middle, so four scores give the
    // third smallest.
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
    // Negative scores count as 0, so 0.8 and -0.4 average to 0.4.
    for (const Tile& t : all)
        sum += std::max(0.0, t.ncc);
    return sum / double(all.size());
}

std::vector<uchar> MaskedNcc::agreeingTiles(const cv::Mat& image, int x, int y, int grid, double least, int* count,
                                            int* textured, bool saturatedUnknown) const
{
    // One flag per tile index; tiles that tiles() drops stay 0, and a grid below 1 gives an empty
    // vector.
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
    // textured counts every tile that passed the size and flatness tests, whether chosen or not.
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
            // Unlike tiles(), every tile is kept here, empty or flat, so k matches ty * grid + tx
            // in rects and in each sum.
            const size_t k = size_t(ty * grid + tx);
            const cv::Rect tr = tileRect(grid, tx, ty);
            s.rects[k] = tr;
            // The pattern's own sums by the window's pass over it.
            const TileSums6 sums =
                nccsums::tileSums(Pixels(pattern_, tr), 1, Pixels(pattern_, tr), full_ ? Pixels() : Pixels(mask_, tr), false);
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
            // Tiles of one row share y and height, so a run's rect spans from the first tile's
            // left edge to the last one's right: flags 1, 1, 0, 1 give runs [0, 2) and [3, 4).
            span(cv::Rect(a.x, a.y, b.x + b.width - a.x, a.height), size_t(ty * grid + first), size_t(ty * grid + tx));
        }
    }
}

}   // namespace

double MaskedNcc::nccOnTiles(const cv::Mat& image, int x, int y, const TileSums& sums,
                             const std::vector<uchar>& use) const
{
    // sums must be this pattern's tileSums, with use holding one flag per tile; otherwise the
    // result is -1.
    if (n_ <= 0 || sums.grid < 1 || use.size() != sums.rects.size())
        return -1;
    const Pixels roi(image, cv::Rect(x, y, pattern_.cols, windowRows_));
    int64_t sI = 0, sII = 0, sTI = 0;
    // Each run of chosen tiles is summed in one call; the pattern's side comes precomputed from
    // sums, through onTiles.
    tileRuns(sums, use, [&](const cv::Rect& span, size_t, size_t) {
        if (span.empty())
            return;
        const Pixels win = rowsUnder(roi, span, rowStep_);
        const Pixels pat(pattern_, span);
        const Pixels msk = full_ ? Pixels() : Pixels(mask_, span);
        int64_t i1, i2, i3;
        nccsums::windowSums(win, pat, msk, rowStep_, i1, i2, i3);
        sI += i1;
        sII += i2;
        sTI += i3;
    });
    return onTiles(sums, use, double(sI), double(sII), double(sTI));
}

// Image-only sums over the chosen tiles, to pass to the nccOnTiles overload that then computes
// only the products, as sumsAt pairs with at.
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
        nccsums::maskedSums(win, full_ ? Pixels() : Pixels(mask_, span), span.height, rowStep_, i1, i2);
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
        // As in at, pattern_ is zero outside the mask, so the products need no mask.
        if (!span.empty())
            sTI += nccsums::productSum(rowsUnder(roi, span, rowStep_),
                                       Pixels(pattern_, span), rowStep_);
    });
    return onTiles(sums, use, double(window.sI), double(window.sII), double(sTI));
}

double MaskedNcc::onTiles(const TileSums& sums, const std::vector<uchar>& use, double sI, double sII, double sTI)
{
    double n = 0, sT = 0, sTT = 0;
    // Pattern totals over the chosen tiles, adding the per-tile sums by index from first up to
    // end.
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
    // Unlike combined, an empty selection or a flat side returns -1.
    if (varT <= 1e-9 || varI <= 1e-9)
        return -1;
    return (sTI - sT * sI / n) / std::sqrt(varT * varI);
}

cv::Mat NormalisedMask(int w, int h, const cv::Mat& mask)
{
    cv::Mat out;
    // cv::compare writes 255 where the mask is nonzero and 0 elsewhere; an empty mask, or one of
    // another size or type, means the whole cut, all 255.
    if (!mask.empty() && mask.cols == w && mask.rows == h && mask.type() == CV_8UC1)
        cv::compare(mask, 0, out, cv::CMP_NE);
    else
        out = cv::Mat(h, w, CV_8UC1, cv::Scalar(255));
    return out;
}
