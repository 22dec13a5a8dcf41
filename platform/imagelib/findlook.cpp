// The second look of a search at a low score (findsearch.h).
#include "findsearch.h"

#include "imagespectrum.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace shapesearch;

namespace {

// More of the window clipped (at 0 or 255) than of the model: the score
// may owe more to a highlight or a shadow than to the model.
constexpr double kClippedShare = 0.02;
// Below this a pose is looked at again unless its tiles agree well.
constexpr double kCheckScore = 0.9;
// Places by the locally normalised score brought to full resolution at a
// low score.
constexpr size_t kRobustPlaces = 3;
// ...and this many more when the model agrees with the pose found below
// kAgreeDoubt even after a climb on the agreement itself.
constexpr size_t kRobustLater = 5;
constexpr double kAgreeDoubt = 0.5;
// ...and then the best of them at an angle this many coarse steps or more
// from its own.
constexpr double kTurnApart = 2;
// The model's agreement with a window: the mean of its textured tiles'
// correlations on this many tiles per side.
constexpr int kAgreeTiles = 10;
// A pose agreed with this well is the place: a wrong one agrees over little
// more than what a part showing the model's own content covers.  The other
// places kept are not brought to full resolution then (they only ever
// came back to the same pose, a tenth of a degree apart).
constexpr double kAgreeSure = 0.65;
// What a climb must gain on a pose agreed with surely: a right pose gains
// a few hundredths, one a few pixels off along streaks 0.08.
constexpr double kSureGain = 0.05;
// The most the second look raises a pose's agreement (it moves the pose by
// a pixel or two and a fraction of a degree: seen up to 0.06).
constexpr double kClimbGain = 0.1;
// A place the model agrees with this much less than a contest asks, at its
// place a level up doubled, is not brought to full resolution: of the
// places a contest went on to climb, no robust place lay more than 0.01
// below, no place kept 0.12 (a full-resolution pixel and half an angle
// step move the tiles of a place kept more).
constexpr double kRobustShort = 0.1;
constexpr double kKeptShort = 0.2;
// The clear tiles of the climb (kClearTiles per side) correlate this well;
// they are chosen again where the climb leads, this many times.
constexpr double kTileClear = 0.5;
constexpr int kClearRounds = 3;
// The last climb, on the agreement itself: rounds of a pixel and this
// angle either side (enough to cover a pose 3 degrees off: a part over a
// model of streaks can hold it a degree and a half off).
constexpr int kAgreeClimbRounds = 16;
constexpr double kAgreeClimbAngle = 0.2;   // degrees
// How far along a ridge of agreement the climb looks past its top.
constexpr int kRidgeReach = 3;
// The glance along it reads every this many rows of each tile.
constexpr int kGlanceRows = 4;

constexpr double kNormSigma = 2.0;
constexpr double kNormFloor = 3.0;
// How far GaussianBlur reaches on floats at kNormSigma (4 sigma).
constexpr int kNormReach = int(kNormSigma * 4 + 0.5);

// matchTemplate's zero-mean normalised correlation (TM_CCOEFF_NORMED) of a
// float template at the few places of a float image hardly larger than it:
// one product per place (matchTemplate takes a template this size through
// Fourier transforms of the whole image).  The image's window sums are
// made once and serve every template of the same size.  Flat windows
// score 0.
class FewPlaces {
public:
    explicit FewPlaces(const cv::Mat& img) : img_(img) { cv::integral(img, s_, sq_, CV_64F, CV_64F); }
    void score(const cv::Mat& tpl, cv::Mat& result) const
    {
        result.create(img_.rows - tpl.rows + 1, img_.cols - tpl.cols + 1, CV_32F);
        const double n = double(tpl.total());
        const double sT = cv::sum(tpl)[0];
        const double varT = tpl.dot(tpl) - sT * sT / n;
        const int w = tpl.cols, h = tpl.rows;
        for (int r = 0; r < result.rows; ++r)
            for (int c = 0; c < result.cols; ++c) {
                const auto box = [&](const cv::Mat& m) {
                    return m.at<double>(r + h, c + w) - m.at<double>(r, c + w) - m.at<double>(r + h, c)
                        + m.at<double>(r, c);
                };
                const double sI = box(s_);
                const double varI = box(sq_) - sI * sI / n;
                const double num = img_(cv::Rect(c, r, w, h)).dot(tpl) - sT * sI / n;
                result.at<float>(r, c) = varI > 1e-6 * n && varT > 1e-6 * n ? float(num / std::sqrt(varI * varT)) : 0.f;
            }
    }

private:
    cv::Mat img_, s_, sq_;
};

}   // namespace

