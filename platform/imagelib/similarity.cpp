/*
 * Compares a cut of fixed size with stored templates by masked normalised cross-correlation, and
 * returns the best score from 0 to 100 along with a map of differing pixels. Create fixes the
 * size, mask, margin and pyramid depth, and drops any earlier templates. AddTemp keeps copies of
 * matching cuts, and Train builds each template's correlators on the inner part (the cut minus the
 * margin) at every level; Match returns 0 until Train has succeeded. Match tries shifts of up to
 * the margin, exhaustively at the coarsest level and then one pixel at a time down the pyramid;
 * flat cuts and flat templates are judged by their means instead.
 */
#include "similarity.h"

#include "maskedncc.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxMargin = 8;
constexpr int kMaxCoarseLevels = 2;
constexpr int kMinCoarseSide = 16;
// Templates whose coarse score trails the best by more than this are not
// refined: they cannot win at full resolution.
constexpr double kPruneMargin = 0.1;

cv::Mat maskAt(const cv::Mat& mask, int level)
{
    // Level 0 returns the given mask itself. pyrDown blurs the 0/255 edges into grey, and the
    // threshold at 127 makes each coarse mask binary again.
    cv::Mat m = mask;
    for (int l = 0; l < level; ++l) {
        cv::Mat down;
        cv::pyrDown(m, down);
        m = down;
    }
    if (level > 0)
        cv::threshold(m, m, 127, 255, cv::THRESH_BINARY);
    return m;
}

}   // namespace

void SURF::Create(int w, int h, const cv::Mat& mask)
{
    Clear();
    w_ = std::max(0, w);
    h_ = std::max(0, h);
    if (w_ == 0 || h_ == 0)
        return;
    mask_ = NormalisedMask(w_, h_, mask);
    // The margin is at most 8 and at most an eighth of the shorter side: 64x64 gives 8, and 40x100
    // gives 5.
    margin_ = std::min({kMaxMargin, w_ / 8, h_ / 8});
    const int innerSide = std::min(w_, h_) - 2 * margin_;
    levels_ = 1;
    // A coarser level is added while its inner side stays at least 16 and its margin at least 1
    // pixel, up to two coarse levels. 64x64 (inner side 48) gets 2 levels, since 48 >> 2 = 12;
    // 200x200 (inner side 184) gets 3.
    while (levels_ - 1 < kMaxCoarseLevels && (innerSide >> levels_) >= kMinCoarseSide && (margin_ >> levels_) >= 1)
        ++levels_;
}

void SURF::AddTemp(const cv::Mat& cut, int, int, int)
{
    // Cuts of another size or type, and cuts added before Create, are ignored without notice.
    if (w_ == 0 || cut.cols != w_ || cut.rows != h_ || cut.type() != CV_8UC1)
        return;
    Template t;
    // clone keeps the template from sharing pixels with the caller's Mat.
    t.image = cut.clone();
    templates_.push_back(std::move(t));
}

void SURF::Train(int, int, int, int)
{
    valid_ = false;
    if (templates_.empty())
        return;
    std::vector<cv::Mat> masks(static_cast<size_t>(levels_));
    for (int l = 0; l < levels_; ++l)
        masks[static_cast<size_t>(l)] = maskAt(mask_, l);
    for (Template& t : templates_) {
        t.levels.clear();
        cv::Mat img = t.image;
        for (int l = 0; l < levels_; ++l) {
            if (l > 0) {
                cv::Mat down;
                cv::pyrDown(img, down);
                img = down;
            }
            Level lv;
            // At level l the margin and the sides are halved l times, rounding down, so the inner
            // rectangle fits inside the pyrDown image, which rounds up.
            lv.offset = margin_ >> l;
            const int iw = (w_ >> l) - 2 * lv.offset;
            const int ih = (h_ >> l) - 2 * lv.offset;
            // A level too small for an inner part ends this template's pyramid; the search code
            // uses levels.size(), not levels_.
            if (iw < 1 || ih < 1)
                break;
            const cv::Rect inner(lv.offset, lv.offset, iw, ih);
            lv.inner.set(img(inner), masks[static_cast<size_t>(l)](inner));
            t.levels.push_back(std::move(lv));
        }
        const MaskedNcc& base = t.levels.front().inner;
        // Flatness and mean are taken at full resolution only.
        t.flat = base.empty() || base.stddev() < kFlatStdDev;
        t.mean = base.mean();
    }
    valid_ = true;
}

void SURF::Clear()
{
    w_ = h_ = margin_ = 0;
    levels_ = 1;
    valid_ = false;
    mask_.release();
    templates_.clear();
}

std::vector<cv::Mat> SURF::pyramid(const cv::Mat& cut) const
{
    std::vector<cv::Mat> pyr(static_cast<size_t>(levels_));
    pyr[0] = cut;
    for (int l = 1; l < levels_; ++l)
        cv::pyrDown(pyr[static_cast<size_t>(l - 1)], pyr[static_cast<size_t>(l)]);
    return pyr;
}

// The exhaustive search at the template's coarsest level.
SURF::Candidate SURF::coarseSearch(const Template& t, const std::vector<cv::Mat>& pyr)
{
    const int top = static_cast<int>(t.levels.size()) - 1;
    const MaskedNcc& ncc = t.levels[static_cast<size_t>(top)].inner;
    const cv::Mat& img = pyr[static_cast<size_t>(top)];
    // The inner part's top-left corner ranges over every position that keeps it inside the level
    // image; the position equal to the level's offset is the unshifted alignment.
    const int maxX = img.cols - ncc.size().width;
    const int maxY = img.rows - ncc.size().height;
    Candidate best;
    for (int y = 0; y <= maxY; ++y)
        for (int x = 0; x <= maxX; ++x) {
            const double v = ncc.at(img, x, y).ncc;
            // The strict > keeps the first of equal scores in row-by-row order.
            if (v > best.ncc) {
                best = {v, x, y};
            }
        }
    return best;
}

