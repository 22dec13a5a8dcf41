#include "findsearch.h"

#include "imagespectrum.h"
#include "turnbilinear.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace shapesearch;

namespace {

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
// Places whose tiles' medians lie closer than this are told apart at full
// resolution.
constexpr double kLead = 0.05;
// A place this far behind a high-scoring one is dropped before the finer
// levels.
constexpr double kClearLead = 0.15;
constexpr double kFinalAngleStep = 0.1;   // degrees
// Turned models kept per model: a few full-resolution angles of a model of
// a quarter of a 5-megapixel frame; every angle the descent of a 200 x 200
// model meets over +-30 degrees (about 190 at full resolution, 40 kB each,
// with the locally normalised squares about 20 MB).
constexpr size_t kTurnedBudget = size_t(24) << 20;
// The second look's turned models kept per model: its angles lie on a grid
// of a twentieth of a degree about the poses the part takes, about 800 of a
// 200 x 200 model (of 1,201 over +-30 degrees).
constexpr size_t kLookBudget = size_t(32) << 20;

// The model turned by angle, every rowStep-th row of it (rows 0, rowStep,
// ...; all rows for 1).  Its mask lies within the part of the model that
// stays inside at every angle searched (the turning core), so every pixel
// it keeps was read from the model; turned as a set (nearest pixel), it
// keeps its size at every angle, and so scores compare across angles.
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
    // Fresh buffers: either may share a kept model's or mask.
    outModel.release();
    outMask.release();
    if (turn == MaskTurn::Keep) {
        // Only what the mask keeps is ever read.
        outMask = sampledRows(mask, rowStep);
        TurnBilinear(model, inv, size, outModel, outMask);
        return;
    }
    TurnBilinear(model, inv, size, outModel);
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
// model less its mean inside the mask (its spectrum kept with the turned
// model, the image's made once per search); the window sums under the
// mask, the rest of the measure, are made once per mask and serve every
// angle that keeps it (OpenCV's masked matcher makes them again for every
// model).
class PlaceScores {
public:
    explicit PlaceScores(const cv::Mat& img) : src_(img) { img.convertTo(img_, CV_32F); }
    // The size of the image's transform, made at the first call.
    cv::Size dftSize()
    {
        if (!spectrum_)
            spectrum_.emplace(img_);
        return spectrum_->dftSize();
    }
    // The numerator's template: the model less its mean, 0 outside the mask.
    static cv::Mat zeroMean(const cv::Mat& model, const cv::Mat& mask, const MaskedNcc& ncc)
    {
        cv::Mat out;
        model.convertTo(out, CV_32F, 1.0, -ncc.mean());
        out.setTo(0, mask == 0);
        return out;
    }
    // zeroMeanSpectrum: zeroMean's spectrum for dftSize.
    void score(const cv::Mat& mask, const cv::Mat& zeroMeanSpectrum, const MaskedNcc& ncc, cv::Mat& result)
    {
        const double n = ncc.count();
        if (mask.data != sumsMask_) {
            spreadUnder(mask, n);
            sumsMask_ = mask.data;
        }
        dftSize();
        spectrum_->correlate(zeroMeanSpectrum, mask.size(), result);
        const double sdT = ncc.stddev() * std::sqrt(n);
        for (int r = 0; r < result.rows; ++r) {
            float* p = result.ptr<float>(r);
            const double* d = spread_.ptr<double>(r);
            for (int k = 0; k < result.cols; ++k)
                p[k] = d[k] > 0 && sdT > 0 ? float(p[k] / (sdT * d[k])) : -1.f;
        }
    }

private:
    // Each window's spread under the mask (n pixels), made once for every
    // angle that keeps it; 0 where the window is flat (to a quarter grey
    // level).  The sums are the mask's runs along each row over the rows'
    // running sums, exact integers: a few thousand additions a place where
    // two correlations by transforms (of the image and of its squares) took
    // seven times as long.
    void spreadUnder(const cv::Mat& mask, double n)
    {
        struct Run {
            int row, from, to;
        };
        std::vector<Run> runs;
        for (int r = 0; r < mask.rows; ++r) {
            const uchar* m = mask.ptr<uchar>(r);
            for (int k = 0; k < mask.cols;) {
                if (!m[k]) {
                    ++k;
                    continue;
                }
                const int from = k;
                while (k < mask.cols && m[k])
                    ++k;
                runs.push_back({r, from, k});
            }
        }
        // Running sums along each row, a leading 0 (the squares in 64 bits:
        // any width).
        const int w = src_.cols + 1;
        std::vector<int32_t> s1(size_t(src_.rows) * w);
        std::vector<int64_t> s2(s1.size());
        for (int r = 0; r < src_.rows; ++r) {
            const uchar* p = src_.ptr<uchar>(r);
            int32_t* a = &s1[size_t(r) * w];
            int64_t* b = &s2[size_t(r) * w];
            a[0] = b[0] = 0;
            for (int k = 0; k < src_.cols; ++k) {
                a[k + 1] = a[k] + p[k];
                b[k + 1] = b[k] + p[k] * p[k];
            }
        }
        spread_.create(src_.rows - mask.rows + 1, src_.cols - mask.cols + 1, CV_64F);
        std::vector<int64_t> sI(size_t(spread_.cols)), sII(sI.size());
        for (int v = 0; v < spread_.rows; ++v) {
            std::fill(sI.begin(), sI.end(), 0);
            std::fill(sII.begin(), sII.end(), 0);
            for (const Run& run : runs) {
                const int32_t* a = &s1[size_t(v + run.row) * w];
                const int64_t* b = &s2[size_t(v + run.row) * w];
                for (int u = 0; u < spread_.cols; ++u) {
                    sI[size_t(u)] += a[u + run.to] - a[u + run.from];
                    sII[size_t(u)] += b[u + run.to] - b[u + run.from];
                }
            }
            double* d = spread_.ptr<double>(v);
            for (int u = 0; u < spread_.cols; ++u) {
                const double varI = double(sII[size_t(u)]) - double(sI[size_t(u)]) * double(sI[size_t(u)]) / n;
                d[u] = varI > 0.25 * n ? std::sqrt(varI) : 0;
            }
        }
    }

