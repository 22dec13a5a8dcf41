#include "findshape.h"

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
// A place one level up lies within a pixel of its double at the level
// below; the refinement climbs on while the best lies on the edge of what
// it tried.
constexpr int kRefineRadius = 1;
// A model larger than this (pixels) is scored on a sample of its rows: a
// position and an angle need far fewer pixels than a model of half a frame
// has, and the refinement's cost grows with them.
constexpr int kSampledPixels = 48 * 1024;
constexpr int kClimbRounds = 4;
// Coarse search: the best local maxima of every angle, merged into the best
// distinct places (a place seen at several angles counts once); all are
// ranked by their tiles before the best few go on.  A part over a fifth of
// a picture of fine texture all over can leave the right place below a
// dozen others by correlation at the coarsest level (more so over a wide
// range of angles); its tiles still tell it apart there.
constexpr size_t kPeaksPerAngle = 6;
constexpr size_t kPlaces = 24;
constexpr size_t kKept = 4;
constexpr size_t kKeptByNcc = 2;
// More of the window clipped (at 0 or 255) than of the model: the score
// may owe more to a highlight or a shadow than to the model.
constexpr double kClippedShare = 0.02;
// Below this a pose is looked at again unless its tiles agree well.
constexpr double kCheckScore = 0.9;
// Places by the locally normalised score brought to full resolution at a
// low score.
constexpr size_t kRobustPlaces = 3;
// Places closer than this (coarse pixels) are one place.
constexpr int kSamePlace = 1;
// Tiles per side of the occlusion-robust score.
constexpr int kTiles = 6;
// Below this correlation something may lie over the model: a wider search,
// and the doubt check.
constexpr double kLowScore = 0.70;
// Places whose tiles' medians lie closer than this are told apart at full
// resolution.
constexpr double kLead = 0.05;
// A place this far behind a high-scoring one is dropped before the finer
// levels.
constexpr double kClearLead = 0.15;
// Doubtful: at a low score, the model's agreement with the window (the
// mean of its textured tiles' correlations, on kAgreeTiles per side) below
// this.  A right pose with a fifth of the model covered keeps it above 0.35
// even blurred, noisy and relit, where its tiles' median can drop to 0.1
// (the part over half of the textured tiles); the wrong places such a part
// leads to lie below 0.25.
constexpr int kAgreeTiles = 10;
constexpr double kAgreeLeast = 0.3;
// A pose agreed with this well is the place: a wrong one agrees over little
// more than what a part showing the model's own content covers.  The other
// places kept are not brought to full resolution then (they only ever
// came back to the same pose, a tenth of a degree apart).
constexpr double kAgreeSure = 0.65;
// The most the second look raises a pose's agreement (it moves the pose by
// a pixel or two and a fraction of a degree: seen up to 0.06).
constexpr double kClimbGain = 0.1;
// The second look at a low score keeps the tiles of a finer cut that
// correlate this well: a part lying over a tile's edge pulls it well below
// the uncovered ones (above 0.9), and a coarse tile half covered would lead
// the angle astray.
constexpr int kClearTiles = 16;
constexpr double kTileClear = 0.5;
constexpr int kClearRounds = 3;
constexpr double kClimbAngleUnit = 0.05;   // degrees
constexpr double kFinalAngleStep = 0.1;    // degrees
// Turned models kept per model: a few full-resolution angles of a model of
// a quarter of a 5-megapixel frame.
constexpr size_t kTurnedBudget = size_t(24) << 20;
// The second look's turned models kept per model: its angles lie on a grid
// of kClimbAngleUnit about the poses the part takes, a few hundred of a
// 200 x 200 model.
constexpr size_t kLookBudget = size_t(32) << 20;

// Rows 0, rowStep, 2 rowStep, ... of m (m itself for 1).
cv::Mat sampledRows(const cv::Mat& m, int rowStep)
{
    if (rowStep <= 1)
        return m;
    cv::Mat out((m.rows + rowStep - 1) / rowStep, m.cols, m.type());
    for (int k = 0; k < out.rows; ++k)
        m.row(k * rowStep).copyTo(out.row(k));
    return out;
}

// Rotates about the integer centre (w/2, h/2), the point Find reports.
cv::Point2f modelCentre(const cv::Mat& m)
{
    return cv::Point2f(float(m.cols / 2), float(m.rows / 2));
}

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

