#pragma once
// One search of a FindShape model, stage by stage (internal to the image
// library; findshape.h says how the search goes):
//   pyramid      the search image's pyramid and the coarse angles (constructor)
//   turned       the turned models it takes from the model's store and holds
//   coarseGrid   every place at every coarse angle: the best distinct places
//   descend      places pruned by their tiles and refined level by level
//   widerLook    a low score: a whole coarse step either side looked at again
//   secondLook   still low: climbs on the agreeing tiles, the robust places,
//                the other places kept; the pose agreed with most
//   run          the stages in turn and the final choice
// findsearch.cpp holds the model store and the descent, findlook.cpp the
// second look.
#include "findshape.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace shapesearch {

// Rows 0, rowStep, 2 rowStep, ... of m (m itself for 1).
cv::Mat sampledRows(const cv::Mat& m, int rowStep);
// Rotates about the integer centre (w/2, h/2), the point Find reports.
cv::Point2f modelCentre(const cv::Mat& m);
// Contrast normalised locally: (I - local mean) / sqrt(local variance +
// floor^2), float; pixels at 0 or 255 (a clipped highlight or shadow shows
// nothing of what lies under it) and their flat surroundings come out 0.
// Whatever lies over a model then weighs no more than the model's own
// structure, however bright or dark it is.
cv::Mat locallyNormalised(const cv::Mat& img);
// The same within area of img, written there into out (made img's size
// when empty; the rest left as it is): the same bits as the whole image's.
void locallyNormalised(const cv::Mat& img, const cv::Rect& area, cv::Mat& out);

// Tiles per side of the occlusion-robust score.
constexpr int kTiles = 6;
// Below this correlation something may lie over the model: a wider search,
// and the doubt check.
constexpr double kLowScore = 0.70;
// Doubtful: at a low score, the model's agreement with the window (the
// mean of its textured tiles' correlations, on 10 x 10 tiles) below this.
// A right pose with a fifth of the model covered keeps it above 0.35 even
// blurred, noisy and relit, where its tiles' median can drop to 0.1 (the
// part over half of the textured tiles); the wrong places such a part
// leads to lie below 0.25.
constexpr double kAgreeLeast = 0.3;
// Places closer than this (coarse pixels) are one place.
constexpr int kSamePlace = 1;
// A place one level up lies within a pixel of its double at the level
// below; the refinement climbs on while the best lies on the edge of what
// it tried.
constexpr int kRefineRadius = 1;
// The second look at a low score keeps the tiles of a finer cut that
// correlate this well: a part lying over a tile's edge pulls it well below
// the uncovered ones (above 0.9), and a coarse tile half covered would lead
// the angle astray.
constexpr int kClearTiles = 16;
// The second look's grid of angles (degrees): its turned models are kept
// for every search on it.
constexpr double kClimbAngleUnit = 0.05;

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

}   // namespace shapesearch

class FindShape::Search {
public:
    // The pyramid of image, as deep as the model's while the model fits.
    // image: 8-bit, no smaller than the model.
    Search(const FindShape& shape, const cv::Mat& image);
    // Find's result for this image.
    bool run(int& x, int& y, double& score, double& angle);

private:
    struct Candidate {
        double ncc = -1;
        int u = 0, v = 0;   // top-left at the current level
        double angle = 0;
        double tiled = -1;   // the tiles' median correlation there
    };
    // Poses already scored in one climb: its rounds meet the same ones
    // again.
    struct Scored {
        int u, v;
        double angle, ncc;
    };
    using ScoredPoses = std::vector<Scored>;

