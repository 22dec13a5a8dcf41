/*
 * Finds edges along a rotated rectangle. The rectangle is straightened into an upright grey strip,
 * and each column is averaged into a profile. Differences between neighbouring columns are taken
 * as absolute values, small ones floored to zero, and the result optionally smoothed by a moving
 * mean. The profile is thresholded at a percentage of its maximum and scanned for peaks. Each peak
 * column is mapped back onto the rectangle's centre line in image coordinates. Rect2RotateRect and
 * getCornerPoints link upright and rotated rectangles, and the corner order matches straighten's
 * target order. Results and intermediates are left in the parameter struct.
 */
#include "edgepoint.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// cos and sin of an angle in degrees, in single precision.
void cosSin(float angle, float& c, float& s)
{
    const float a = angle * static_cast<float>(CV_PI) / 180.0f;
    c = std::cos(a);
    s = std::sin(a);
}

enum class ScanState { Start,
                       Below,
                       Rising };

}   // namespace

std::unique_ptr<RotateRectROI> Rect2RotateRect(cv::Rect r, int vertical)
{
    auto roi = std::make_unique<RotateRectROI>();
    // The centre uses integer division: Rect(10,20,7,5) gives (13,22).
    roi->cx = r.x + r.width / 2;
    roi->cy = r.y + r.height / 2;
    if (vertical == 0) {
        roi->angle = 0;
        roi->width = static_cast<float>(r.width);
        roi->height = static_cast<float>(r.height);
    } else {
        // A vertical rectangle is turned 90 degrees with width and height swapped, so the strip
        // runs along the original height.
        roi->angle = 90;
        roi->width = static_cast<float>(r.height);
        roi->height = static_cast<float>(r.width);
    }
    return roi;
}

