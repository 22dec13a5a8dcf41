#pragma once
// Occluded frames of many kinds for positioning, shared by the accuracy test
// and the positioning benchmark: pictures of several kinds (fine texture,
// large smooth bright areas, brushed metal with reflections, hard-edged high
// contrast; or photographs read from disk), and things lying over 12-20 % of
// the 200 x 200 model drawn at random places, sizes, greys and shapes: a flat
// shape, the picture's own texture moved and turned, other texture, a
// specular highlight clipped at 255, a dark glove with soft edges, thin bars,
// several small blobs.  Frames sharp, or blurred, relit and noisy; the
// highlight saturates the sensor, so it stays 255 after the gain.  The
// geometry (model, search window, poses) is rotationscenes'.
#include "rotationscenes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace occluderscenes {

namespace rs = rotationscenes;

// Generated picture kinds.
enum class Picture { Textured,
                     SmoothBright,
                     Metallic,
                     HighContrast };

inline const char* pictureName(Picture p)
{
    switch (p) {
    case Picture::Textured: return "textured";
    case Picture::SmoothBright: return "smooth bright";
    case Picture::Metallic: return "metallic";
    case Picture::HighContrast: return "high contrast";
    }
    return "?";
}

inline std::vector<Picture> pictures()
{
    return {Picture::Textured, Picture::SmoothBright, Picture::Metallic, Picture::HighContrast};
}