// The model turned by angle, every rowStep-th row of it (rows 0, rowStep,
// ...; all rows for 1).  Its mask lies within the part of the model that
// stays inside at every angle searched (turningCore), so every pixel it
// keeps was read from the model; turned as a set (nearest pixel), it keeps
// its size at every angle, and so scores compare across angles.
void rotated(const cv::Mat& model, const cv::Mat& mask, double angle, MaskTurn turn, int rowStep, cv::Mat& outModel,
             cv::Mat& outMask)
{
    // Turned row k of the sample is row k * rowStep of the turned model:
    // the inverse map with its y column scaled.
    cv::Mat inv;
    cv::invertAffineTransform(cv::getRotationMatrix2D(modelCentre(model), angle, 1.0), inv);
    inv.col(1) *= double(rowStep);
    const cv::Size size(model.cols, (model.rows + rowStep - 1) / rowStep);
    const int flags = cv::WARP_INVERSE_MAP;
    cv::warpAffine(model, outModel, inv, size, cv::INTER_LINEAR | flags, cv::BORDER_CONSTANT, cv::Scalar(0));
    outMask.release();   // it may share the model's mask
    if (turn == MaskTurn::Keep) {
        outMask = sampledRows(mask, rowStep);
        return;
    }
    if (turn == MaskTurn::Nearest) {
        cv::warpAffine(mask, outMask, inv, size, cv::INTER_NEAREST | flags, cv::BORDER_CONSTANT, cv::Scalar(0));
        return;
    }
    // No core: only pixels wholly inside the turned mask count.
    cv::warpAffine(mask, outMask, inv, size, cv::INTER_LINEAR | flags, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::threshold(outMask, outMask, 250, 255, cv::THRESH_BINARY);
}

// Masked zero-mean normalised correlation (MaskedNcc's measure) of a model
// at every place of an image.  The numerator is one correlation with the
// model less its mean inside the mask; the window sums under the mask, the
// rest of the measure, are made once per mask and serve every angle that
// keeps it (OpenCV's masked matcher makes them again for every model).
class PlaceScores {
public:
    explicit PlaceScores(const cv::Mat& img)
    {
        img.convertTo(img_, CV_32F);
        sq_ = img_.mul(img_);
    }
    void score(const cv::Mat& model, const cv::Mat& mask, const MaskedNcc& ncc, cv::Mat& result)
    {
        if (mask.data != sumsMask_) {
            cv::Mat m;
            mask.convertTo(m, CV_32F, 1.0 / 255);
            cv::matchTemplate(img_, m, s1_, cv::TM_CCORR);
            cv::matchTemplate(sq_, m, s2_, cv::TM_CCORR);
            sumsMask_ = mask.data;
        }
        cv::Mat zeroMean;
        model.convertTo(zeroMean, CV_32F, 1.0, -ncc.mean());
        zeroMean.setTo(0, mask == 0);
        cv::matchTemplate(img_, zeroMean, result, cv::TM_CCORR);
        const double n = ncc.count();
        const double sdT = ncc.stddev() * std::sqrt(n);
        for (int r = 0; r < result.rows; ++r) {
            float* p = result.ptr<float>(r);
            const float* a = s1_.ptr<float>(r);
            const float* b = s2_.ptr<float>(r);
            for (int k = 0; k < result.cols; ++k) {
                const double varI = double(b[k]) - double(a[k]) * a[k] / n;
                // Flat (to a quarter grey level): never a match.
                p[k] = varI > 0.25 * n && sdT > 0 ? float(p[k] / (sdT * std::sqrt(varI))) : -1.f;
            }
        }
    }

private:
    cv::Mat img_, sq_, s1_, s2_;
    const uchar* sumsMask_ = nullptr;   // the mask s1_ and s2_ were made for
};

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

// Contrast normalised locally: (I - local mean) / sqrt(local variance +
// kNormFloor^2), float; pixels at 0 or 255 (a clipped highlight or shadow
// shows nothing of what lies under it) and their flat surroundings come
// out 0.  Whatever lies over a model then weighs no more than the model's
// own structure, however bright or dark it is.
constexpr double kNormSigma = 2.0;
constexpr double kNormFloor = 3.0;
cv::Mat locallyNormalised(const cv::Mat& img)
{
    cv::Mat f, mean, sq;
    img.convertTo(f, CV_32F);
    cv::GaussianBlur(f, mean, cv::Size(0, 0), kNormSigma);
    cv::GaussianBlur(f.mul(f), sq, cv::Size(0, 0), kNormSigma);
    // The rest in one pass (the same float operations in the same order as
    // whole-image ones, without their temporaries).
    const float floor2 = float(kNormFloor * kNormFloor);
    for (int r = 0; r < img.rows; ++r) {
        const uchar* p = img.ptr<uchar>(r);
        const float* m = mean.ptr<float>(r);
        const float* s = sq.ptr<float>(r);
        float* o = f.ptr<float>(r);
        for (int k = 0; k < img.cols; ++k) {
            const float var = std::max(s[k] - m[k] * m[k], 0.f) + floor2;
            o[k] = p[k] == 0 || p[k] == 255 ? 0.f : (o[k] - m[k]) / std::sqrt(var);
        }
    }
    return f;
}

// matchTemplate's zero-mean normalised correlation (TM_CCOEFF_NORMED) of a
// float template at the few places of a float image hardly larger than it:
// one product per place (matchTemplate takes a template this size through
// Fourier transforms of the whole image).  Flat windows score 0.
void nccAtFewPlaces(const cv::Mat& img, const cv::Mat& tpl, cv::Mat& result)
{
    result.create(img.rows - tpl.rows + 1, img.cols - tpl.cols + 1, CV_32F);
    const double n = double(tpl.total());
    const double sT = cv::sum(tpl)[0];
    const double varT = tpl.dot(tpl) - sT * sT / n;
    cv::Mat s, sq;
    cv::integral(img, s, sq, CV_64F, CV_64F);
    const int w = tpl.cols, h = tpl.rows;
    for (int r = 0; r < result.rows; ++r)
        for (int c = 0; c < result.cols; ++c) {
            const auto box = [&](const cv::Mat& m) {
                return m.at<double>(r + h, c + w) - m.at<double>(r, c + w) - m.at<double>(r + h, c) + m.at<double>(r, c);
            };
            const double sI = box(s);
            const double varI = box(sq) - sI * sI / n;
            const double num = img(cv::Rect(c, r, w, h)).dot(tpl) - sT * sI / n;
            result.at<float>(r, c) = varI > 1e-6 * n && varT > 1e-6 * n ? float(num / std::sqrt(varI * varT)) : 0.f;
        }
}

double angleStepAt(const cv::Mat& model)
{
    const int side = std::max(model.cols, model.rows);
    return std::atan(2.0 / std::max(side, 2)) * 180.0 / CV_PI;
}

}   // namespace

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
        ncc_[l].setRows(sampledRows(models_[l], rowSteps_[l]), sampledRows(masks_[l], rowSteps_[l]), rowSteps_[l],
                        models_[l].rows);
    }
    valid_ = true;
    return true;
}