cv::Mat shapesearch::locallyNormalised(const cv::Mat& img)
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

void shapesearch::locallyNormalised(const cv::Mat& img, const cv::Rect& area, cv::Mat& out)
{
    // The blur's reach around the area, no further: where that meets the
    // image's edge the border is the image's own, elsewhere what lies
    // beyond it never reaches the area.
    const cv::Rect around = cv::Rect(area.x - kNormReach, area.y - kNormReach, area.width + 2 * kNormReach,
                                     area.height + 2 * kNormReach)
        & cv::Rect(0, 0, img.cols, img.rows);
    const cv::Mat part = locallyNormalised(img(around));
    out.create(img.size(), CV_32F);
    part(cv::Rect(area.tl() - around.tl(), area.size())).copyTo(out(area));
}

double FindShape::Search::agreement(const Candidate& c)
{
    return scoredOnce(&agreed_, c.u, c.v, c.angle,
                      [&] { return looked(c.angle).ncc.agreementAt(pyr_[0], c.u, c.v, kAgreeTiles); });
}

bool FindShape::Search::isLow(const Candidate& best, double tiled)
{
    // Clipped pixels (a highlight, a deep shadow) show nothing of the model:
    // a score they lift past the low mark is not a high one.
    bool low = best.ncc < kLowScore;
    if (!low && best.ncc > -1) {
        const cv::Size size = shape_.models_[0].size();
        const cv::Mat win = pyr_[0](cv::Rect(best.u, best.v, size.width, size.height));
        double lo = 0, hi = 0;
        cv::minMaxLoc(win, &lo, &hi);
        if (lo <= 0 || hi >= 255) {
            const int clipped = cv::countNonZero((win == 0) | (win == 255)) - shape_.clippedInModel_;
            low = clipped > kClippedShare * size.area() || looked(best.angle).ncc.knownAt(pyr_[0], best.u, best.v) < kLowScore;
        }
    }
    // A good score short of a clean frame's that the model's tiles do not
    // bear out: a part over a model of streaks or repeats can lead the
    // correlation to a wrong pose that still scores well.  So can a high
    // score whose tiles mostly disagreed a level up: a copy of the model's
    // most textured part, elsewhere, carries the score of a model of little
    // texture besides.
    if (!low && (best.ncc < kCheckScore || (tiled > -1 && tiled < kLowScore)) && top_ >= 1)
        low = agreement(best) < kAgreeSure;
    return low;
}

double FindShape::Search::secondLook(const Candidate& chosen, Candidate& best)
{
    // The pose is climbed again on the tiles that agree with the model, the
    // rest left out; so are the other places kept, each brought to full
    // resolution (the part can lift a wrong place or angle above the right
    // one one level up).  The pose the model agrees with most wins.
    best = climbAgreeing(best);
    double agreed = agreement(best);
    const bool robust = top_ >= 1 && shape_.maskTurn_ == MaskTurn::Keep;
    if (agreed < kAgreeSure && robust)
        robustLook(best, agreed, 0, kRobustPlaces);
    for (const Candidate& c : cands_) {
        if (agreed >= kAgreeSure)
            break;
        if (c.u == chosen.u && c.v == chosen.v && c.angle == chosen.angle)
            continue;
        if (top_ >= 1 && shortOfContest(c, agreed, kKeptShort))
            continue;
        contest(finish(c, delta_, true), best, agreed);
    }
    // Along a picture's streaks the correlation is the same a few pixels
    // either way: even a pose the model agrees with surely may lie there
    // when something over the model holds its score low.  Taken only when
    // the model agrees clearly more (the climb moves a right pose by a
    // pixel or a few tenths of a degree either way).
    if (agreed >= kAgreeSure && best.ncc < kLowScore) {
        double climbed = agreed;
        const Candidate c = climbAgreement(best, climbed, true);
        if (climbed >= agreed + kSureGain) {
            best = c;
            agreed = climbed;
        }
    }
    // Little agreement: the pose may lie a few pixels off, or elsewhere.
    if (agreed > -1 && agreed < kAgreeSure) {
        best = climbAgreement(best, agreed, true);
        // Still little: the right place may have scored below what lies
        // over it by correlation and by the robust score's first places
        // (the picture's own texture turned over the model); its next ones.
        const Candidate was = best;
        if (agreed < kAgreeDoubt && robust) {
            robustLook(best, agreed, kRobustPlaces, kRobustPlaces + kRobustLater);
            // And the best place at another angle: the model's own texture,
            // turned, over the model can lead there at a wrong angle.
            if (agreed < kAgreeSure && robustTurn_)
                robustContest(*robustTurn_, best, agreed);
        }
        if (best.u != was.u || best.v != was.v || best.angle != was.angle)
            best = climbAgreement(best, agreed, true);
    }
    return agreed;
}