    cv::Mat src_, img_;
    std::optional<ImageSpectrum> spectrum_;
    cv::Mat spread_;
    const uchar* sumsMask_ = nullptr;   // the mask spread_ was made for
};

// Turned models and scores are kept by angle in billionths of a degree: the
// steps of a search reach one angle by different sums (k * step - step / 2
// and (k - 1) * step + step / 2), a bit apart, and each would be turned and
// kept on its own.
constexpr double kAngleUnitsPerDegree = 1e9;

long long angleUnits(double angle)
{
    return std::llround(angle * kAngleUnitsPerDegree);
}

// The angle a turned model is made and kept for.
double keptAngle(double angle)
{
    return double(angleUnits(angle)) / kAngleUnitsPerDegree;
}

double angleStepAt(const cv::Mat& model)
{
    const int side = std::max(model.cols, model.rows);
    return std::atan(2.0 / std::max(side, 2)) * 180.0 / CV_PI;
}

}   // namespace

FindShape::Search::Search(const FindShape& shape, const cv::Mat& image) : shape_(shape), pyr_{image}
{
    while (pyr_.size() < shape_.models_.size()) {
        cv::Mat d;
        cv::pyrDown(pyr_.back(), d);
        const cv::Mat& m = shape_.models_[pyr_.size()];
        if (d.cols < m.cols || d.rows < m.rows)
            break;
        pyr_.push_back(d);
    }
    top_ = static_cast<int>(pyr_.size()) - 1;
    // Angles of the exhaustive coarse search.
    const int range = shape_.angleRange_;
    if (range > 0) {
        step_ = angleStepAt(shape_.models_[static_cast<size_t>(top_)]);
        const int n = std::max(1, static_cast<int>(std::ceil(range / step_)));
        step_ = double(range) / n;
        angles_.clear();
        for (int k = -n; k <= n; ++k)
            angles_.push_back(k * step_);
    }
}