// From the coarsest level down, +-1 pixel per finer level.
SURF::Candidate SURF::refine(const Template& t, Candidate c, const std::vector<cv::Mat>& pyr)
{
    const int top = static_cast<int>(t.levels.size()) - 1;
    for (int l = top - 1; l >= 0; --l) {
        const MaskedNcc& ncc = t.levels[static_cast<size_t>(l)].inner;
        const cv::Mat& img = pyr[static_cast<size_t>(l)];
        const int maxX = img.cols - ncc.size().width;
        const int maxY = img.rows - ncc.size().height;
        // Same shift, twice as many pixels, relative to this level's margin.
        const int o1 = t.levels[static_cast<size_t>(l + 1)].offset;
        const int o0 = t.levels[static_cast<size_t>(l)].offset;
        // For example, a coarse position c.x = 5 with o1 = 4 is a shift of 1; at the finer level
        // with o0 = 8 that becomes a shift of 2, so the search centres on x = 10.
        const int cx = o0 + 2 * (c.x - o1), cy = o0 + 2 * (c.y - o1);
        Candidate best;
        // Only the 3x3 neighbourhood, clipped to the valid range, is searched, because one coarse
        // pixel spans two fine ones.
        for (int y = std::max(0, cy - 1); y <= std::min(maxY, cy + 1); ++y)
            for (int x = std::max(0, cx - 1); x <= std::min(maxX, cx + 1); ++x) {
                const double v = ncc.at(img, x, y).ncc;
                if (v > best.ncc)
                    best = {v, x, y};
            }
        c = best;
    }
    return c;
}

// Marked pixels: cut(p) against the best template at p - shift.
void SURF::markDifferences(const cv::Mat& cut, const Template& t, const Candidate& b, cv::Mat& out) const
{
    // b is the best inner position at full resolution; subtracting the margin gives the cut's
    // shift relative to the template.
    const int dx = b.x - margin_;
    const int dy = b.y - margin_;
    // Only the overlap is compared: with dx = 2, cut columns 2..w-1 meet template columns 0..w-3,
    // and the columns left uncovered by the shift stay 0 in out.
    const cv::Rect cutArea = cv::Rect(0, 0, w_, h_) & cv::Rect(dx, dy, w_, h_);
    if (cutArea.empty())
        return;
    const cv::Rect tplArea = cutArea - cv::Point(dx, dy);
    cv::Mat diff;
    cv::absdiff(cut(cutArea), t.image(tplArea), diff);
    cv::Mat marked = diff > kMarkDifference;
    cv::Mat o = out(cutArea);
    // A pixel is marked when it differs by more than kMarkDifference and lies inside the mask;
    // writing through the view of out changes only the overlap.
    cv::bitwise_and(marked, mask_(cutArea), o);
}

double SURF::Match(const cv::Mat& cut, cv::Mat& out) const
{
    // out is sized and cleared before any check, so a rejected cut still gets an all-zero map once
    // Create has set a size.
    if (w_ > 0)
        out.create(h_, w_, CV_8UC1);
    if (!out.empty())
        out.setTo(0);
    if (!valid_ || cut.cols != w_ || cut.rows != h_ || cut.type() != CV_8UC1)
        return 0;

    const std::vector<cv::Mat> pyr = pyramid(cut);
    const size_t nT = templates_.size();
    std::vector<Candidate> cand(nT);

    // The cut's own flatness, on the inner part every template compares with
    // (all templates share the mask).
    const MaskedNcc::Window win = templates_.front().levels.front().inner.at(cut, margin_, margin_);
    const bool cutFlat = win.stddev < kFlatStdDev;

    // Flat templates and the exhaustive search at the coarsest level.  A flat
    // cut against a textured template scores 0 even when a faint trace of
    // the pattern would still correlate.
    double bestCoarse = -2;
    for (size_t k = 0; k < nT; ++k) {
        const Template& t = templates_[k];
        if (t.flat || cutFlat) {
            // Two flat areas score 1.0 only when their means are close; any other pair involving a
            // flat area scores -1.
            const bool same = t.flat && cutFlat && std::abs(win.mean - t.mean) <= kFlatMeanTolerance;
            cand[k] = {same ? 1.0 : -1.0, margin_, margin_};
            continue;
        }
        cand[k] = coarseSearch(t, pyr);
        bestCoarse = std::max(bestCoarse, cand[k].ncc);
    }

    // Only the templates that can still win are refined.
    for (size_t k = 0; k < nT; ++k) {
        const Template& t = templates_[k];
        if (t.flat || cutFlat)
            continue;
        // A single-level template has nothing to refine, so its coarse score stands; any other
        // template trailing the best coarse score by more than kPruneMargin drops to -1 without
        // refinement.
        if (t.levels.size() > 1 && cand[k].ncc < bestCoarse - kPruneMargin)
            cand[k].ncc = -1;
        else
            cand[k] = refine(t, cand[k], pyr);
    }

    size_t bestK = 0;
    // Ties keep the lower template index.
    for (size_t k = 1; k < nT; ++k)
        if (cand[k].ncc > cand[bestK].ncc)
            bestK = k;
    // Rounding can carry a correlation just past 1.
    const double score = std::clamp(100.0 * cand[bestK].ncc, 0.0, 100.0);
    markDifferences(cut, templates_[bestK], cand[bestK], out);
    return score;
}