template <typename Make>
const FindShape::Turned& FindShape::kept(TurnCache& cache, TurnMap& map, size_t& bytes, size_t budget,
                                         std::pair<int, double> key, Make make) const
{
    {
        std::lock_guard<std::mutex> lock(turns_->mutex);
        const auto it = map.find(key);
        if (it != map.end()) {
            cache.held.push_back(it->second);
            return *it->second;
        }
    }
    std::pair<std::shared_ptr<Turned>, size_t> made = make();
    std::lock_guard<std::mutex> lock(turns_->mutex);
    if (bytes + made.second > budget) {
        map.clear();
        bytes = 0;
    }
    const auto inserted = map.emplace(key, std::move(made.first));
    if (inserted.second)
        bytes += made.second;
    cache.held.push_back(inserted.first->second);
    return *inserted.first->second;
}

const FindShape::Turned& FindShape::turned(TurnCache& cache, int level, double angle) const
{
    return kept(cache, turns_->byKey, turns_->bytes, kTurnedBudget, {level, angle}, [&] {
        auto t = std::make_shared<Turned>();
        const size_t l = static_cast<size_t>(level);
        const int step = rowSteps_[l];
        if (angle == 0.0) {
            t->model = sampledRows(models_[l], step);
            t->mask = sampledRows(masks_[l], step);
            t->ncc = ncc_[l];
        } else {
            rotated(models_[l], masks_[l], angle, maskTurn_, step, t->model, t->mask);
            t->ncc.setRows(t->model, t->mask, step, models_[l].rows);
        }
        // The model, its sums' copy and, when turned, the masks.
        const size_t bytes = t->model.total() * (angle == 0.0 ? 1 : 4);
        return std::make_pair(std::move(t), bytes);
    });
}

const FindShape::Turned& FindShape::looked(TurnCache& cache, double angle) const
{
    return kept(cache, turns_->looks, turns_->lookBytes, kLookBudget, {0, angle}, [&] {
        auto t = std::make_shared<Turned>();
        const int step = rowSteps_[0];
        if (angle == 0.0) {
            t->ncc = ncc_[0];
        } else {
            cv::Mat model, mask;
            rotated(models_[0], masks_[0], angle, maskTurn_, step, model, mask);
            t->ncc.setRows(model, mask, step, models_[0].rows);
        }
        t->tiles = t->ncc.tileSums(kClearTiles);
        // The masked model and its mask.
        const size_t bytes = size_t(t->ncc.size().width) * size_t(t->ncc.size().height) * 2 / size_t(step);
        return std::make_pair(std::move(t), bytes);
    });
}

void FindShape::refine(const std::vector<cv::Mat>& pyr, TurnCache& cache, Candidate& c, int level, double angleStep,
                       bool fromCoarser) const
{
    const cv::Mat& img = pyr[static_cast<size_t>(level)];
    const cv::Mat& model = models_[static_cast<size_t>(level)];
    const int maxU = img.cols - model.cols;
    const int maxV = img.rows - model.rows;
    int cu = fromCoarser ? c.u * 2 : c.u;
    int cv0 = fromCoarser ? c.v * 2 : c.v;
    int radius = fromCoarser ? kRefineRadius : 1;
    // The rounds overlap: each pose scored once.
    ScoredPoses seen;
    // Climbs: while the best lies on the edge of what was tried, the peak
    // may lie beyond it (a part over the model biases the coarser levels).
    for (int round = 0; round < kClimbRounds; ++round) {
        std::vector<double> angles{c.angle};
        if (angleRange_ > 0) {
            angles.push_back(std::max(-double(angleRange_), c.angle - angleStep));
            angles.push_back(std::min(double(angleRange_), c.angle + angleStep));
        }
        Candidate best;
        best.angle = c.angle;
        for (double a : angles)
            scanAround(turnedModel(cache, level, a), img, cu, cv0, radius, a, best, &seen);
        const bool edge = (best.u == cu - radius && best.u > 0) || (best.u == cu + radius && best.u < maxU)
            || (best.v == cv0 - radius && best.v > 0) || (best.v == cv0 + radius && best.v < maxV)
            || best.angle != c.angle;
        const bool moved = round == 0 || best.ncc > c.ncc;
        if (!moved)
            return;
        c = best;
        if (!edge || round + 1 == kClimbRounds)
            return;
        cu = c.u;
        cv0 = c.v;
        radius = 1;
    }
}