template <typename Make>
const FindShape::Turned& FindShape::Search::kept(TurnMap& map, size_t& bytes, size_t budget,
                                                 const TurnKey& key, Make make)
{
    TurnStore& store = *shape_.turns_;
    {
        std::lock_guard<std::mutex> lock(store.mutex);
        const auto it = map.find(key);
        if (it != map.end()) {
            it->second.used = ++store.uses;
            held_.push_back(it->second.turned);
            return *it->second.turned;
        }
    }
    std::pair<std::shared_ptr<Turned>, size_t> made = make();
    std::lock_guard<std::mutex> lock(store.mutex);
    if (bytes + made.second > budget) {
        std::vector<std::pair<uint64_t, TurnKey>> byUse;
        byUse.reserve(map.size());
        for (const auto& e : map)
            byUse.emplace_back(e.second.used, e.first);
        std::sort(byUse.begin(), byUse.end());
        for (const auto& u : byUse) {
            if (bytes + made.second <= budget / 2)
                break;
            const auto it = map.find(u.second);
            bytes -= it->second.bytes;
            map.erase(it);
        }
    }
    const auto inserted = map.emplace(key, TurnEntry{std::move(made.first), made.second, 0});
    if (inserted.second) {
        bytes += made.second;
        ++store.made;
    }
    inserted.first->second.used = ++store.uses;
    held_.push_back(inserted.first->second.turned);
    return *inserted.first->second.turned;
}

const FindShape::Turned& FindShape::Search::turned(int level, double angle)
{
    angle = keptAngle(angle);
    TurnStore& store = *shape_.turns_;
    return kept(store.byKey, store.bytes, kTurnedBudget, {Kept::Turned, level, angle, 0, 0}, [&] {
        auto t = std::make_shared<Turned>();
        const size_t l = static_cast<size_t>(level);
        const int step = shape_.rowSteps_[l];
        if (angle == 0.0) {
            t->model = sampledRows(shape_.models_[l], step);
            t->mask = sampledRows(shape_.masks_[l], step);
            t->ncc = shape_.ncc_[l];
        } else {
            rotated(shape_.models_[l], shape_.masks_[l], angle, shape_.maskTurn_, step, t->model, t->mask);
            t->ncc.setRows(t->model, t->mask, step, shape_.models_[l].rows);
            // Below the model's coarsest level only the sums are scored
            // with: the model and mask would take the store's room twice
            // over.  (Every search's coarse grid lies at that level: an
            // image no smaller than the model halves to no smaller than the
            // halved model.)
            if (l + 1 != shape_.models_.size()) {
                t->model.release();
                t->mask.release();
            }
        }
        // Unturned, the entry shares the model's buffers; turned, the masked
        // copy its sums keep, its mask unless that is the model's (kept at
        // every angle; the sums share a turned one), and at the coarsest
        // level the turned model.
        size_t bytes = t->model.total();
        if (angle != 0.0)
            bytes += t->ncc.bytes(shape_.masks_[l]);
        return std::make_pair(std::move(t), bytes);
    });
}

const FindShape::Turned& FindShape::Search::looked(double angle)
{
    // Angles off the climb's grid (a pose's split angle) hardly recur
    // between searches: kept by this search only, they would crowd the
    // grid's out of the store.
    if (std::round(angle / kClimbAngleUnit) * kClimbAngleUnit != angle) {
        for (const auto& own : ownLooks_)
            if (own.first == angle)
                return *own.second;
        ownLooks_.emplace_back(angle, makeLooked(angle).first);
        return *ownLooks_.back().second;
    }
    TurnStore& store = *shape_.turns_;
    return kept(store.looks, store.lookBytes, kLookBudget, {Kept::Turned, 0, angle, 0, 0}, [&] { return makeLooked(angle); });
}

