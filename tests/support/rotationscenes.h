#pragma once
// Frames for positioning under rotation, shared by the accuracy test and the
// positioning benchmark: a 200 x 200 model on a generated mould, searched
// +-40 pixels with rotation up to 10 degrees, the frame turned and moved
// about the model's centre, optionally with a leftover part lying over 12 %
// of the model and with blur, noise and a gain change.
#include "synth.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace rotationscenes {

constexpr int kW = 640;
constexpr int kH = 512;
constexpr int kAngleRange = 10;
constexpr int kMargin = 40;
// The positioning model, centred on the mould's marker.
const cv::Rect kModel(kW / 2 - 100, kH / 2 - 100, 200, 200);

inline cv::Point refPoint() { return {kModel.x + kModel.width / 2, kModel.y + kModel.height / 2}; }

inline cv::Rect searchRect()
{
    return cv::Rect(kModel.x - kMargin, kModel.y - kMargin, kModel.width + 2 * kMargin, kModel.height + 2 * kMargin)
        & cv::Rect(0, 0, kW, kH);
}

inline cv::Mat reference(uint64_t seed = 5) { return synth::mould(kW, kH, seed); }

struct Pose {
    double angle;   // degrees, cv::getRotationMatrix2D sense
    int dx, dy;     // the model's centre moves by this much
};

// Poses within the search: angles across the range, shifts up to 30 px.
inline std::vector<Pose> poses()
{
    return {{-9.0, 12, -7}, {-5.5, -25, 18}, {-2.2, 6, 30}, {0.0, -14, -9}, {3.4, 28, 4}, {6.1, -8, -22}, {8.7, 19, 15}, {9.6, -30, 2}};
}

// Where a leftover part lies over the model, in model pixels: 80 x 60 pixels
// (12 % of the model) in one of eight places.
inline std::vector<cv::Rect> occluders()
{
    return {{0, 0, 80, 60}, {120, 0, 80, 60}, {0, 140, 80, 60}, {120, 140, 80, 60}, {60, 70, 80, 60}, {0, 70, 60, 80}, {140, 60, 60, 80}, {70, 0, 60, 80}};
}

struct Degradation {
    double blurSigma = 0;
    double noiseSigma = 0;
    double gain = 1.0;
};

// The reference seen in the given pose; with `occluder` (model pixels, empty
// for none) a flat part is painted over the turned model, then the frame is
// degraded.
inline cv::Mat frame(const cv::Mat& ref, const Pose& p, const cv::Rect& occluder = cv::Rect(),
                     const Degradation& deg = Degradation(), uint64_t seed = 7)
{
    const cv::Point2f centre(float(refPoint().x), float(refPoint().y));
    cv::Mat out = synth::transform(ref, p.dx, p.dy, p.angle, centre);
    if (!occluder.empty())
        cv::rectangle(out, occluder + kModel.tl() + cv::Point(p.dx, p.dy), cv::Scalar(175), cv::FILLED);
    if (deg.blurSigma > 0)
        cv::GaussianBlur(out, out, cv::Size(0, 0), deg.blurSigma);
    if (deg.gain != 1.0)
        out = synth::lighting(out, deg.gain);
    if (deg.noiseSigma > 0)
        out = synth::noise(out, deg.noiseSigma, seed);
    return out;
}

// The shift a correct search reports (found point less the search window's
// corner) for a pose: the move undone.
inline cv::Point expectedShift(const Pose& p) { return {-p.dx, -p.dy}; }

// ---------------------------------------------------------------------------
// Occluded sets: one leftover part over 12 % or 20 % of the model, of any
// grey or content, anywhere in the model (its turning core too), on the
// generated mould or on a picture with a photograph's spectrum.