    // Turned models (findsearch.cpp).  The entry under key in one part of
    // the store (map, its bytes and budget), made by make() (the entry and
    // its size) when missing: looked up under the lock, made outside it,
    // the part emptied first when the entry would take it past its budget,
    // and held by this search.
    template <typename Make>
    const Turned& kept(TurnMap& map, size_t& bytes, size_t budget, const TurnKey& key, Make make);
    const Turned& turned(int level, double angle);
    const MaskedNcc& turnedModel(int level, double angle) { return turned(level, angle).ncc; }
    // The full-resolution model turned for the second look, with its tiles'
    // sums.
    const Turned& looked(double angle);
    std::pair<std::shared_ptr<Turned>, size_t> makeLooked(double angle) const;
    // The model at a level, normalised as the search image is, turned by
    // angle and cut to the square that stays inside it at every angle of
    // the range; cut: the square's top-left in the model.
    const cv::Mat& normalisedSquare(int level, double angle, cv::Point& cut);

    // The spectrum of the template tpl() makes, for transforms of size
    // dft, kept under kind, level and angle (findsearch.cpp).
    const cv::Mat& spectrum(Kept kind, int level, double angle, cv::Size dft, const std::function<cv::Mat()>& tpl);

    // The coarse grid: the best distinct places over every angle.  False
    // when no window has texture.
    bool coarseGrid();
    // The best local maxima of one angle's scores.
    std::vector<Candidate> localPeaks(cv::Mat& result, double angle) const;
    // Ranks the places at a level by their tiles and keeps the best few and
    // those of alsoKeep; a clear lead on a high score drops the rest.
    void prune(int level, const std::vector<Candidate>& alsoKeep);
    // Refined down to level 1, pruned at every level: the place chosen.
    Candidate descend();
    void refine(Candidate& c, int level, double angleStep, bool fromCoarser);
    // Every place within radius of (cu, cv0) at a level scored at one
    // angle: best takes the one that beats it.
    void scanAround(int level, double angle, int cu, int cv0, int radius, Candidate& best);
    // The score of the model turned by angle (ncc) at (u, v), made once per
    // search: the refinements, grids and looks meet the same poses again.
    double scoreAt(const MaskedNcc& ncc, int level, int u, int v, double angle);
    // The window's score at (u, v): under rotation its sums under the mask
    // made once per place when every angle keeps the mask.
    double windowScore(const MaskedNcc& ncc, int level, int u, int v);
    // Every angle around.angle + k * da (|k| <= n) at every place within
    // radius of (u, v) at one level: the best.
    Candidate grid(int level, const Candidate& around, double da, int n, int radius);
    // The angle between the steps: the peak of the parabola through the
    // scores one step either side of the best angle, at its position.
    void split(Candidate& c, double step0);
    // Down to full resolution, the angle split between the last steps.
    Candidate finish(Candidate c, double d, bool splitAngle);
    // A low score: something may lie over the model and have led the angle
    // astray.  A whole coarse step either side at level 1, then a few final
    // steps either side at full resolution.
    Candidate widerLook(const Candidate& chosen, const Candidate& best);