std::pair<std::shared_ptr<FindShape::Turned>, size_t> FindShape::Search::makeLooked(double angle) const
{
    auto t = std::make_shared<Turned>();
    const int step = shape_.rowSteps_[0];
    if (angle == 0.0) {
        t->ncc = shape_.ncc_[0];
    } else {
        cv::Mat model, mask;
        rotated(shape_.models_[0], shape_.masks_[0], angle, shape_.maskTurn_, step, model, mask);
        t->ncc.setRows(model, mask, step, shape_.models_[0].rows);
    }
    t->tiles = t->ncc.tileSums(kClearTiles);
    // The masked model, its mask unless it is the model's, and its tiles'
    // sums.
    const size_t bytes = t->ncc.bytes(shape_.masks_[0])
        + t->tiles.rects.size() * (sizeof(cv::Rect) + 3 * sizeof(double)) + sizeof(Turned);
    return std::make_pair(std::move(t), bytes);
}

const cv::Mat& FindShape::Search::normalisedSquare(int level, double angle, cv::Point& cut)
{
    angle = keptAngle(angle);
    const cv::Mat& model = shape_.models_[static_cast<size_t>(level)];
    const double a = std::min(shape_.angleRange_, 45) * CV_PI / 180.0;
    const int side = std::max(1, int(std::min(model.cols, model.rows) / (std::cos(a) + std::sin(a))) - 2);
    const cv::Point2f centre = modelCentre(model);
    cut = cv::Point(std::max(0, int(centre.x) - side / 2), std::max(0, int(centre.y) - side / 2));
    // Kept in the store with the turned models, under levels of their own,
    // and so is the normalised model they are turned from.
    TurnStore& store = *shape_.turns_;
    const cv::Mat& whole = kept(store.byKey, store.bytes, kTurnedBudget, {Kept::Normalised, level, 0.0, 0, 0}, [&] {
                               auto t = std::make_shared<Turned>();
                               t->model = locallyNormalised(model);
                               const size_t bytes = t->model.total() * 4;
                               return std::make_pair(std::move(t), bytes);
                           }).model;
    const cv::Point at = cut;
    return kept(store.byKey, store.bytes, kTurnedBudget, {Kept::NormalisedSquare, level, angle, 0, 0}, [&] {
               auto t = std::make_shared<Turned>();
               cv::Mat n = whole;
               if (angle != 0.0) {
                   n = cv::Mat();   // a fresh one: the kept model stays as it is
                   cv::warpAffine(whole, n, cv::getRotationMatrix2D(centre, angle, 1.0), whole.size(), cv::INTER_LINEAR,
                                  cv::BORDER_REPLICATE);
               }
               t->model = n(cv::Rect(at.x, at.y, std::min(side, model.cols - at.x), std::min(side, model.rows - at.y)))
                              .clone();
               const size_t bytes = t->model.total() * 4;
               return std::make_pair(std::move(t), bytes);
           })
        .model;
}

const cv::Mat& FindShape::Search::spectrum(Kept kind, int level, double angle, cv::Size dft,
                                           const std::function<cv::Mat()>& tpl)
{
    TurnStore& store = *shape_.turns_;
    return kept(store.byKey, store.bytes, kTurnedBudget, {kind, level, angle, dft.width, dft.height}, [&] {
               auto t = std::make_shared<Turned>();
               t->model = ImageSpectrum::spectrumOf(tpl(), dft);
               const size_t bytes = t->model.total() * 4;
               return std::make_pair(std::move(t), bytes);
           })
        .model;
}