void getCornerPoints(const RotateRectROI* rect, std::vector<cv::Point2f>& corners)
{
    corners.resize(4);
    // A null rectangle gives four zero points.
    if (!rect) {
        std::fill(corners.begin(), corners.end(), cv::Point2f());
        return;
    }
    const float hw = rect->width * 0.5f;
    const float hh = rect->height * 0.5f;
    float c, s;
    cosSin(rect->angle, c, s);
    // The corners run left-top, right-top, right-bottom, left-bottom before rotation. At angle 0,
    // with size 4x2 and centre (10,10), they become (8,9), (12,9), (12,11) and (8,11).
    const float local[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (int k = 0; k < 4; ++k) {
        const float u = local[k][0], v = local[k][1];
        corners[static_cast<size_t>(k)] = cv::Point2f(static_cast<float>(u * c - v * s + rect->cx),
                                                      static_cast<float>(u * s + v * c + rect->cy));
    }
}

namespace {

// 1. The rectangle straightened into an upright 8-bit strip.
void straighten(const cv::Mat& img, const RotateRectROI& rect, cv::Mat& strip)
{
    std::vector<cv::Point2f> corners;
    getCornerPoints(&rect, corners);
    const float w = rect.width, h = rect.height;
    // The target uses the same order, so the map sends the rectangle onto the strip.
    const std::vector<cv::Point2f> target{{0, 0}, {w, 0}, {w, h}, {0, h}};
    const cv::Mat m = cv::getPerspectiveTransform(corners, target);
    // Strip size is truncated to whole pixels, and parts outside the image read as 0.
    cv::warpPerspective(img, strip, m, cv::Size(static_cast<int>(w), static_cast<int>(h)), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar::all(0));
    if (strip.channels() == 3)
        cv::cvtColor(strip, strip, cv::COLOR_RGB2GRAY);
    else if (strip.channels() == 4)
        cv::cvtColor(strip, strip, cv::COLOR_RGBA2GRAY);
    // Other depths are converted without scaling.
    if (strip.depth() != CV_8U)
        strip.convertTo(strip, CV_8U);
}

// 2. Column means.
std::vector<float> columnMeans(const cv::Mat& strip)
{
    const int n = strip.cols;
    const int rows = strip.rows;
    std::vector<float> profile(static_cast<size_t>(n), 0.0f);
    for (int r = 0; r < rows; ++r) {
        const uchar* row = strip.ptr<uchar>(r);
        for (int j = 0; j < n; ++j)
            profile[static_cast<size_t>(j)] += row[j];
    }
    for (float& v : profile)
        v /= static_cast<float>(rows);
    return profile;
}

// 3. Gradient, floor, moving average.
std::vector<float> gradientOf(const std::vector<float>& profile, int minGradient, int sw)
{
    const int n = static_cast<int>(profile.size());
    std::vector<float> g(static_cast<size_t>(n), 0.0f);
    // g[0] stays 0 because column 0 has no left neighbour.
    for (int k = 1; k < n; ++k)
        g[static_cast<size_t>(k)] = std::fabs(profile[static_cast<size_t>(k)] - profile[static_cast<size_t>(k - 1)]);
    for (float& v : g)
        if (v < static_cast<float>(minGradient))
            v = 0.0f;
    if (sw > 1) {
        // The window spans sw columns around k: for sw = 5, k-2..k+2; for sw = 4, k-2..k+1. Near
        // the ends the window is cut, and the mean is taken over fewer columns.
        const int half = sw - sw / 2 - 1;
        // Prefix sums give each window's sum in constant time.
        std::vector<float> sum(static_cast<size_t>(n) + 1, 0.0f);
        for (int k = 0; k < n; ++k)
            sum[static_cast<size_t>(k) + 1] = sum[static_cast<size_t>(k)] + g[static_cast<size_t>(k)];
        for (int mIdx = 0; mIdx < n; ++mIdx) {
            const int hi = std::min(mIdx + half, n - 1);
            const int lo = std::max(mIdx + half - sw + 1, 0);
            g[static_cast<size_t>(mIdx)] =
                (sum[static_cast<size_t>(hi) + 1] - sum[static_cast<size_t>(lo)]) / static_cast<float>(hi - lo + 1);
        }
    }
    return g;
}

// 5. Peak scan over the gradient above t: keeps the first peak, the most
// recent one and a peak at the last column.
std::vector<double> scanPeaks(const std::vector<float>& g, float t)
{
    const int n = static_cast<int>(g.size());
    ScanState state = ScanState::Start;
    std::vector<int> cand;
    std::vector<double> peaks;
    // The middle of a plateau: candidates 4,5,6 give 5.0, and 4,5 give 4.5.
    auto middle = [&]() { return (cand.front() + cand.back()) * 0.5; };
    for (int k = 0; k < n; ++k) {
        const float v = g[static_cast<size_t>(k)];
        if (v <= t) {
            state = ScanState::Below;
            continue;
        }
        // A value above the threshold at the last column always ends the scan as a peak, without
        // replacing any earlier one.
        if (k == n - 1) {
            cand.push_back(k);
            peaks.push_back(middle());
            break;
        }
        const float next = g[static_cast<size_t>(k) + 1];
        if (v < next) {
            cand.clear();
            state = ScanState::Rising;
        } else if (v == next) {
            if (state == ScanState::Below || state == ScanState::Rising) {
                cand.push_back(k);
                state = ScanState::Rising;
            }
        } else if (state == ScanState::Rising) {
            cand.push_back(k);
            // With two peaks already stored, the latest is replaced. Peaks at 3, 10 and 17 leave 3
            // and 17.
            if (peaks.size() >= 2)
                peaks.pop_back();
            peaks.push_back(middle());
            cand.clear();
            state = ScanState::Start;
        }
    }
    return peaks;
}

}   // namespace

bool clcEdgePoint(cv::Mat& img, _EdgePointDetParam& p)
{
    // Outputs are reset first, so a failed call leaves no stale points.
    p.found = false;
    p.maxGradient = 0;
    p.edgePoints.clear();
    p.gradient.clear();
    const RotateRectROI* rect = p.rect;
    // The negated comparisons also reject NaN sizes.
    if (!rect || img.empty() || !(rect->width >= 1) || !(rect->height >= 1))
        return false;

    straighten(img, *rect, p.stripImage);
    const int n = p.stripImage.cols;
    if (n < 1 || p.stripImage.rows < 1)
        return false;
    const std::vector<float> g = gradientOf(columnMeans(p.stripImage), p.minGradient, p.smoothWidth);
    p.gradient.assign(g.begin(), g.end());

    // 4. Threshold.
    float maxG = 0.0f;
    for (float v : g)
        maxG = std::max(maxG, v);
    p.maxGradient = maxG > 0 ? maxG : 0.0;
    // Dividing by 100.5 instead of 100 keeps the maximum itself above the threshold at peakPercent
    // 100. A maximum of 40 at 50 percent gives t of about 19.9.
    const float t = static_cast<float>(p.peakPercent * p.maxGradient / 100.5);

    const std::vector<double> peaks = scanPeaks(g, t);
    // A flat profile gives a threshold of 0 with no value above it, so nothing is found.
    if (peaks.empty())
        return false;

    // 6. Onto the rectangle's centre line.
    float c, s;
    cosSin(rect->angle, c, s);
    for (double u : peaks) {
        // Column positions are measured from the strip's centre. With n = 100, a peak at 30 lies
        // 20 pixels from the centre, towards the rectangle's start along its angle.
        const double along = u - n * 0.5;
        p.edgePoints.emplace_back(rect->cx + along * c, rect->cy + along * s);
    }
    p.found = true;
    return true;
}

float DistP2P(cv::Point2d a, cv::Point2d b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}