FindShape::Search::Candidate FindShape::Search::climbAgreement(Candidate c, double& agreed, bool ridges)
{
    // The climbs above follow the correlation on the clear tiles; where
    // little of the model is textured (a smooth bright surface, blurred)
    // its peak is broad, and what lies over the model can hold it a few
    // pixels off the place the model's tiles agree with most.
    const cv::Mat& img = pyr_[0];
    const int range = shape_.angleRange_;
    const cv::Size size = shape_.models_[0].size();
    // Clipped pixels show nothing of the model: left out of the tiles here
    // (a highlight's edge would pull the angle towards itself).
    const auto known = [&](int u, int v, double a) {
        return scoredOnce(&agreedKnown_, u, v, a,
                          [&] { return looked(a).ncc.agreementAt(img, u, v, kAgreeTiles, true); });
    };
    double most = known(c.u, c.v, c.angle);
    const auto tryPose = [&](int u, int v, double a) {
        const double s = known(u, v, a);
        if (s > most) {
            most = s;
            c.u = u;
            c.v = v;
            c.angle = a;
        }
    };
    // A round: the places around at the pose's angle, then the angle either
    // side at the best of them.
    for (int round = 0; round < kAgreeClimbRounds; ++round) {
        const Candidate from = c;
        for (int v = std::max(0, from.v - 1); v <= std::min(img.rows - size.height, from.v + 1); ++v)
            for (int u = std::max(0, from.u - 1); u <= std::min(img.cols - size.width, from.u + 1); ++u)
                tryPose(u, v, from.angle);
        const Candidate at = c;
        for (int k = -1; k <= 1 && range > 0; k += 2) {
            const double a = std::round((at.angle + k * kAgreeClimbAngle) / kClimbAngleUnit) * kClimbAngleUnit;
            if (a >= -range && a <= range)
                tryPose(at.u, at.v, a);
        }
        if (c.u != from.u || c.v != from.v || c.angle != from.angle)
            continue;
        if (!ridges)
            break;
        // Along streaks at a slant the agreement is a ridge the pixel grid
        // meets only every few pixels: the next place on it lies two or
        // three pixels along and one across, past places that agree less.
        // The places are told apart at a glance (a few rows of each tile);
        // only the one that agrees most that way is scored in full.
        const MaskedNcc& model = looked(from.angle).ncc;
        double clearest = -2;
        cv::Point glanced(-1, -1);
        const auto glance = [&](int u, int v) {
            if (u < 0 || v < 0 || u > img.cols - size.width || v > img.rows - size.height)
                return;
            const double s = model.agreementAt(img, u, v, kAgreeTiles, true, kGlanceRows);
            if (s > clearest) {
                clearest = s;
                glanced = cv::Point(u, v);
            }
        };
        for (int dv = -1; dv <= 1; ++dv)
            for (int du = -kRidgeReach; du <= kRidgeReach; ++du)
                if (std::abs(du) > 1) {
                    glance(from.u + du, from.v + dv);
                    glance(from.u + dv, from.v + du);
                }
        if (glanced.x >= 0)
            tryPose(glanced.x, glanced.y, from.angle);
        if (c.u == from.u && c.v == from.v)
            break;
    }
    c.ncc = looked(c.angle).ncc.at(img, c.u, c.v).ncc;
    agreed = agreement(c);
    return c;
}

void FindShape::Search::robustLook(Candidate& best, double& agreed, size_t first, size_t end)
{
    // A part of high contrast over a model of little (a flat shape or a
    // highlight on a smooth bright surface) can outweigh the model
    // everywhere by correlation; by a score normalised locally it cannot:
    // the best places by that score are looked at too.
    if (!robustMade_) {
        robust_ = robustPlaces(top_);
        robustMade_ = true;
    }
    for (size_t k = first; k < std::min(end, robust_.size()); ++k) {
        if (agreed >= kAgreeSure)
            break;
        robustContest(robust_[k], best, agreed);
        // The robust score's best place bearing the pose out, or leading to
        // one the model agrees with fairly well: its lesser places are
        // other parts of the picture.
        if (k == 0 && agreed >= kAgreeDoubt)
            break;
    }
}