bool FindShape::Search::coarseGrid()
{
    const size_t top = static_cast<size_t>(top_);
    const cv::Mat& img = pyr_[top];
    const cv::Mat& topModel = shape_.models_[top];
    std::vector<Candidate> peaks;
    cv::Mat result;
    const bool sampledTop = shape_.rowSteps_[top] > 1;
    PlaceScores places(img);
    for (double a : angles_) {
        if (sampledTop) {
            // A search image hardly larger than a big model: few places.
            const MaskedNcc& ncc = turnedModel(top_, a);
            result.create(img.rows - topModel.rows + 1, img.cols - topModel.cols + 1, CV_32FC1);
            for (int v = 0; v < result.rows; ++v)
                for (int u = 0; u < result.cols; ++u)
                    result.at<float>(v, u) = static_cast<float>(ncc.at(img, u, v).ncc);
        } else if (a == 0.0 && shape_.ncc_[top].fullMask()) {
            cv::matchTemplate(img, topModel, result, cv::TM_CCOEFF_NORMED);
        } else {
            const Turned& t = turned(top_, a);
            places.score(t.mask, spectrum(Kept::Spectrum, top_, a, places.dftSize(), [&] { return PlaceScores::zeroMean(t.model, t.mask, t.ncc); }),
                         t.ncc, result);
        }
        const std::vector<Candidate> local = localPeaks(result, a);
        peaks.insert(peaks.end(), local.begin(), local.end());
    }
    if (peaks.empty())
        return false;
    // Distinct places, best first: a peak near a better one at another angle
    // is the same place.
    std::sort(peaks.begin(), peaks.end(), [](const Candidate& a, const Candidate& b) { return a.ncc > b.ncc; });
    for (const Candidate& p : peaks) {
        if (cands_.size() >= kPlaces)
            break;
        const bool seen = std::any_of(cands_.begin(), cands_.end(), [&](const Candidate& c) {
            return std::abs(c.u - p.u) <= kSamePlace && std::abs(c.v - p.v) <= kSamePlace;
        });
        if (!seen)
            cands_.push_back(p);
    }
    return true;
}

std::vector<FindShape::Search::Candidate> FindShape::Search::localPeaks(cv::Mat& result, double angle) const
{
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
                local.push_back({v, k, r, angle});
        }
    }
    std::sort(local.begin(), local.end(), [](const Candidate& x, const Candidate& y) { return x.ncc > y.ncc; });
    if (local.size() > kPeaksPerAngle)
        local.resize(kPeaksPerAngle);
    return local;
}

void FindShape::Search::prune(int level, const std::vector<Candidate>& alsoKeep)
{
    for (Candidate& c : cands_)
        c.tiled = turnedModel(level, c.angle).tiledAt(pyr_[static_cast<size_t>(level)], c.u, c.v, kTiles);
    std::stable_sort(cands_.begin(), cands_.end(), [](const Candidate& a, const Candidate& b) { return a.tiled > b.tiled; });
    std::vector<Candidate> keep(cands_.begin(), cands_.begin() + std::min(cands_.size(), kKept));
    const auto samePlace = [](const Candidate& a, const Candidate& b) { return a.u == b.u && a.v == b.v; };
    for (const Candidate& c : cands_)
        if (std::any_of(alsoKeep.begin(), alsoKeep.end(), [&](const Candidate& k) { return samePlace(k, c); })
            && std::none_of(keep.begin(), keep.end(), [&](const Candidate& k) { return samePlace(k, c); }))
            keep.push_back(c);
    cands_ = std::move(keep);
    // A clear lead on a high score: the others are not worth the finer
    // levels (and a clean frame costs no more than one place).
    const Candidate& lead0 = cands_.front();
    if (lead0.ncc >= kLowScore && lead0.tiled >= kLowScore)
        cands_.erase(std::remove_if(cands_.begin() + 1, cands_.end(),
                                    [&](const Candidate& c) {
                                        return c.tiled < lead0.tiled - kClearLead && c.ncc < lead0.ncc - kClearLead;
                                    }),
                     cands_.end());
}

