#include "findshape.h"

#include "findsearch.h"
#include "maskedncc.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Levels of the pyramid: the coarsest model no smaller than kMinCoarseSide
// on its short side (a 2592 x 1944 frame's default model is searched at
// 41 x 31, its sixth level)...
constexpr int kMaxLevels = 6;
constexpr int kMinCoarseSide = 24;
// ...nor fewer pixels than this: a part lying over a fifth of the model must
// still cover a patch of coarse pixels with enough of the model around it
// (a 200 x 200 model is searched at 50 x 50, not 25 x 25).
constexpr int kMinCoarsePixels = 1200;
// A model larger than this (pixels) is scored on a sample of its rows: a
// position and an angle need far fewer pixels than a model of half a frame
// has, and the refinement's cost grows with them.
constexpr int kSampledPixels = 48 * 1024;

// 255 where the w x h footprint of a model turned by angle lies wholly
// inside the model (every pixel a bilinear read takes is a model pixel).
cv::Mat turnedFootprint(cv::Size size, double angle)
{
    const cv::Mat full(size, CV_8UC1, cv::Scalar(255));
    const cv::Mat r = cv::getRotationMatrix2D(cv::Point2f(float(size.width / 2), float(size.height / 2)), angle, 1.0);
    cv::Mat out;
    cv::warpAffine(full, out, r, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::threshold(out, out, 250, 255, cv::THRESH_BINARY);
    return out;
}

// The part of a w x h model that stays inside it at every angle within
// +-range (sampled every 2 degrees, both ends included).  Searching under
// rotation, every angle is scored on this same part: scores over different
// pixels do not compare (a part lying over the model's corners would favour
// whichever angle drops them).
cv::Mat turningCore(cv::Size size, int range)
{
    cv::Mat core(size, CV_8UC1, cv::Scalar(255));
    const int n = std::max(1, range / 2);
    for (int k = -n; k <= n; ++k)
        core &= turnedFootprint(size, double(range) * k / n);
    return core;
}

}   // namespace

cv::Mat shapesearch::sampledRows(const cv::Mat& m, int rowStep)
{
    if (rowStep <= 1)
        return m;
    cv::Mat out((m.rows + rowStep - 1) / rowStep, m.cols, m.type());
    for (int k = 0; k < out.rows; ++k)
        m.row(k * rowStep).copyTo(out.row(k));
    return out;
}

cv::Point2f shapesearch::modelCentre(const cv::Mat& m)
{
    return cv::Point2f(float(m.cols / 2), float(m.rows / 2));
}

void FindShape::Clear()
{
    valid_ = false;
    angleRange_ = 0;
    refX_ = refY_ = 0;
    leastMatch_ = 0;
    maskTurn_ = MaskTurn::Keep;
    models_.clear();
    masks_.clear();
    ncc_.clear();
    rowSteps_.clear();
    clippedInModel_ = 0;
    turns_ = std::make_shared<TurnStore>();
}

bool FindShape::CreateShape(const cv::Mat& model, double, int, int angleRange, int refX, int refY, bool, int,
                            const cv::Mat& mask, int leastMatch, int)
{
    Clear();
    if (model.empty() || model.type() != CV_8UC1)
        return false;
    cv::Mat m = NormalisedMask(model.cols, model.rows, mask);
    // Under rotation a whole rectangle keeps the turning core as its mask at
    // every angle: the core is the part every angle reads from the model.  A
    // drawn shape, cut to the core, turns with the model.  A model too thin
    // to have a core with texture turns its mask and keeps what lies wholly
    // inside.
    maskTurn_ = cv::countNonZero(m) == m.rows * m.cols ? MaskTurn::Keep : MaskTurn::Nearest;
    if (angleRange > 0) {
        const cv::Mat core = m & turningCore(m.size(), std::clamp(angleRange, 0, 180));
        cv::Scalar mean, sd;
        if (cv::countNonZero(core) > 0)
            cv::meanStdDev(model, mean, sd, core);
        if (sd[0] > kMinStdDev)
            m = core;
        else
            maskTurn_ = MaskTurn::WhollyInside;
    }
    if (cv::countNonZero(m) == 0)
        return false;
    cv::Scalar mean, sd;
    cv::meanStdDev(model, mean, sd, m);
    if (sd[0] <= kMinStdDev)
        return false;

    angleRange_ = std::clamp(angleRange, 0, 180);
    refX_ = refX;
    refY_ = refY;
    leastMatch_ = std::clamp(leastMatch, 0, 100);
    models_.push_back(model.clone());
    masks_.push_back(m);
    clippedInModel_ = cv::countNonZero((model == 0) | (model == 255));
    while (static_cast<int>(models_.size()) < kMaxLevels
           && std::min(models_.back().cols, models_.back().rows) / 2 >= kMinCoarseSide
           && ((models_.back().cols + 1) / 2) * ((models_.back().rows + 1) / 2) >= kMinCoarsePixels) {
        cv::Mat dm, dk;
        cv::pyrDown(models_.back(), dm);
        cv::pyrDown(masks_.back(), dk);
        // A coarse pixel counts only when its whole neighbourhood did.
        cv::threshold(dk, dk, 250, 255, cv::THRESH_BINARY);
        if (cv::countNonZero(dk) < 16)
            break;
        models_.push_back(dm);
        masks_.push_back(dk);
    }
    // The unrotated model's sums serve every search.  The coarsest level,
    // searched exhaustively, takes every row.
    ncc_.resize(models_.size());
    rowSteps_.resize(models_.size());
    for (size_t l = 0; l < models_.size(); ++l) {
        const int area = models_[l].rows * models_[l].cols;
        rowSteps_[l] = l + 1 == models_.size() ? 1 : (area + kSampledPixels - 1) / kSampledPixels;
        ncc_[l].setRows(shapesearch::sampledRows(models_[l], rowSteps_[l]), shapesearch::sampledRows(masks_[l], rowSteps_[l]), rowSteps_[l],
                        models_[l].rows);
    }
    valid_ = true;
    return true;
}