void FindShape::Search::robustContest(Candidate r, Candidate& best, double& agreed)
{
    const double step = robustRefine(r, top_, 1, step_ / 2);
    // Back at the pose found: full resolution would bring it within what
    // contest() takes for the same pose.
    if (step >= 0 && top_ >= 1 && std::abs(2 * r.u - best.u) <= 1 && std::abs(2 * r.v - best.v) <= 1
        && std::abs(r.angle - best.angle) + step < step_ - 1e-9)
        return;
    if (step >= 0) {
        if (shortOfContest(r, agreed, kRobustShort))
            return;
        robustRefine(r, 1, 0, step);
    }
    contest(r, best, agreed);
}

bool FindShape::Search::shortOfContest(const Candidate& atOne, double agreed, double margin)
{
    const cv::Size room = pyr_[0].size() - shape_.models_[0].size();
    Candidate up = atOne;
    up.u = std::min(2 * atOne.u, room.width);
    up.v = std::min(2 * atOne.v, room.height);
    return agreement(up) < std::max(kAgreeLeast, agreed) - kClimbGain - margin;
}

void FindShape::Search::contest(Candidate c, Candidate& best, double& agreed)
{
    // The same pose again, or one the climb cannot lift past the least
    // agreement: not worth the climb.
    if (std::abs(c.u - best.u) <= 2 && std::abs(c.v - best.v) <= 2 && std::abs(c.angle - best.angle) <= step_)
        return;
    const double from = agreement(c);
    if (from < std::max(kAgreeLeast, agreed) - kClimbGain)
        return;
    Candidate climbed = climbAgreeing(c);
    double a = agreement(climbed);
    // On a smooth model, blurred, the clear tiles can be too few to hold
    // the correlation: it then leads a pose the model agrees with well
    // pixels and degrees away to one it agrees with far less.  Such a pose
    // is climbed on the agreement itself instead.
    if (from > a + kClimbGain)
        climbed = climbAgreement(c, a, false);
    if (a > agreed) {
        agreed = a;
        best = climbed;
    }
}

FindShape::Search::Candidate FindShape::Search::climbAgreeing(Candidate c)
{
    const cv::Mat& img = pyr_[0];
    const int range = shape_.angleRange_;
    Candidate best = c;
    std::vector<uchar> lastClear;
    // The tiles that agree are chosen again at the pose climbed to: the
    // first pose's may still take in the edge of what lies over the model.
    for (int pass = 0; pass < kClearRounds; ++pass) {
        int agreeing = 0, textured = 0;
        const std::vector<uchar> clear = looked(best.angle).ncc.agreeingTiles(img, best.u, best.v, kClearTiles, kTileClear, &agreeing, &textured);
        // Too few clear tiles to say more than the whole model did.
        if (agreeing < 4 || agreeing * 4 < textured)
            break;
        if (clear == lastClear)
            break;
        lastClear = clear;
        // The rounds meet the same poses again: each scored once a pass, and
        // a place's window sums made once for every angle.
        ScoredPoses seen;
        PlaceSums sums;
        {
            const Turned& t = looked(best.angle);
            best.ncc = scoredOnce(&seen, best.u, best.v, best.angle,
                                  [&] { return onClearTiles(t, best.u, best.v, clear, sums); });
        }
        // Angles a fifth of a degree apart up to a degree and a half either
        // side, then halved twice; places within a pixel at each (the model
        // turns about its centre, so the place hardly moves with the angle,
        // and every round starts from the best).
        double span = 0.2;
        int n = range > 0 ? 7 : 0;
        for (int round = 0; round < 3; ++round) {
            const Candidate from = best;
            // The wide sweep of angles at the place itself, then the places
            // around the best angle.
            for (int k = -n; k <= n; ++k) {
                // On a fixed grid of angles: the passes and the places
                // climbed meet the same ones again.
                const double a = std::round((from.angle + k * span) / kClimbAngleUnit) * kClimbAngleUnit;
                if (a < -range || a > range)
                    continue;
                climbScan(a, from, round > 0 || n == 0 ? 1 : 0, clear, seen, sums, best);
            }
            if (round == 0 && n > 0)
                climbScan(best.angle, Candidate(best), 1, clear, seen, sums, best);
            if (range == 0 && best.u == from.u && best.v == from.v)
                break;
            span /= 2;
            n = range > 0 ? 1 : 0;
        }
    }
    // The score stays the whole model's.
    best.ncc = looked(best.angle).ncc.at(img, best.u, best.v).ncc;
    return best;
}