// A picture with the statistics of a photograph: texture of the same
// strength in every octave of scale (a 1/f amplitude spectrum) and a few
// hard-edged objects.
inline cv::Mat photoLike(int w, int h, uint64_t seed = 3)
{
    cv::RNG rng(seed);
    cv::Mat acc(h, w, CV_32F, cv::Scalar(0));
    for (double sigma : {1.0, 2.0, 4.0, 8.0, 16.0, 32.0}) {
        cv::Mat n(h, w, CV_32F);
        rng.fill(n, cv::RNG::NORMAL, 0, 1);
        cv::GaussianBlur(n, n, cv::Size(0, 0), sigma);
        cv::Scalar mean, sd;
        cv::meanStdDev(n, mean, sd);
        acc += n * (1.0 / std::max(sd[0], 1e-6));
    }
    cv::Scalar mean, sd;
    cv::meanStdDev(acc, mean, sd);
    acc = (acc - mean[0]) * (28.0 / sd[0]) + 120.0;
    for (int k = 0; k < 10; ++k) {
        const cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
        const cv::Size axes(rng.uniform(6, 40), rng.uniform(6, 40));
        cv::ellipse(acc, c, axes, rng.uniform(0, 180), 0, 360, cv::Scalar(rng.uniform(20, 235)), cv::FILLED,
                    cv::LINE_AA);
    }
    cv::Mat out;
    acc.convertTo(out, CV_8U);
    return out;
}

enum class Scene { Mould,
                   Photo };
inline cv::Mat reference(Scene s) { return s == Scene::Mould ? reference() : photoLike(kW, kH); }

// What the leftover part shows: flat greys from black to white, a texture of
// its own, or a cut of the reference from elsewhere in the model (the
// picture's own content at the wrong place).
enum class Cover { Black,
                   Dark,
                   Mid,
                   Bright,
                   White,
                   Textured,
                   OwnCut };

inline const char* coverName(Cover c)
{
    switch (c) {
    case Cover::Black: return "black";
    case Cover::Dark: return "dark";
    case Cover::Mid: return "mid";
    case Cover::Bright: return "bright";
    case Cover::White: return "white";
    case Cover::Textured: return "textured";
    case Cover::OwnCut: return "own cut";
    }
    return "?";
}

inline std::vector<Cover> covers()
{
    return {Cover::Black, Cover::Dark, Cover::Mid, Cover::Bright, Cover::White, Cover::Textured, Cover::OwnCut};
}

// Poses for a model searched within +-angleRange degrees: the poses above
// with their angles scaled to the range (none for a shift-only model).
inline std::vector<Pose> posesWithin(int angleRange)
{
    std::vector<Pose> out = poses();
    for (Pose& p : out)
        p.angle = p.angle * angleRange / kAngleRange;
    return out;
}

struct OccludedFrame {
    cv::Mat search;   // the search window of the frame
    Pose pose;
};

struct OcclusionSet {
    Scene scene = Scene::Mould;
    Cover cover = Cover::Mid;
    int percent = 12;   // of the model's area
    int angleRange = 0;
    Degradation deg;
};

// The square part of `percent` % of the model's area, at place k of a set:
// place 0 is the model's centre, the others lie anywhere in the model, drawn
// from the seed.
inline cv::Rect occluderAt(int percent, int k, uint64_t seed)
{
    const int side = int(std::lround(std::sqrt(percent / 100.0 * kModel.area())));
    if (k == 0)
        return {(kModel.width - side) / 2, (kModel.height - side) / 2, side, side};
    cv::RNG rng(seed * 7919 + uint64_t(k));
    return {rng.uniform(0, kModel.width - side + 1), rng.uniform(0, kModel.height - side + 1), side, side};
}