namespace detail {

// Gaussian noise blurred by sigma, scaled to unit standard deviation.
inline cv::Mat smoothNoise(cv::RNG& rng, cv::Size size, double sx, double sy)
{
    cv::Mat n(size, CV_32F);
    rng.fill(n, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(n, n, cv::Size(0, 0), sx, sy);
    cv::Scalar mean, sd;
    cv::meanStdDev(n, mean, sd);
    return (n - mean[0]) * (1.0 / std::max(sd[0], 1e-9));
}

inline cv::Mat toBytes(const cv::Mat& f)
{
    cv::Mat out;
    f.convertTo(out, CV_8U);
    return out;
}

}   // namespace detail

// A picture of the given kind, rs::kW x rs::kH, 8-bit gray.
inline cv::Mat picture(Picture kind, uint64_t seed = 11)
{
    const cv::Size size(rs::kW, rs::kH);
    cv::RNG rng(seed);
    switch (kind) {
    case Picture::Textured: return rs::photoLike(rs::kW, rs::kH, seed);
    case Picture::SmoothBright: {
        // Wide bright smooth fields (a white housing under diffuse light),
        // a few soft-edged shapes and thin dark seams; fine texture faint.
        cv::Mat f = 190.0 + 22.0 * detail::smoothNoise(rng, size, 60, 60);
        for (int k = 0; k < 7; ++k) {
            cv::Mat shape(size, CV_32F, cv::Scalar(0));
            const cv::Point c(rng.uniform(0, rs::kW), rng.uniform(0, rs::kH));
            cv::ellipse(shape, c, cv::Size(rng.uniform(30, 110), rng.uniform(20, 80)), rng.uniform(0, 180), 0, 360,
                        cv::Scalar(1), cv::FILLED, cv::LINE_AA);
            cv::GaussianBlur(shape, shape, cv::Size(0, 0), rng.uniform(2.0, 8.0));
            f += shape * rng.uniform(-70.0, 45.0);
        }
        for (int k = 0; k < 9; ++k) {
            const cv::Point a(rng.uniform(0, rs::kW), rng.uniform(0, rs::kH));
            const cv::Point b(rng.uniform(0, rs::kW), rng.uniform(0, rs::kH));
            cv::line(f, a, b, cv::Scalar(rng.uniform(60, 150)), rng.uniform(1, 3), cv::LINE_AA);
        }
        f += 1.5 * detail::smoothNoise(rng, size, 0.7, 0.7);
        return detail::toBytes(f);
    }
    case Picture::Metallic: {
        // Brushed metal: streaks along one direction, broad reflections
        // that reach saturation, machined holes with bright rims.
        cv::Mat f = 105.0 + 14.0 * detail::smoothNoise(rng, size, 14, 0.8)
            + 25.0 * detail::smoothNoise(rng, size, 50, 50);
        for (int k = 0; k < 4; ++k) {
            const double theta = rng.uniform(0.0, CV_PI);
            const double off = rng.uniform(0.0, double(rs::kW));
            const double width = rng.uniform(8.0, 30.0);
            const double peak = rng.uniform(40.0, 100.0);
            for (int y = 0; y < rs::kH; ++y) {
                float* p = f.ptr<float>(y);
                for (int x = 0; x < rs::kW; ++x) {
                    const double d = x * std::cos(theta) + y * std::sin(theta) - off;
                    p[x] += float(peak * std::exp(-0.5 * d * d / (width * width)));
                }
            }
        }
        for (int k = 0; k < 14; ++k) {
            const cv::Point c(rng.uniform(0, rs::kW), rng.uniform(0, rs::kH));
            const int r = rng.uniform(5, 22);
            cv::circle(f, c, r + 3, cv::Scalar(rng.uniform(200, 255)), cv::FILLED, cv::LINE_AA);
            cv::circle(f, c, r, cv::Scalar(rng.uniform(15, 60)), cv::FILLED, cv::LINE_AA);
        }
        f += 2.0 * detail::smoothNoise(rng, size, 0.6, 0.6);
        return detail::toBytes(f);
    }
    case Picture::HighContrast: {
        // Hard-edged dark and bright shapes on grey (windows of a facade,
        // printed marks).
        cv::Mat f(size, CV_32F, cv::Scalar(128));
        for (int k = 0; k < 60; ++k) {
            const cv::Rect r(rng.uniform(-20, rs::kW), rng.uniform(-20, rs::kH), rng.uniform(8, 70),
                             rng.uniform(8, 70));
            cv::rectangle(f, r, cv::Scalar(rng.uniform(0, 2) ? rng.uniform(0, 40) : rng.uniform(215, 256)),
                          cv::FILLED);
        }
        for (int k = 0; k < 15; ++k) {
            const cv::Point c(rng.uniform(0, rs::kW), rng.uniform(0, rs::kH));
            cv::circle(f, c, rng.uniform(5, 30), cv::Scalar(rng.uniform(0, 2) ? 10 : 245), cv::FILLED, cv::LINE_AA);
        }
        f += 1.5 * detail::smoothNoise(rng, size, 0.7, 0.7);
        return detail::toBytes(f);
    }
    }
    return {};
}

// A photograph as a picture of the scenes' size: gray, scaled to cover
// rs::kW x rs::kH and cut at its centre.  Empty when it cannot be read.
inline cv::Mat photograph(const cv::Mat& colourOrGray)
{
    if (colourOrGray.empty())
        return {};
    cv::Mat g;
    if (colourOrGray.channels() == 3)
        cv::cvtColor(colourOrGray, g, cv::COLOR_BGR2GRAY);
    else
        g = colourOrGray;
    const double s = std::max(double(rs::kW) / g.cols, double(rs::kH) / g.rows);
    cv::Mat r;
    cv::resize(g, r, cv::Size(int(std::ceil(g.cols * s)), int(std::ceil(g.rows * s))), 0, 0, cv::INTER_AREA);
    return r(cv::Rect((r.cols - rs::kW) / 2, (r.rows - rs::kH) / 2, rs::kW, rs::kH)).clone();
}

// What lies over the model.
enum class Occluder { Flat,
                      OwnTexture,
                      OtherTexture,
                      Specular,
                      Glove,
                      Bars,
                      Blobs };

inline const char* occluderName(Occluder o)
{
    switch (o) {
    case Occluder::Flat: return "flat";
    case Occluder::OwnTexture: return "own texture";
    case Occluder::OtherTexture: return "other texture";
    case Occluder::Specular: return "specular";
    case Occluder::Glove: return "glove";
    case Occluder::Bars: return "bars";
    case Occluder::Blobs: return "blobs";
    }
    return "?";
}

inline std::vector<Occluder> occluders()
{
    return {Occluder::Flat, Occluder::OwnTexture, Occluder::OtherTexture, Occluder::Specular,
            Occluder::Glove, Occluder::Bars, Occluder::Blobs};
}

namespace detail {

// A random filled shape of about `area` pixels (an ellipse, a rectangle at
// an angle or a random polygon) centred at c, drawn into mask with value v.
inline void shape(cv::Mat& mask, cv::Point2d c, double area, cv::RNG& rng, double v = 1.0)
{
    const int kind = rng.uniform(0, 3);
    const double ratio = rng.uniform(0.35, 1.0);
    const double angle = rng.uniform(0.0, 180.0);
    if (kind == 0) {
        const double b = std::sqrt(area / (CV_PI * ratio));
        cv::ellipse(mask, cv::RotatedRect(cv::Point2f(c), cv::Size2f(float(2 * b * ratio), float(2 * b)), float(angle)),
                    cv::Scalar(v), cv::FILLED, cv::LINE_AA);
        return;
    }
    std::vector<cv::Point2f> pts;
    if (kind == 1) {
        cv::Point2f corners[4];
        const double h = std::sqrt(area / ratio);
        cv::RotatedRect(cv::Point2f(c), cv::Size2f(float(h * ratio), float(h)), float(angle)).points(corners);
        pts.assign(corners, corners + 4);
    } else {
        // A star-shaped polygon of 5-9 vertices, scaled to the area.
        const int n = rng.uniform(5, 10);
        std::vector<double> radius(static_cast<size_t>(n));
        double a2 = 0;
        for (int k = 0; k < n; ++k)
            radius[size_t(k)] = rng.uniform(0.5, 1.0);
        for (int k = 0; k < n; ++k)
            a2 += 0.5 * radius[size_t(k)] * radius[size_t((k + 1) % n)] * std::sin(2 * CV_PI / n);
        const double s = std::sqrt(area / a2);
        for (int k = 0; k < n; ++k) {
            const double t = 2 * CV_PI * k / n + angle * CV_PI / 180;
            pts.emplace_back(float(c.x + s * radius[size_t(k)] * std::cos(t)),
                             float(c.y + s * radius[size_t(k)] * std::sin(t)));
        }
    }
    std::vector<cv::Point> ipts;
    for (const cv::Point2f& p : pts)
        ipts.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
    cv::fillConvexPoly(mask, ipts, cv::Scalar(v), cv::LINE_AA);
    if (kind == 2) {
        // Star-shaped, not always convex: fill the real outline.
        std::vector<std::vector<cv::Point>> poly{ipts};
        cv::fillPoly(mask, poly, cv::Scalar(v), cv::LINE_AA);
    }
}

// A point at which a shape of about `area` pixels lies within r (its
// centre at least the shape's half-size from r's edges when r allows it).
inline cv::Point2d placeIn(const cv::Rect& r, double area, cv::RNG& rng)
{
    const double half = std::min(0.5 * std::sqrt(area) * 1.1, 0.5 * std::min(r.width, r.height) - 1);
    return {rng.uniform(r.x + half, r.x + r.width - half), rng.uniform(r.y + half, r.y + r.height - half)};
}

}   // namespace detail

// Paints an occluder of `kind` over the float frame f (grey levels, may
// exceed 255 before the sensor clips) within `model` (the moved model's
// frame rectangle), covering `fraction` of the model's area.  ref: the
// picture (for its own texture).
inline void occlude(cv::Mat& f, const cv::Rect& model, Occluder kind, double fraction, const cv::Mat& ref,
                    cv::RNG& rng)
{
    const double area = fraction * model.area();
    cv::Mat alpha(f.size(), CV_32F, cv::Scalar(0));
    cv::Mat content(f.size(), CV_32F, cv::Scalar(0));
    switch (kind) {
    case Occluder::Flat:
        detail::shape(alpha, detail::placeIn(model, area, rng), area, rng);
        content.setTo(rng.uniform(0, 256));
        break;
    case Occluder::OwnTexture: {
        // The picture itself, from elsewhere in the model, moved and turned.
        const cv::Point2d at = detail::placeIn(model, area, rng);
        detail::shape(alpha, at, area, rng);
        const cv::Point2d from = detail::placeIn(model, area, rng);
        cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(from), rng.uniform(-180.0, 180.0), 1.0);
        m.at<double>(0, 2) += at.x - from.x;
        m.at<double>(1, 2) += at.y - from.y;
        cv::Mat refF;
        ref.convertTo(refF, CV_32F);
        cv::warpAffine(refF, content, m, f.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        break;
    }
    case Occluder::OtherTexture: {
        const double sigma = rng.uniform(0.8, 4.0);
        content = double(rng.uniform(60, 200)) + rng.uniform(20.0, 60.0) * detail::smoothNoise(rng, f.size(), sigma, sigma);
        detail::shape(alpha, detail::placeIn(model, area, rng), area, rng);
        break;
    }
    case Occluder::Specular: {
        // A highlight: a soft elongated spot whose core is clipped by the
        // sensor (a radiance far beyond white); its soft rim covers the
        // rest of the area.
        const cv::Point2d c = detail::placeIn(model, area, rng);
        const double ratio = rng.uniform(0.3, 1.0);
        const double b = std::sqrt(area / (CV_PI * ratio));
        cv::Mat spot(f.size(), CV_32F, cv::Scalar(0));
        cv::ellipse(spot, cv::RotatedRect(cv::Point2f(c), cv::Size2f(float(1.4 * b * ratio), float(1.4 * b)), float(rng.uniform(0.0, 180.0))),
                    cv::Scalar(1), cv::FILLED, cv::LINE_AA);
        cv::GaussianBlur(spot, spot, cv::Size(0, 0), 0.25 * b * ratio + 1);
        content = spot * rng.uniform(500.0, 1200.0);
        f += content;
        return;
    }
    case Occluder::Glove: {
        // A palm and a few fingers, dark, edges softened.
        const cv::Point2d palm = detail::placeIn(model, area, rng);
        const double r = std::sqrt(0.6 * area / CV_PI);
        const double towards = rng.uniform(0.0, 2 * CV_PI);
        cv::ellipse(alpha, cv::Point(palm), cv::Size(int(r * 1.1), int(r * 0.9)), towards * 180 / CV_PI, 0, 360,
                    cv::Scalar(1), cv::FILLED, cv::LINE_AA);
        const int fingers = rng.uniform(2, 5);
        for (int k = 0; k < fingers; ++k) {
            const double t = towards + (k - (fingers - 1) / 2.0) * 0.35;
            const double len = r * rng.uniform(1.2, 1.8);
            const cv::Point2d tip = palm + cv::Point2d(std::cos(t), std::sin(t)) * len;
            cv::line(alpha, cv::Point(palm), cv::Point(tip), cv::Scalar(1), int(std::max(4.0, 0.45 * r)),
                     cv::LINE_AA);
        }
        cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), rng.uniform(2.0, 5.0));
        content = double(rng.uniform(12, 60)) + 3.0 * detail::smoothNoise(rng, f.size(), 3, 3);
        break;
    }
    case Occluder::Bars: {
        // Two to four thin bars right across the model (a guard, cables).
        const int n = rng.uniform(2, 5);
        const double width = std::clamp(area / (n * 1.1 * model.width), 3.0, 20.0);
        for (int k = 0; k < n; ++k) {
            const double t = rng.uniform(0.0, CV_PI);
            const cv::Point2d c = detail::placeIn(model, width * width, rng);
            const cv::Point2d d(std::cos(t) * 400, std::sin(t) * 400);
            cv::Mat bar(f.size(), CV_32F, cv::Scalar(0));
            cv::line(bar, cv::Point(c - d), cv::Point(c + d), cv::Scalar(1), int(std::lround(width)), cv::LINE_AA);
            const float grey = float(rng.uniform(0, 256));
            content.setTo(grey, bar > 0);
            cv::max(alpha, bar, alpha);
        }
        break;
    }
    case Occluder::Blobs: {
        const int n = rng.uniform(3, 8);
        for (int k = 0; k < n; ++k) {
            cv::Mat blob(f.size(), CV_32F, cv::Scalar(0));
            detail::shape(blob, detail::placeIn(model, area / n, rng), area / n, rng);
            content.setTo(float(rng.uniform(0, 256)), blob > 0);
            cv::max(alpha, blob, alpha);
        }
        break;
    }
    }
    cv::Mat inv = 1.0 - alpha;
    f = f.mul(inv) + content.mul(alpha);
}