namespace {

// The score of pose (u, v, angle) from seen, or made by score() and kept
// there.
template <typename Poses, typename Score>
double scoredOnce(Poses* seen, int u, int v, double angle, Score score)
{
    if (!seen)
        return score();
    for (const auto& s : *seen)
        if (s.u == u && s.v == v && s.angle == angle)
            return s.ncc;
    const double s = score();
    seen->push_back({u, v, angle, s});
    return s;
}

}   // namespace

void FindShape::scanAround(const MaskedNcc& ncc, const cv::Mat& img, int cu, int cv0, int radius, double angle,
                           Candidate& best, ScoredPoses* seen)
{
    const cv::Size size = ncc.size();
    for (int v = std::max(0, cv0 - radius); v <= std::min(img.rows - size.height, cv0 + radius); ++v)
        for (int u = std::max(0, cu - radius); u <= std::min(img.cols - size.width, cu + radius); ++u) {
            const double s = scoredOnce(seen, u, v, angle, [&] { return ncc.at(img, u, v).ncc; });
            if (s > best.ncc) {
                best.ncc = s;
                best.u = u;
                best.v = v;
                best.angle = angle;
            }
        }
}

const cv::Mat& FindShape::normalisedSquare(TurnCache& cache, int level, double angle, cv::Point& cut) const
{
    const cv::Mat& model = models_[static_cast<size_t>(level)];
    const double a = std::min(angleRange_, 45) * CV_PI / 180.0;
    const int side = std::max(1, int(std::min(model.cols, model.rows) / (std::cos(a) + std::sin(a))) - 2);
    const cv::Point2f centre = modelCentre(model);
    cut = cv::Point(std::max(0, int(centre.x) - side / 2), std::max(0, int(centre.y) - side / 2));
    // Kept in the store with the turned models, under levels of their own,
    // and so is the normalised model they are turned from.
    const cv::Mat& whole = kept(cache, turns_->byKey, turns_->bytes, kTurnedBudget, {-101 - level, 0.0}, [&] {
                               auto t = std::make_shared<Turned>();
                               t->model = locallyNormalised(model);
                               const size_t bytes = t->model.total() * 4;
                               return std::make_pair(std::move(t), bytes);
                           }).model;
    return kept(cache, turns_->byKey, turns_->bytes, kTurnedBudget, {-1 - level, angle}, [&] {
               auto t = std::make_shared<Turned>();
               cv::Mat n = whole;
               if (angle != 0.0) {
                   n = cv::Mat();   // a fresh one: the kept model stays as it is
                   cv::warpAffine(whole, n, cv::getRotationMatrix2D(centre, angle, 1.0), whole.size(), cv::INTER_LINEAR,
                                  cv::BORDER_REPLICATE);
               }
               t->model = n(cv::Rect(cut.x, cut.y, std::min(side, model.cols - cut.x), std::min(side, model.rows - cut.y)))
                              .clone();
               const size_t bytes = t->model.total() * 4;
               return std::make_pair(std::move(t), bytes);
           })
        .model;
}

std::vector<FindShape::Candidate> FindShape::robustPlaces(const cv::Mat& img, TurnCache& cache, int level,
                                                          const std::vector<double>& angles) const
{
    const cv::Mat& model = models_[static_cast<size_t>(level)];
    std::vector<Candidate> peaks;
    cv::Point cut;
    if (normalisedSquare(cache, level, 0.0, cut).cols < 8)
        return peaks;
    const cv::Mat normImg = locallyNormalised(img);
    cv::Mat result;
    for (double angle : angles) {
        const cv::Mat& sq = normalisedSquare(cache, level, angle, cut);
        cv::matchTemplate(normImg, sq, result, cv::TM_CCOEFF_NORMED);
        // The best few local maxima (3 x 3) whose model lies in the image.
        std::vector<Candidate> local;
        for (int r = 1; r + 1 < result.rows; ++r)
            for (int k = 1; k + 1 < result.cols; ++k) {
                const float v = result.at<float>(r, k);
                if (!std::isfinite(v))
                    continue;
                bool peak = true;
                for (int dr = -1; dr <= 1 && peak; ++dr)
                    for (int dk = -1; dk <= 1; ++dk)
                        if ((dr || dk) && result.at<float>(r + dr, k + dk) > v) {
                            peak = false;
                            break;
                        }
                const int u = k - cut.x, v0 = r - cut.y;
                if (peak && u >= 0 && v0 >= 0 && u <= img.cols - model.cols && v0 <= img.rows - model.rows)
                    local.push_back({double(v), u, v0, angle});
            }
        std::sort(local.begin(), local.end(), [](const Candidate& x, const Candidate& y) { return x.ncc > y.ncc; });
        if (local.size() > 2)
            local.resize(2);
        peaks.insert(peaks.end(), local.begin(), local.end());
    }
    std::sort(peaks.begin(), peaks.end(), [](const Candidate& x, const Candidate& y) { return x.ncc > y.ncc; });
    std::vector<Candidate> out;
    for (const Candidate& p : peaks) {
        if (out.size() >= kRobustPlaces)
            break;
        if (std::none_of(out.begin(), out.end(), [&](const Candidate& c) {
                return std::abs(c.u - p.u) <= kSamePlace && std::abs(c.v - p.v) <= kSamePlace;
            }))
            out.push_back(p);
    }
    return out;
}