double FindShape::Search::onClearTiles(const Turned& t, int u, int v, const std::vector<uchar>& clear,
                                       PlaceSums& sums) const
{
    const cv::Mat& img = pyr_[0];
    if (shape_.maskTurn_ != MaskTurn::Keep)
        return t.ncc.nccOnTiles(img, u, v, t.tiles, clear);
    const uint64_t key = (uint64_t(uint32_t(v)) << 32) | uint64_t(uint32_t(u));
    auto it = sums.find(key);
    if (it == sums.end())
        it = sums.emplace(key, t.ncc.sumsOnTiles(img, u, v, t.tiles, clear)).first;
    return t.ncc.nccOnTiles(img, u, v, t.tiles, clear, it->second);
}

void FindShape::Search::climbScan(double a, const Candidate& from, int r, const std::vector<uchar>& clear,
                                  ScoredPoses& seen, PlaceSums& sums, Candidate& best)
{
    const cv::Mat& img = pyr_[0];
    const Turned& t = looked(a);
    const cv::Size size = t.ncc.size();
    for (int v = std::max(0, from.v - r); v <= std::min(img.rows - size.height, from.v + r); ++v)
        for (int u = std::max(0, from.u - r); u <= std::min(img.cols - size.width, from.u + r); ++u) {
            const double s = scoredOnce(&seen, u, v, a, [&] { return onClearTiles(t, u, v, clear, sums); });
            if (s > best.ncc) {
                best.ncc = s;
                best.u = u;
                best.v = v;
                best.angle = a;
            }
        }
}

std::vector<FindShape::Search::Candidate> FindShape::Search::robustPlaces(int level)
{
    const cv::Mat& img = pyr_[static_cast<size_t>(level)];
    const cv::Mat& model = shape_.models_[static_cast<size_t>(level)];
    std::vector<Candidate> peaks;
    cv::Point cut;
    const cv::Size sqSize = normalisedSquare(level, 0.0, cut).size();
    if (sqSize.width < 8)
        return peaks;
    // Only the places where the model lies in the image count, and their
    // neighbours for the peak test: the image cut to what their squares
    // cover makes every transform smaller.
    const int x0 = std::max(0, cut.x - 1), y0 = std::max(0, cut.y - 1);
    const int x1 = std::min(img.cols - sqSize.width, cut.x + img.cols - model.cols + 1);
    const int y1 = std::min(img.rows - sqSize.height, cut.y + img.rows - model.rows + 1);
    const cv::Rect area(x0, y0, x1 - x0 + sqSize.width, y1 - y0 + sqSize.height);
    cv::Mat normalised;
    locallyNormalised(img, area, normalised);
    // Every angle's square has the same size: the image's spectrum and
    // window sums serve them all, the squares' spectra are kept.
    const NormedScores scores(normalised(area), sqSize);
    cv::Mat result;
    for (double angle : angles_) {
        const cv::Mat& sq = normalisedSquare(level, angle, cut);
        scores.score(sq, spectrum(Kept::SquareSpectrum, level, angle, scores.dftSize(), [&] { return sq; }), result);
        // The best few local maxima (3 x 3) whose model lies in the image.
        std::vector<Candidate> local;
        for (int r = 1; r + 1 < result.rows; ++r) {
            const float* rows[3] = {result.ptr<float>(r - 1), result.ptr<float>(r), result.ptr<float>(r + 1)};
            for (int k = 1; k + 1 < result.cols; ++k) {
                const float v = rows[1][k];
                if (!std::isfinite(v))
                    continue;
                bool peak = true;
                for (int dr = 0; dr < 3 && peak; ++dr)
                    for (int dk = -1; dk <= 1; ++dk)
                        if ((dr != 1 || dk) && rows[dr][k + dk] > v) {
                            peak = false;
                            break;
                        }
                const int u = k + x0 - cut.x, v0 = r + y0 - cut.y;
                if (peak && u >= 0 && v0 >= 0 && u <= img.cols - model.cols && v0 <= img.rows - model.rows)
                    local.push_back({double(v), u, v0, angle});
            }
        }
        std::sort(local.begin(), local.end(), [](const Candidate& x, const Candidate& y) { return x.ncc > y.ncc; });
        if (local.size() > 2)
            local.resize(2);
        peaks.insert(peaks.end(), local.begin(), local.end());
    }
    std::sort(peaks.begin(), peaks.end(), [](const Candidate& x, const Candidate& y) { return x.ncc > y.ncc; });
    std::vector<Candidate> out;
    for (const Candidate& p : peaks) {
        if (out.size() >= kRobustPlaces + kRobustLater)
            break;
        if (std::none_of(out.begin(), out.end(), [&](const Candidate& c) {
                return std::abs(c.u - p.u) <= kSamePlace && std::abs(c.v - p.v) <= kSamePlace;
            }))
            out.push_back(p);
    }
    // The best place's best peak over the angles (above its neighbours one
    // step either side) well apart from its own angle.
    robustTurn_.reset();
    if (!out.empty()) {
        const Candidate first = out.front();
        const auto atFirst = [&](const Candidate& p) {
            return std::abs(first.u - p.u) <= kSamePlace && std::abs(first.v - p.v) <= kSamePlace;
        };
        const auto bestAt = [&](double angle) {
            double s = -2;
            for (const Candidate& p : peaks)
                if (atFirst(p) && std::abs(p.angle - angle) < step_ / 2)
                    s = std::max(s, p.ncc);
            return s;
        };
        for (const Candidate& p : peaks)
            if (atFirst(p) && std::abs(first.angle - p.angle) > kTurnApart * step_ + 1e-9
                && bestAt(p.angle - step_) < p.ncc && bestAt(p.angle + step_) < p.ncc) {
                robustTurn_ = p;
                break;
            }
    }
    return out;
}

