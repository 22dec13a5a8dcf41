#pragma once
// Positioning: finds a learned model (a cut of the reference picture) in a
// search image by shift and, optionally, rotation, and aligns frames so that
// the model lands where it lies in the reference picture.
//
// Search: masked zero-mean normalised cross-correlation on an image pyramid;
// exhaustive at the coarsest level (every angle step of about atan(2/size);
// the coarsest model keeps at least 1200 pixels, so a part lying over a
// fifth of it still leaves a patch of its own), then refined level by level
// within +-1 pixel (further while the best lies on the edge) and half the
// angle step.  Places are ranked by the median of their tiles'
// correlations, which a part lying over the model hardly moves; at a low
// score the pose is climbed again on the tiles that agree with the model
// and, unless the model then agrees with it well, so is every other place
// kept, brought to full resolution, and the one the
// model agrees with most taken.  Under rotation every angle is scored on
// the same pixels (the part of the model that stays inside it at every
// angle of the range), and the last angle step is split by the parabola
// through the scores around the best.  At a low score, or a score that
// owes much to clipped pixels or that the tiles do not bear out, the best
// places by a locally normalised score (no contrast can dominate it,
// clipped pixels count for nothing) are looked at too.  A model of more than 48k pixels is
// scored on a sample of its rows below the coarsest level.
//
// Agreement of the three operations: Find reports x = refX - (u + w/2),
// y = refY - (v + h/2), with (u, v) the model's top-left in the search image.
// With (sx, sy) the search image's top-left in the frame, (x - sx, y - sy) is
// the shift that MoveImage applies, and TransformImage takes it together with
// the reference point and the angle.
#include "maskedncc.h"

#include <opencv2/core.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

// How the mask of a rotated model follows it: kept (the turning core of a
// whole rectangle), turned pixel for pixel (a drawn shape within the core),
// or turned keeping only what lies wholly inside (a model without a core).
enum class MaskTurn { Keep,
                      Nearest,
                      WhollyInside };

class FindShape {
public:
    FindShape() = default;

    // model: 8-bit cut of the reference picture; angleRange in degrees
    // (0 = shift only, at most 180); (refX, refY): the model's centre in the
    // reference picture; mask: 255 where the model counts (another size, or
    // none, means all of it); leastMatch: the lowest score 0..100 accepted.
    // The remaining arguments are accepted for compatibility.  Returns
    // IsValid(): the model needs texture (standard deviation above 2 inside
    // the mask).
    bool CreateShape(const cv::Mat& model, double reserved1, int reserved2, int angleRange, int refX, int refY,
                     bool reserved3, int reserved4, const cv::Mat& mask, int leastMatch, int reserved5);
    // Searches `search`.  False when the model is not valid, the image is
    // empty, not 8-bit or smaller than the model, the best score is below
    // the least match, or the best pose is doubtful (a low score and most
    // of the model's texture disagrees: something lies over the model).
    // score 0..100; angle in degrees, the rotation of the model in the frame
    // in the sense of cv::getRotationMatrix2D.
    bool Find(const cv::Mat& search, int reserved, int& x, int& y, double& score, double& angle) const;

    bool IsValid() const { return valid_; }
    void Clear();

    int angleRange() const { return angleRange_; }
    // How many turned models (and what is made from them) the searches have
    // made and kept so far: once the angles a part lies at are kept, a
    // search should make none.
    uint64_t turnsMade() const;
    int levels() const { return static_cast<int>(models_.size()); }

    static constexpr double kMinStdDev = 2.0;

private:
    // One search, stage by stage (findsearch.h).
    class Search;

    // A model turned by one angle at one level: the model and its mask for
    // the coarse search (the sampled rows only on a level scored on a
    // sample), their sums for single windows; for the second look at full
    // resolution only the sums and those of its tiles.
    struct Turned {
        cv::Mat model, mask;
        MaskedNcc ncc;
        MaskedNcc::TileSums tiles;
    };
    // What an entry of the store holds, under a key of what, level, angle
    // and (for spectra) the size of the search image's transform.
    enum class Kept { Turned,
                      Normalised,
                      NormalisedSquare,
                      Spectrum,
                      SquareSpectrum };
    using TurnKey = std::tuple<Kept, int, double, int, int>;
    // An entry with its size and when a search last took it.
    struct TurnEntry {
        std::shared_ptr<const Turned> turned;
        size_t bytes = 0;
        uint64_t used = 0;
    };
    using TurnMap = std::map<TurnKey, TurnEntry>;
    // Turned models by level and angle, made once per model: searches meet
    // the same angles again (the coarse ones always, the finer ones while
    // the part lies still).  The second look's, at full resolution on its
    // own grid of angles, are kept apart: they would crowd out the steps
    // every search takes.  Shared by copies of the model (the same model)
    // and locked for searches on several threads; when a part outgrows its
    // budget the entries taken longest ago go until half of it is left (a
    // search keeps what it holds): over a wide range the second look's grid
    // outgrows its part, and the angles the part lies at stay.
    struct TurnStore {
        std::mutex mutex;
        TurnMap byKey, looks;
        size_t bytes = 0, lookBytes = 0;
        uint64_t uses = 0, made = 0;
    };

    bool valid_ = false;
    int angleRange_ = 0;
    int refX_ = 0, refY_ = 0;
    int leastMatch_ = 0;
    MaskTurn maskTurn_ = MaskTurn::Keep;   // how a rotated model's mask follows
    std::vector<cv::Mat> models_;          // pyramid, 0 = full resolution
    std::vector<cv::Mat> masks_;           // 255 inside, same sizes
    std::vector<MaskedNcc> ncc_;           // unrotated model per level
    std::vector<int> rowSteps_;            // per level: rows scored (every n-th)
    int clippedInModel_ = 0;               // full-resolution pixels at 0 or 255
    std::shared_ptr<TurnStore> turns_ = std::make_shared<TurnStore>();
};

// dst(p) := src(p - (dx, dy)); pixels with no source repeat the nearest edge
// pixel of src (a zero band would look like a defect).  src and dst: same
// size and type; dst is written in place (it may share src's memory).
// Shifts larger than the image act as shifts by the image size.
bool MoveImage(const cv::Mat& src, cv::Mat dst, int dx, int dy);
// Aligns a shifted and rotated frame: with f = ref - shift (where the model
// was found), dst(ref + q) := src(f + R(angle) q), bilinear, edges repeated.
// src and dst: same size and type; dst is written in place.  The shift is
// clamped to the image size and ref into the image.
bool TransformImage(const cv::Mat& src, cv::Mat dst, cv::Point shift, cv::Point ref, double angle);

// What the two alignments take from the frame: the edge fill outside it is
// for display only and must not be judged.  MovedImageCover: the rectangle
// of dst that MoveImage fills from src.  TransformedImageCover: 255 where
// TransformImage reads only frame pixels, 0 elsewhere.
cv::Rect MovedImageCover(cv::Size size, int dx, int dy);
cv::Mat TransformedImageCover(cv::Size size, cv::Point shift, cv::Point ref, double angle);