FindShape::Search::Candidate FindShape::Search::descend()
{
    // Places are ranked by the tiles' median, not by the correlation: a
    // part lying over the model pulls the right place's correlation below
    // wrong ones, but moves the median of the tiles it leaves alone hardly
    // at all.  At the coarsest level the best places by correlation stay
    // too: its tiles are small.
    delta_ = step_ / 2;
    prune(top_, std::vector<Candidate>(cands_.begin(), cands_.begin() + std::min(cands_.size(), kKeptByNcc)));
    for (int l = top_ - 1; l >= 1; --l) {
        for (Candidate& c : cands_)
            refine(c, l, delta_, true);
        delta_ /= 2;
        prune(l, {});
    }
    Candidate best = cands_.front();
    // Places whose tiles hardly differ one level up (a part showing the
    // model's own content at a wrong place): decided at full resolution,
    // where the tiles are finer.
    if (top_ >= 1 && best.tiled < kLowScore) {
        double bestAtFull = -2;
        for (const Candidate& c : cands_) {
            if (c.tiled < cands_.front().tiled - kLead)
                continue;
            Candidate f = c;
            refine(f, 0, delta_, true);
            const double t = turnedModel(0, f.angle).tiledAt(pyr_[0], f.u, f.v, kTiles);
            if (t > bestAtFull) {
                bestAtFull = t;
                best = c;
            }
        }
    }
    return best;
}