// Frames of an occluded set: `places` places of the part times the eight
// poses (12 x 8 = 96 frames for a whole set).  The part lies on the frame
// (it does not turn with the mould) over the moved model.
inline std::vector<OccludedFrame> occludedFrames(const cv::Mat& ref, const OcclusionSet& set, int places = 12,
                                                 uint64_t seed = 1)
{
    std::vector<OccludedFrame> out;
    const std::vector<Pose> ps = posesWithin(set.angleRange);
    uint64_t n = seed * 1000;
    for (int k = 0; k < places; ++k) {
        const cv::Rect part = occluderAt(set.percent, k, seed + uint64_t(set.cover) * 31 + uint64_t(set.percent));
        for (size_t i = 0; i < ps.size(); ++i) {
            const Pose& p = ps[i];
            ++n;
            const cv::Point2f centre(float(refPoint().x), float(refPoint().y));
            cv::Mat f = synth::transform(ref, p.dx, p.dy, p.angle, centre);
            const cv::Rect at = part + kModel.tl() + cv::Point(p.dx, p.dy);
            cv::Mat dst = f(at & cv::Rect(0, 0, kW, kH));
            cv::RNG rng(n);
            switch (set.cover) {
            case Cover::Black: dst.setTo(0); break;
            case Cover::Dark: dst.setTo(50); break;
            case Cover::Mid: dst.setTo(128); break;
            case Cover::Bright: dst.setTo(210); break;
            case Cover::White: dst.setTo(255); break;
            case Cover::Textured: {
                cv::Mat t(dst.size(), CV_8UC1);
                rng.fill(t, cv::RNG::UNIFORM, 0, 256);
                cv::GaussianBlur(t, t, cv::Size(0, 0), 2.0);
                cv::normalize(t, t, 0, 255, cv::NORM_MINMAX);
                t.copyTo(dst);
                break;
            }
            case Cover::OwnCut: {
                // From the reference, inside the model, away from the part.
                const int sx = (part.x + kModel.width / 2) % (kModel.width - part.width + 1);
                const int sy = (part.y + kModel.height / 3) % (kModel.height - part.height + 1);
                ref(cv::Rect(kModel.x + sx, kModel.y + sy, dst.cols, dst.rows)).copyTo(dst);
                break;
            }
            }
            if (set.deg.blurSigma > 0)
                cv::GaussianBlur(f, f, cv::Size(0, 0), set.deg.blurSigma);
            if (set.deg.gain != 1.0)
                f = synth::lighting(f, set.deg.gain);
            if (set.deg.noiseSigma > 0)
                f = synth::noise(f, set.deg.noiseSigma, n);
            out.push_back({f(searchRect()).clone(), p});
        }
    }
    return out;
}

// Verdict on one search of an occluded frame: right (found within a pixel
// and the angle within `maxAngleError`), not found, or wrong (a pose
// reported as found that is not the frame's).
enum class Outcome { Right,
                     NotFound,
                     Wrong };

inline Outcome judge(bool found, int x, int y, double angle, const Pose& p, double maxAngleError = 1.0)
{
    if (!found)
        return Outcome::NotFound;
    const cv::Rect sr = searchRect();
    const cv::Point want = expectedShift(p);
    const bool right = std::abs(x - sr.x - want.x) <= 1 && std::abs(y - sr.y - want.y) <= 1
        && std::abs(angle - p.angle) <= maxAngleError;
    return right ? Outcome::Right : Outcome::Wrong;
}

// The yardstick: full-resolution matchTemplate (normalised, zero-mean) of
// the model turned by the frame's own angle, cut to the square that stays
// inside the turned model, over the search window; true when its best place
// is the frame's within a pixel.  Knowing the angle, it can only do better
// than a search over angles.
inline bool matchTemplateFinds(const cv::Mat& model, const cv::Mat& search, const Pose& p)
{
    cv::Mat m = model;
    cv::Point cut(0, 0);
    if (p.angle != 0.0) {
        const cv::Point2f c(float(model.cols / 2), float(model.rows / 2));
        cv::Mat turned;
        cv::warpAffine(model, turned, cv::getRotationMatrix2D(c, p.angle, 1.0), model.size(), cv::INTER_LINEAR,
                       cv::BORDER_REPLICATE);
        const double a = std::abs(p.angle) * CV_PI / 180.0;
        const int side = int(std::min(model.cols, model.rows) / (std::cos(a) + std::sin(a))) - 2;
        cut = cv::Point(int(c.x) - side / 2, int(c.y) - side / 2);
        m = turned(cv::Rect(cut.x, cut.y, side, side));
    }
    cv::Mat result;
    cv::matchTemplate(search, m, result, cv::TM_CCOEFF_NORMED);
    cv::Point loc;
    cv::minMaxLoc(result, nullptr, nullptr, nullptr, &loc);
    const cv::Rect sr = searchRect();
    const cv::Point tl(kModel.x - sr.x + p.dx + cut.x, kModel.y - sr.y + p.dy + cut.y);
    return std::abs(loc.x - tl.x) <= 1 && std::abs(loc.y - tl.y) <= 1;
}

}   // namespace rotationscenes
