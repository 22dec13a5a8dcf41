#include "turnbilinear.h"

#include <cmath>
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
    const int w = src.cols, h = src.rows;
    const int shift = kPositionBits - kFractionBits;
    for (int y = 0; y < size.height; ++y) {
        const int x0 = nearest((m[1] * y + m[2]) * scale) + kRound;
        const int y0 = nearest((n[1] * y + n[2]) * scale) + kRound;
        const uchar* keep = only.empty() ? nullptr : only.ptr<uchar>(y);
        uchar* out = dst.ptr<uchar>(y);
        for (int x = 0; x < size.width; ++x) {
            if (keep && !keep[x]) {
                out[x] = 0;
                continue;
            }
            const int px = (x0 + dx[size_t(x)]) >> shift;
            const int py = (y0 + dy[size_t(x)]) >> shift;
            const int sx = px >> kFractionBits, sy = py >> kFractionBits;
            const int fx = px & (kFraction - 1), fy = py & (kFraction - 1);
            int s0, s1, s2, s3;
            if (unsigned(sx) < unsigned(w - 1) && unsigned(sy) < unsigned(h - 1)) {
                const uchar* r = src.ptr<uchar>(sy) + sx;
                const uchar* r1 = r + src.step[0];
                s0 = r[0];
                s1 = r[1];
                s2 = r1[0];
                s3 = r1[1];
            } else {
                // Neighbours outside the source count as 0.
                const auto at = [&](int yy, int xx) {
                    return unsigned(xx) < unsigned(w) && unsigned(yy) < unsigned(h) ? int(src.ptr<uchar>(yy)[xx]) : 0;
                };
                s0 = at(sy, sx);
                s1 = at(sy, sx + 1);
                s2 = at(sy + 1, sx);
                s3 = at(sy + 1, sx + 1);
            }
            // The four weights (32 - fy)(32 - fx), (32 - fy) fx, fy (32 - fx)
            // and fy fx, in 1/1024, rounded as warpAffine's 1/32768 are.
            const int a = (kFraction - fy) * (s0 * (kFraction - fx) + s1 * fx) + fy * (s2 * (kFraction - fx) + s3 * fx);
            out[x] = static_cast<uchar>((a + (1 << (2 * kFractionBits - 1))) >> (2 * kFractionBits));
        }
    }
}