uint64_t FindShape::turnsMade() const
{
    std::lock_guard<std::mutex> lock(turns_->mutex);
    return turns_->made;
}

bool FindShape::Find(const cv::Mat& search, int, int& x, int& y, double& score, double& angle) const
{
    score = 0;
    angle = 0;
    if (!valid_ || search.empty() || search.type() != CV_8UC1 || search.cols < models_[0].cols
        || search.rows < models_[0].rows)
        return false;
    return Search(*this, search).run(x, y, score, angle);
}

// ---------------------------------------------------------------------------

namespace {

// Shifts beyond the image move nothing in: clamping them first keeps every
// index sum below in int range.
int clampShift(int v, int size)
{
    return std::clamp(v, -size, size);
}

// The affine map of TransformImage, src to dst.
cv::Mat transformMatrix(cv::Size size, cv::Point shift, cv::Point ref, double angle)
{
    ref = cv::Point(std::clamp(ref.x, 0, std::max(0, size.width - 1)),
                    std::clamp(ref.y, 0, std::max(0, size.height - 1)));
    shift = cv::Point(clampShift(shift.x, size.width), clampShift(shift.y, size.height));
    const cv::Point2f f(float(ref.x - shift.x), float(ref.y - shift.y));
    cv::Mat m = cv::getRotationMatrix2D(f, -angle, 1.0);
    m.at<double>(0, 2) += ref.x - f.x;
    m.at<double>(1, 2) += ref.y - f.y;
    return m;
}

}   // namespace

cv::Rect MovedImageCover(cv::Size size, int dx, int dy)
{
    dx = clampShift(dx, size.width);
    dy = clampShift(dy, size.height);
    const int x0 = std::clamp(dx, 0, size.width), x1 = std::clamp(size.width + dx, 0, size.width);
    const int y0 = std::clamp(dy, 0, size.height), y1 = std::clamp(size.height + dy, 0, size.height);
    return cv::Rect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

cv::Mat TransformedImageCover(cv::Size size, cv::Point shift, cv::Point ref, double angle)
{
    if (size.width < 1 || size.height < 1)
        return {};
    // Ones warped with a zero border: a pixel is covered when bilinear
    // reading took all four neighbours from the frame.
    const cv::Mat ones(size, CV_8UC1, cv::Scalar(255));
    cv::Mat cover;
    cv::warpAffine(ones, cover, transformMatrix(size, shift, ref, angle), size, cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::threshold(cover, cover, 254, 255, cv::THRESH_BINARY);
    return cover;
}

bool MoveImage(const cv::Mat& src, cv::Mat dst, int dx, int dy)
{
    if (src.empty() || dst.size() != src.size() || dst.type() != src.type())
        return false;
    cv::Mat from = src;
    if (src.data == dst.data)
        from = src.clone();
    const int w = src.cols, h = src.rows;
    dx = clampShift(dx, w);
    dy = clampShift(dy, h);
    const size_t px = src.elemSize();
    // Columns of dst fed from src: x in [x0, x1) reads x - dx.
    const int x0 = std::clamp(dx, 0, w);
    const int x1 = std::clamp(w + dx, 0, w);
    for (int yd = 0; yd < h; ++yd) {
        const uchar* s = from.ptr<uchar>(std::clamp(yd - dy, 0, h - 1));
        uchar* d = dst.ptr<uchar>(yd);
        if (x1 > x0)
            std::memcpy(d + x0 * px, s + (x0 - dx) * px, size_t(x1 - x0) * px);
        // Uncovered columns repeat the nearest source column.
        for (int xd = 0; xd < x0; ++xd)
            std::memcpy(d + xd * px, s + size_t(std::clamp(xd - dx, 0, w - 1)) * px, px);
        for (int xd = std::max(x1, x0); xd < w; ++xd)
            std::memcpy(d + xd * px, s + size_t(std::clamp(xd - dx, 0, w - 1)) * px, px);
    }
    return true;
}

bool TransformImage(const cv::Mat& src, cv::Mat dst, cv::Point shift, cv::Point ref, double angle)
{
    if (src.empty() || dst.size() != src.size() || dst.type() != src.type())
        return false;
    const cv::Mat m = transformMatrix(src.size(), shift, ref, angle);
    if (src.data == dst.data) {
        cv::Mat tmp;
        cv::warpAffine(src, tmp, m, src.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        tmp.copyTo(dst);
    } else {
        uchar* before = dst.data;
        cv::warpAffine(src, dst, m, src.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        CV_Assert(dst.data == before);
    }
    return true;
}