struct Degradation {
    bool on = false;   // blur 0.8-1.5, gain 0.75-0.9 or 1.1-1.3, noise 2.5-4
};

struct Frame {
    cv::Mat search;   // the search window of the frame
    rs::Pose pose;
};

// A set: `count` frames of the eight poses (scaled to angleRange) in turn,
// each with a fresh occluder (none for a clean set) drawn from the seed.
inline std::vector<Frame> frames(const cv::Mat& ref, int angleRange, bool withOccluder, Occluder kind, bool degraded,
                                 int count, uint64_t seed)
{
    std::vector<Frame> out;
    const std::vector<rs::Pose> ps = rs::posesWithin(angleRange);
    cv::RNG rng(seed * 7927 + uint64_t(kind) * 131 + uint64_t(angleRange) * 17 + (degraded ? 3 : 0));
    cv::Mat refF;
    ref.convertTo(refF, CV_32F);
    const cv::Point2f centre(float(rs::refPoint().x), float(rs::refPoint().y));
    for (int i = 0; i < count; ++i) {
        const rs::Pose& p = ps[size_t(i) % ps.size()];
        cv::Mat m = cv::getRotationMatrix2D(centre, p.angle, 1.0);
        m.at<double>(0, 2) += p.dx;
        m.at<double>(1, 2) += p.dy;
        cv::Mat f;
        cv::warpAffine(refF, f, m, refF.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        if (withOccluder)
            occlude(f, rs::kModel + cv::Point(p.dx, p.dy), kind, rng.uniform(0.12, 0.20), ref, rng);
        if (degraded) {
            cv::GaussianBlur(f, f, cv::Size(0, 0), rng.uniform(0.8, 1.5));
            f *= rng.uniform(0, 2) ? rng.uniform(0.75, 0.9) : rng.uniform(1.1, 1.3);
            cv::Mat n(f.size(), CV_32F);
            rng.fill(n, cv::RNG::NORMAL, 0, rng.uniform(2.5, 4.0));
            f += n;
        }
        cv::Mat bytes;
        f.convertTo(bytes, CV_8U);   // the sensor clips
        out.push_back({bytes(rs::searchRect()).clone(), p});
    }
    return out;
}

// Verdict on one search: right (within 2 px and 1 degree), not found, wrong
// (a pose reported as found further off) or grossly wrong (more than 10 px
// or 3 degrees off).
enum class Outcome { Right,
                     NotFound,
                     Wrong,
                     Gross };

inline const char* outcomeName(Outcome o)
{
    switch (o) {
    case Outcome::Right: return "right";
    case Outcome::NotFound: return "not found";
    case Outcome::Wrong: return "wrong";
    case Outcome::Gross: return "gross";
    }
    return "?";
}

inline Outcome judge(bool found, int x, int y, double angle, const rs::Pose& p)
{
    if (!found)
        return Outcome::NotFound;
    const cv::Rect sr = rs::searchRect();
    const cv::Point want = rs::expectedShift(p);
    const int off = std::max(std::abs(x - sr.x - want.x), std::abs(y - sr.y - want.y));
    const double turn = std::abs(angle - p.angle);
    if (off > 10 || turn > 3.0)
        return Outcome::Gross;
    return off > 2 || turn > 1.0 ? Outcome::Wrong : Outcome::Right;
}

}   // namespace occluderscenes