    // The second look (findlook.cpp).  Whether best needs it: a low score,
    // a score clipped pixels lifted, or a good one the tiles do not bear
    // out (tiled: the tiles' median where the place was chosen).
    bool isLow(const Candidate& best, double tiled);
    double agreement(const Candidate& c);
    // Climbs best and looks at the robust places and the other places kept:
    // best becomes the pose the model agrees with most; returns that
    // agreement.
    double secondLook(const Candidate& chosen, Candidate& best);
    // The robust score's places [first, end), best first (made at the first
    // call).
    void robustLook(Candidate& best, double& agreed, size_t first, size_t end);
    // One robust place brought to full resolution and contested; not
    // contested when it comes back to best.
    void robustContest(Candidate r, Candidate& best, double& agreed);
    // c climbed and taken as best when the model agrees with it more;
    // skipped when it is best again or cannot climb past the least
    // agreement.  The climb on the clear tiles is kept unless it lost much
    // of the agreement c had.
    void contest(Candidate c, Candidate& best, double& agreed);
    // A place at level 1 the model agrees with, at its place doubled, by
    // more than margin below what contest() takes at full resolution.
    bool shortOfContest(const Candidate& atOne, double agreed, double margin);
    // A pose the model does not agree with surely: climbed on the agreement
    // itself (a pixel and a little angle a round), agreed raised with it;
    // with ridges, on past the top along a slanting ridge (the final pose's
    // climbs: a place a contest climbs is only compared).
    Candidate climbAgreement(Candidate c, double& agreed, bool ridges);
    // At full resolution: the pose climbed on the tiles that agree with the
    // model at c.
    Candidate climbAgreeing(Candidate c);
    // The window's sums over one choice of clear tiles by place.
    using PlaceSums = std::unordered_map<uint64_t, MaskedNcc::WindowSums>;
    // One sweep of the climb: every place within r of from at angle a,
    // scored on the clear tiles only.
    void climbScan(double a, const Candidate& from, int r, const std::vector<uchar>& clear, ScoredPoses& seen,
                   PlaceSums& sums, Candidate& best);
    // The model turned by t's angle at (u, v) on the clear tiles only; the
    // window's sums there taken from sums, and kept there, when every
    // angle keeps the mask.
    double onClearTiles(const Turned& t, int u, int v, const std::vector<uchar>& clear, PlaceSums& sums) const;
    // The best few places at level `level` by a score that no contrast can
    // dominate (contrast normalised locally, clipped pixels left out), at
    // every angle of the coarse search; the best place's best peak at an
    // angle well apart into robustTurn_.
    std::vector<Candidate> robustPlaces(int level);
    // Such a place brought from level `from` down to level `to` by the same
    // score (within +-1 pixel and angleStep, halved at every level):
    // correlation would let what lies over the model pull it away.  Returns
    // the angle step of the next level; -1 when a level had no place (c
    // then stays at the level above).
    double robustRefine(Candidate& c, int from, int to, double angleStep);
    // The search pyramid's level, normalised as the robust score takes it,
    // at least within area (the rest may not be made).
    const cv::Mat& normalisedLevel(int level, const cv::Rect& area);

    const FindShape& shape_;
    std::vector<cv::Mat> pyr_;   // search pyramid, 0 = full resolution
    int top_ = 0;                // coarsest level searched
    std::vector<double> angles_{0.0};
    double step_ = 0;                                   // coarse angle step
    double delta_ = 0;                                  // angle step below level 1
    std::vector<Candidate> cands_;                      // places kept
    std::vector<std::shared_ptr<const Turned>> held_;   // of the store
    // The robust look's search pyramid, normalised (levels made as needed,
    // each only within the areas it lists), and its places.
    struct NormalisedLevel {
        cv::Mat image;
        std::vector<cv::Rect> made;
    };
    std::vector<NormalisedLevel> normPyr_;
    std::vector<Candidate> robust_;
    std::optional<Candidate> robustTurn_;
    bool robustMade_ = false;
    // The second look's turned models off its grid of angles.
    std::vector<std::pair<double, std::shared_ptr<const Turned>>> ownLooks_;
    // The model's agreement by pose, and with clipped pixels left out: the
    // second look's stages meet the same poses again.
    ScoredPoses agreed_, agreedKnown_;
    // Window sums by level and place (the mask kept at every angle).
    std::unordered_map<uint64_t, MaskedNcc::WindowSums> sums_;
    // Scores by level, place and angle (in billionths of a degree, as the
    // turned models are kept).
    struct PoseKey {
        int level, u, v;
        long long angle;
        bool operator==(const PoseKey& o) const
        {
            return level == o.level && u == o.u && v == o.v && angle == o.angle;
        }
    };
    struct PoseHash {
        size_t operator()(const PoseKey& k) const
        {
            return std::hash<long long>()(k.angle) ^ (size_t(k.level) << 60) ^ (size_t(uint32_t(k.u)) << 32)
                ^ size_t(uint32_t(k.v));
        }
    };
    std::unordered_map<PoseKey, double, PoseHash> scores_;
};