const cv::Mat& FindShape::Search::normalisedLevel(int level, const cv::Rect& area)
{
    // Made as the refinements reach a level, and only around the places
    // they refine (the full resolution's is most of the cost, a place's
    // windows a third of it); a place met again is made once.
    const size_t l = static_cast<size_t>(level);
    if (normPyr_.size() <= l)
        normPyr_.resize(l + 1);
    NormalisedLevel& n = normPyr_[l];
    if (std::none_of(n.made.begin(), n.made.end(), [&](const cv::Rect& m) { return (m & area) == area; })) {
        locallyNormalised(pyr_[l], area, n.image);
        n.made.push_back(area);
    }
    return n.image;
}

double FindShape::Search::robustRefine(Candidate& c, int from, int to, double angleStep)
{
    const int range = shape_.angleRange_;
    cv::Mat result;
    for (int l = from - 1; l >= to; --l) {
        const cv::Mat& img = pyr_[static_cast<size_t>(l)];
        const cv::Mat& model = shape_.models_[static_cast<size_t>(l)];
        const int cu = c.u * 2, cv0 = c.v * 2;
        Candidate best = c;
        best.ncc = -2;
        // Every angle's square has the same size and cut: one region, its
        // sums made once.
        std::optional<FewPlaces> places;
        cv::Rect placesRoi;
        for (int k = -1; k <= 1; ++k) {
            const double a = c.angle + k * angleStep;
            if (range == 0 ? k != 0 : (a < -range || a > range))
                continue;
            cv::Point cut;
            const cv::Mat& sq = normalisedSquare(l, a, cut);
            // The places within kRefineRadius of (cu, cv0) that keep the
            // model inside the image.
            const int u0 = std::max(0, cu - kRefineRadius), u1 = std::min(img.cols - model.cols, cu + kRefineRadius);
            const int v0 = std::max(0, cv0 - kRefineRadius), v1 = std::min(img.rows - model.rows, cv0 + kRefineRadius);
            if (u1 < u0 || v1 < v0)
                continue;
            const cv::Rect roi(u0 + cut.x, v0 + cut.y, u1 - u0 + sq.cols, v1 - v0 + sq.rows);
            if (!places || roi != placesRoi) {
                places.emplace(normalisedLevel(l, roi)(roi));
                placesRoi = roi;
            }
            places->score(sq, result);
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
            return -1;
        c = best;
        angleStep /= 2;
    }
    return angleStep;
}