void FindShape::Search::refine(Candidate& c, int level, double angleStep, bool fromCoarser)
{
    const cv::Mat& img = pyr_[static_cast<size_t>(level)];
    const cv::Mat& model = shape_.models_[static_cast<size_t>(level)];
    const int range = shape_.angleRange_;
    const int maxU = img.cols - model.cols;
    const int maxV = img.rows - model.rows;
    int cu = fromCoarser ? c.u * 2 : c.u;
    int cv0 = fromCoarser ? c.v * 2 : c.v;
    int radius = fromCoarser ? kRefineRadius : 1;
    // Climbs: while the best lies on the edge of what was tried, the peak
    // may lie beyond it (a part over the model biases the coarser levels).
    for (int round = 0; round < kClimbRounds; ++round) {
        std::vector<double> angles{c.angle};
        if (range > 0) {
            angles.push_back(std::max(-double(range), c.angle - angleStep));
            angles.push_back(std::min(double(range), c.angle + angleStep));
        }
        Candidate best;
        best.angle = c.angle;
        for (double a : angles)
            scanAround(level, a, cu, cv0, radius, best);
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

void FindShape::Search::scanAround(int level, double angle, int cu, int cv0, int radius, Candidate& best)
{
    const MaskedNcc& ncc = turnedModel(level, angle);
    const cv::Mat& img = pyr_[static_cast<size_t>(level)];
    const cv::Size size = ncc.size();
    for (int v = std::max(0, cv0 - radius); v <= std::min(img.rows - size.height, cv0 + radius); ++v)
        for (int u = std::max(0, cu - radius); u <= std::min(img.cols - size.width, cu + radius); ++u) {
            const double s = scoreAt(ncc, level, u, v, angle);
            if (s > best.ncc) {
                best.ncc = s;
                best.u = u;
                best.v = v;
                best.angle = angle;
            }
        }
}

double FindShape::Search::scoreAt(const MaskedNcc& ncc, int level, int u, int v, double angle)
{
    const PoseKey pose{level, u, v, angleUnits(angle)};
    const auto known = scores_.find(pose);
    if (known != scores_.end())
        return known->second;
    const double s = windowScore(ncc, level, u, v);
    scores_.emplace(pose, s);
    return s;
}

double FindShape::Search::windowScore(const MaskedNcc& ncc, int level, int u, int v)
{
    const cv::Mat& img = pyr_[static_cast<size_t>(level)];
    // Shift only, a place meets one angle: one pass over the window is
    // cheaper than the sums apart.
    if (shape_.maskTurn_ != MaskTurn::Keep || shape_.angleRange_ == 0)
        return ncc.at(img, u, v).ncc;
    const uint64_t key = (uint64_t(level) << 56) | (uint64_t(uint32_t(v)) << 28) | uint64_t(uint32_t(u));
    auto it = sums_.find(key);
    if (it == sums_.end())
        it = sums_.emplace(key, ncc.sumsAt(img, u, v)).first;
    return ncc.at(img, u, v, it->second).ncc;
}

FindShape::Search::Candidate FindShape::Search::grid(int level, const Candidate& around, double da, int n, int radius)
{
    const int range = shape_.angleRange_;
    Candidate w = around;
    w.ncc = -2;
    for (int k = -n; k <= n; ++k) {
        const double a = around.angle + k * da;
        if (a < -range || a > range)
            continue;
        scanAround(level, a, around.u, around.v, radius, w);
    }
    return w;
}

void FindShape::Search::split(Candidate& c, double step0)
{
    const double lo = std::max(-double(shape_.angleRange_), c.angle - step0);
    const double hi = std::min(double(shape_.angleRange_), c.angle + step0);
    if (lo < c.angle && hi > c.angle) {
        // Mostly scored already, by the climb or the grid that ended at c.
        const double sl = scoreAt(turnedModel(0, lo), 0, c.u, c.v, lo);
        const double sh = scoreAt(turnedModel(0, hi), 0, c.u, c.v, hi);
        const double curve = sl - 2 * c.ncc + sh;
        if (curve < 0)
            c.angle += std::clamp(0.5 * (sl - sh) / curve * step0, -step0 / 2, step0 / 2);
    }
}

FindShape::Search::Candidate FindShape::Search::finish(Candidate c, double d, bool splitAngle)
{
    const int range = shape_.angleRange_;
    if (top_ >= 1) {
        refine(c, 0, d, true);
        d /= 2;
    }
    if (range > 0 && top_ >= 1) {
        if (splitAngle)
            split(c, d * 2);
        d = 0;
    }
    // Small models have few levels: finish the angle at full resolution.
    while (range > 0 && d > kFinalAngleStep) {
        refine(c, 0, d, false);
        d /= 2;
    }
    return c;
}

FindShape::Search::Candidate FindShape::Search::widerLook(const Candidate& chosen, const Candidate& best)
{
    Candidate start = chosen;
    start.u = best.u / 2;
    start.v = best.v / 2;
    const Candidate w = finish(grid(1, start, step_ / 4, 4, 2), delta_, false);
    Candidate g = grid(0, w, delta_, 3, 1);
    const Candidate b0 = finish(chosen, delta_, false);
    const Candidate g2 = grid(0, b0, delta_, 3, 1);
    if (g2.ncc > g.ncc)
        g = g2;
    if (g.ncc <= b0.ncc)
        return best;
    split(g, delta_);
    return g;
}

bool FindShape::Search::run(int& x, int& y, double& score, double& angle)
{
    if (!coarseGrid())
        return false;
    const Candidate chosen = descend();
    Candidate best = finish(chosen, delta_, true);
    if (shape_.angleRange_ > 0 && top_ >= 1 && best.ncc < kLowScore)
        best = widerLook(chosen, best);
    // Still a low score: something lies over the model and pulls the
    // correlation's peak (the angle above all) towards itself.  Most of the
    // model's texture disagreeing even after the second look: rather not
    // found than a wrong pose.  (A model without textured tiles cannot be
    // judged so.)
    bool doubtful = false;
    if (isLow(best, chosen.tiled)) {
        const double agreed = secondLook(chosen, best);
        doubtful = agreed > -1 && agreed < kAgreeLeast;
    }
    // Rounding can carry a correlation just past 1.
    score = std::clamp(100.0 * best.ncc, 0.0, 100.0);
    angle = best.angle;
    const cv::Mat& model = shape_.models_[0];
    x = shape_.refX_ - (best.u + model.cols / 2);
    y = shape_.refY_ - (best.v + model.rows / 2);
    return best.ncc > -1 && score >= shape_.leastMatch_ && !doubtful;
}