void FindShape::robustRefine(const std::vector<cv::Mat>& normPyr, TurnCache& cache, Candidate& c, int from,
                             double angleStep) const
{
    cv::Mat result;
    for (int l = from - 1; l >= 0; --l) {
        const cv::Mat& img = normPyr[static_cast<size_t>(l)];
        const cv::Mat& model = models_[static_cast<size_t>(l)];
        const int cu = c.u * 2, cv0 = c.v * 2;
        Candidate best = c;
        best.ncc = -2;
        for (int k = -1; k <= 1; ++k) {
            const double a = c.angle + k * angleStep;
            if (angleRange_ == 0 ? k != 0 : (a < -angleRange_ || a > angleRange_))
                continue;
            cv::Point cut;
            const cv::Mat& sq = normalisedSquare(cache, l, a, cut);
            // The places within kRefineRadius of (cu, cv0) that keep the
            // model inside the image.
            const int u0 = std::max(0, cu - kRefineRadius), u1 = std::min(img.cols - model.cols, cu + kRefineRadius);
            const int v0 = std::max(0, cv0 - kRefineRadius), v1 = std::min(img.rows - model.rows, cv0 + kRefineRadius);
            if (u1 < u0 || v1 < v0)
                continue;
            const cv::Rect roi(u0 + cut.x, v0 + cut.y, u1 - u0 + sq.cols, v1 - v0 + sq.rows);
            nccAtFewPlaces(img(roi), sq, result);
            double mx = 0;
            cv::Point at;
            cv::minMaxLoc(result, nullptr, &mx, nullptr, &at);
            if (std::isfinite(mx) && mx > best.ncc) {
                best.ncc = mx;
                best.u = u0 + at.x;
                best.v = v0 + at.y;
                best.angle = a;
            }
        }
        if (best.ncc <= -2)
            return;
        c = best;
        angleStep /= 2;
    }
}

FindShape::Candidate FindShape::climbAgreeing(const cv::Mat& img, TurnCache& cache, Candidate c) const
{
    Candidate best = c;
    std::vector<uchar> lastClear;
    // The tiles that agree are chosen again at the pose climbed to: the
    // first pose's may still take in the edge of what lies over the model.
    for (int pass = 0; pass < kClearRounds; ++pass) {
        int agreeing = 0, textured = 0;
        const std::vector<uchar> clear = looked(cache, best.angle)
                                             .ncc.agreeingTiles(img, best.u, best.v, kClearTiles, kTileClear,
                                                                &agreeing, &textured);
        // Too few clear tiles to say more than the whole model did.
        if (agreeing < 4 || agreeing * 4 < textured)
            break;
        if (clear == lastClear)
            break;
        lastClear = clear;
        // The rounds meet the same poses again: each scored once a pass.
        ScoredPoses seen;
        const auto onClear = [&](const Turned& t, int u, int v, double a) {
            return scoredOnce(&seen, u, v, a, [&] { return t.ncc.nccOnTiles(img, u, v, t.tiles, clear); });
        };
        // Every place within a pixel of from at angle a, scored on the clear
        // tiles only.
        const auto scan = [&](double a, const Candidate& from, int r) {
            const Turned& t = looked(cache, a);
            const cv::Size size = t.ncc.size();
            for (int v = std::max(0, from.v - r); v <= std::min(img.rows - size.height, from.v + r); ++v)
                for (int u = std::max(0, from.u - r); u <= std::min(img.cols - size.width, from.u + r); ++u) {
                    const double s = onClear(t, u, v, a);
                    if (s > best.ncc) {
                        best.ncc = s;
                        best.u = u;
                        best.v = v;
                        best.angle = a;
                    }
                }
        };
        {
            best.ncc = onClear(looked(cache, best.angle), best.u, best.v, best.angle);
        }
        // Angles a fifth of a degree apart up to a degree and a half either
        // side, then halved twice; places within a pixel at each (the model
        // turns about its centre, so the place hardly moves with the angle,
        // and every round starts from the best).
        double span = 0.2;
        int n = angleRange_ > 0 ? 7 : 0;
        for (int round = 0; round < 3; ++round) {
            const Candidate from = best;
            // The wide sweep of angles at the place itself, then the places
            // around the best angle.
            for (int k = -n; k <= n; ++k) {
                // On a fixed grid of angles: the passes and the places
                // climbed meet the same ones again.
                const double a = std::round((from.angle + k * span) / kClimbAngleUnit) * kClimbAngleUnit;
                if (a < -angleRange_ || a > angleRange_)
                    continue;
                scan(a, from, round > 0 || n == 0 ? 1 : 0);
            }
            if (round == 0 && n > 0)
                scan(best.angle, Candidate(best), 1);
            if (angleRange_ == 0 && best.u == from.u && best.v == from.v)
                break;
            span /= 2;
            n = angleRange_ > 0 ? 1 : 0;
        }
    }
    // The score stays the whole model's.
    best.ncc = looked(cache, best.angle).ncc.at(img, best.u, best.v).ncc;
    return best;
}

bool FindShape::Find(const cv::Mat& search, int, int& x, int& y, double& score, double& angle) const
{
    score = 0;
    angle = 0;
    if (!valid_ || search.empty() || search.type() != CV_8UC1 || search.cols < models_[0].cols
        || search.rows < models_[0].rows)
        return false;

    // Search pyramid, as deep as the model's while the model still fits.
    std::vector<cv::Mat> pyr{search};
    while (pyr.size() < models_.size()) {
        cv::Mat d;
        cv::pyrDown(pyr.back(), d);
        const cv::Mat& m = models_[pyr.size()];
        if (d.cols < m.cols || d.rows < m.rows)
            break;
        pyr.push_back(d);
    }
    const int top = static_cast<int>(pyr.size()) - 1;
    const cv::Mat& topModel = models_[static_cast<size_t>(top)];

    // Angles of the exhaustive coarse search.
    std::vector<double> angles{0.0};
    double step = 0;
    if (angleRange_ > 0) {
        step = angleStepAt(topModel);
        const int n = std::max(1, static_cast<int>(std::ceil(angleRange_ / step)));
        step = double(angleRange_) / n;
        angles.clear();
        for (int k = -n; k <= n; ++k)
            angles.push_back(k * step);
    }

    TurnCache cache;
    std::vector<Candidate> peaks;
    cv::Mat result;
    const bool sampledTop = rowSteps_[static_cast<size_t>(top)] > 1;
    PlaceScores places(pyr[static_cast<size_t>(top)]);
    for (double a : angles) {
        if (sampledTop) {
            // A search image hardly larger than a big model: few places.
            const MaskedNcc& ncc = turnedModel(cache, top, a);
            const cv::Mat& img = pyr[static_cast<size_t>(top)];
            result.create(img.rows - topModel.rows + 1, img.cols - topModel.cols + 1, CV_32FC1);
            for (int v = 0; v < result.rows; ++v)
                for (int u = 0; u < result.cols; ++u)
                    result.at<float>(v, u) = static_cast<float>(ncc.at(img, u, v).ncc);
        } else if (a == 0.0 && ncc_[static_cast<size_t>(top)].fullMask()) {
            cv::matchTemplate(pyr[static_cast<size_t>(top)], topModel, result, cv::TM_CCOEFF_NORMED);
        } else {
            const Turned& t = turned(cache, top, a);
            places.score(t.model, t.mask, t.ncc, result);
        }
        // Flat windows give 0/0: never a match.
        for (int r = 0; r < result.rows; ++r) {
            float* p = result.ptr<float>(r);
            for (int k = 0; k < result.cols; ++k)
                if (!std::isfinite(p[k]) || p[k] > 1.0001f)
                    p[k] = -1.f;
        }
        // Local maxima (3 x 3), best first.
        std::vector<Candidate> local;
        for (int r = 0; r < result.rows; ++r) {
            const float* p = result.ptr<float>(r);
            for (int k = 0; k < result.cols; ++k) {
                const float v = p[k];
                if (v <= -1.f)
                    continue;
                bool peak = true;
                for (int dr = -1; dr <= 1 && peak; ++dr) {
                    if (r + dr < 0 || r + dr >= result.rows)
                        continue;
                    const float* q = result.ptr<float>(r + dr);
                    for (int dk = -1; dk <= 1; ++dk) {
                        if (k + dk < 0 || k + dk >= result.cols || (dr == 0 && dk == 0))
                            continue;
                        if (q[k + dk] > v || (q[k + dk] == v && (dr < 0 || (dr == 0 && dk < 0)))) {
                            peak = false;
                            break;
                        }
                    }
                }
                if (peak)
                    local.push_back({v, k, r, a});
            }
        }
        std::sort(local.begin(), local.end(), [](const Candidate& x, const Candidate& y) { return x.ncc > y.ncc; });
        if (local.size() > kPeaksPerAngle)
            local.resize(kPeaksPerAngle);
        peaks.insert(peaks.end(), local.begin(), local.end());
    }
    if (peaks.empty())
        return false;
    // Distinct places, best first: a peak near a better one at another angle
    // is the same place.
    std::sort(peaks.begin(), peaks.end(), [](const Candidate& a, const Candidate& b) { return a.ncc > b.ncc; });
    std::vector<Candidate> cands;
    for (const Candidate& p : peaks) {
        if (cands.size() >= kPlaces)
            break;
        const bool seen = std::any_of(cands.begin(), cands.end(), [&](const Candidate& c) {
            return std::abs(c.u - p.u) <= kSamePlace && std::abs(c.v - p.v) <= kSamePlace;
        });
        if (!seen)
            cands.push_back(p);
    }

    // Refine every candidate down to level 1, then the best one to level 0.
    // Places are ranked by the tiles' median, not by the correlation: a part
    // lying over the model pulls the right place's correlation below wrong
    // ones, but moves the median of the tiles it leaves alone hardly at all.
    double delta = step / 2;
    const auto byTiles = [](const Candidate& a, const Candidate& b) { return a.tiled > b.tiled; };
    // Ranks the places at a level by their tiles and keeps the best few and
    // those of alsoKeep.
    const auto prune = [&](int l, const std::vector<Candidate>& alsoKeep) {
        for (Candidate& c : cands)
            c.tiled = turnedModel(cache, l, c.angle).tiledAt(pyr[static_cast<size_t>(l)], c.u, c.v, kTiles);
        std::stable_sort(cands.begin(), cands.end(), byTiles);
        std::vector<Candidate> kept(cands.begin(), cands.begin() + std::min(cands.size(), kKept));
        for (const Candidate& c : cands)
            if (std::any_of(alsoKeep.begin(), alsoKeep.end(), [&](const Candidate& k) { return k.u == c.u && k.v == c.v; })
                && std::none_of(kept.begin(), kept.end(), [&](const Candidate& k) { return k.u == c.u && k.v == c.v; }))
                kept.push_back(c);
        cands = std::move(kept);
        // A clear lead on a high score: the others are not worth the finer
        // levels (and a clean frame costs no more than one place).
        const Candidate& lead0 = cands.front();
        if (lead0.ncc >= kLowScore && lead0.tiled >= kLowScore)
            cands.erase(std::remove_if(cands.begin() + 1, cands.end(),
                                       [&](const Candidate& c) {
                                           return c.tiled < lead0.tiled - kClearLead && c.ncc < lead0.ncc - kClearLead;
                                       }),
                        cands.end());
    };
    // At the coarsest level the best places by correlation stay too: its
    // tiles are small.
    prune(top, std::vector<Candidate>(cands.begin(), cands.begin() + std::min(cands.size(), kKeptByNcc)));
    for (int l = top - 1; l >= 1; --l) {
        for (Candidate& c : cands)
            refine(pyr, cache, c, l, delta, true);
        delta /= 2;
        prune(l, {});
    }
    Candidate best = cands.front();
    // Places whose tiles hardly differ one level up (a part showing the
    // model's own content at a wrong place): decided at full resolution,
    // where the tiles are finer.
    if (top >= 1 && best.tiled < kLowScore) {
        double bestAtFull = -2;
        for (const Candidate& c : cands) {
            if (c.tiled < cands.front().tiled - kLead)
                continue;
            Candidate f = c;
            refine(pyr, cache, f, 0, delta, true);
            const double t = turnedModel(cache, 0, f.angle).tiledAt(pyr[0], f.u, f.v, kTiles);
            if (t > bestAtFull) {
                bestAtFull = t;
                best = c;
            }
        }
    }
    // Every angle chosen.angle + k * da (|k| <= n) at every place within
    // radius of (u, v) at one level: the best.
    auto grid = [&](int level, const Candidate& around, double da, int n, int radius) {
        const cv::Mat& img = pyr[static_cast<size_t>(level)];
        Candidate w = around;
        w.ncc = -2;
        for (int k = -n; k <= n; ++k) {
            const double a = around.angle + k * da;
            if (a < -angleRange_ || a > angleRange_)
                continue;
            scanAround(turnedModel(cache, level, a), img, around.u, around.v, radius, a, w);
        }
        return w;
    };
    // The angle between the steps: the peak of the parabola through the
    // scores one step either side of the best angle, at its position.
    auto split = [&](Candidate& c, double step0) {
        const double lo = std::max(-double(angleRange_), c.angle - step0);
        const double hi = std::min(double(angleRange_), c.angle + step0);
        if (lo < c.angle && hi > c.angle) {
            const double sl = turnedModel(cache, 0, lo).at(pyr[0], c.u, c.v).ncc;
            const double sh = turnedModel(cache, 0, hi).at(pyr[0], c.u, c.v).ncc;
            const double curve = sl - 2 * c.ncc + sh;
            if (curve < 0)
                c.angle += std::clamp(0.5 * (sl - sh) / curve * step0, -step0 / 2, step0 / 2);
        }
    };
    // Down to full resolution, the angle split between the last steps.
    auto finish = [&](Candidate c, double d, bool splitAngle) {
        if (top >= 1) {
            refine(pyr, cache, c, 0, d, true);
            d /= 2;
        }
        if (angleRange_ > 0 && top >= 1) {
            if (splitAngle)
                split(c, d * 2);
            d = 0;
        }
        // Small models have few levels: finish the angle at full resolution.
        while (angleRange_ > 0 && d > kFinalAngleStep) {
            refine(pyr, cache, c, 0, d, false);
            d /= 2;
        }
        return c;
    };
    const Candidate chosen = best;
    best = finish(chosen, delta, true);
    if (angleRange_ > 0 && top >= 1 && best.ncc < kLowScore) {
        // A low score: something may lie over the model and have led the
        // angle astray.  Search a whole coarse step either side at level 1,
        // then a few final steps either side at full resolution.
        Candidate start = chosen;
        start.u = best.u / 2;
        start.v = best.v / 2;
        const Candidate w = finish(grid(1, start, step / 4, 4, 2), delta, false);
        Candidate g = grid(0, w, delta, 3, 1);
        const Candidate b0 = finish(chosen, delta, false);
        const Candidate g2 = grid(0, b0, delta, 3, 1);
        if (g2.ncc > g.ncc)
            g = g2;
        if (g.ncc > b0.ncc) {
            split(g, delta);
            best = g;
        }
    }

    // Still a low score: something lies over the model and pulls the
    // correlation's peak (the angle above all) towards itself.  The pose is
    // climbed again on the tiles that agree with the model, the rest left
    // out; so are the other places kept, each brought to full resolution
    // (the part can lift a wrong place or angle above the right one one
    // level up).  The pose the model agrees with most wins.
    bool doubtful = false;
    // Clipped pixels (a highlight, a deep shadow) show nothing of the model:
    // a score they lift past the low mark is not a high one.
    bool low = best.ncc < kLowScore;
    if (!low && best.ncc > -1) {
        const cv::Size size = models_[0].size();
        double lo = 0, hi = 0;
        cv::minMaxLoc(pyr[0](cv::Rect(best.u, best.v, size.width, size.height)), &lo, &hi);
        if (lo <= 0 || hi >= 255) {
            const cv::Mat win = pyr[0](cv::Rect(best.u, best.v, size.width, size.height));
            const int clipped = cv::countNonZero((win == 0) | (win == 255)) - clippedInModel_;
            low = clipped > kClippedShare * size.area()
                || looked(cache, best.angle).ncc.knownAt(pyr[0], best.u, best.v) < kLowScore;
        }
    }
    const auto agreement = [&](const Candidate& c) {
        return looked(cache, c.angle).ncc.agreementAt(pyr[0], c.u, c.v, kAgreeTiles);
    };
    // A good score short of a clean frame's that the model's tiles do not
    // bear out: a part over a model of streaks or repeats can lead the
    // correlation to a wrong pose that still scores well.
    if (!low && best.ncc < kCheckScore && top >= 1)
        low = agreement(best) < kAgreeSure;
    if (low) {
        best = climbAgreeing(pyr[0], cache, best);
        double agreed = agreement(best);
        // A part of high contrast over a model of little (a flat shape or a
        // highlight on a smooth bright surface) can outweigh the model
        // everywhere by correlation; by a score normalised locally it
        // cannot: the best places by that score are looked at too.
        if (agreed < kAgreeSure && top >= 1 && maskTurn_ == MaskTurn::Keep) {
            std::vector<cv::Mat> normPyr;
            for (int l = 0; l < top; ++l)
                normPyr.push_back(locallyNormalised(pyr[static_cast<size_t>(l)]));
            for (Candidate r : robustPlaces(pyr[static_cast<size_t>(top)], cache, top, angles)) {
                if (agreed >= kAgreeSure)
                    break;
                robustRefine(normPyr, cache, r, top, step / 2);
                if ((std::abs(r.u - best.u) <= 2 && std::abs(r.v - best.v) <= 2
                     && std::abs(r.angle - best.angle) <= step)
                    || agreement(r) < std::max(kAgreeLeast, agreed) - kClimbGain)
                    continue;
                r = climbAgreeing(pyr[0], cache, r);
                const double a = agreement(r);
                if (a > agreed) {
                    agreed = a;
                    best = r;
                }
            }
        }
        for (const Candidate& c : cands) {
            if (agreed >= kAgreeSure)
                break;
            if (c.u == chosen.u && c.v == chosen.v && c.angle == chosen.angle)
                continue;
            Candidate f = finish(c, delta, true);
            // The same pose again, or one the climb cannot lift past the
            // least agreement: not worth the climb.
            if ((std::abs(f.u - best.u) <= 2 && std::abs(f.v - best.v) <= 2 && std::abs(f.angle - best.angle) <= step)
                || agreement(f) < std::max(kAgreeLeast, agreed) - kClimbGain)
                continue;
            f = climbAgreeing(pyr[0], cache, f);
            const double a = agreement(f);
            if (a > agreed) {
                agreed = a;
                best = f;
            }
        }
        // Most of the model's texture disagrees: rather not found than a
        // wrong pose.  (A model without textured tiles cannot be judged so.)
        doubtful = agreed > -1 && agreed < kAgreeLeast;
    }

    // Rounding can carry a correlation just past 1.
    score = std::clamp(100.0 * best.ncc, 0.0, 100.0);
    angle = best.angle;
    const cv::Mat& model = models_[0];
    x = refX_ - (best.u + model.cols / 2);
    y = refY_ - (best.v + model.rows / 2);
    return best.ncc > -1 && score >= leastMatch_ && !doubtful;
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
