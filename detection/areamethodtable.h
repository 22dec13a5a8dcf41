#pragma once
// One record per area method code, read by the engine and by the area page
// alike, so that everything about a method is said in one row:
//  - the engine's half: its name, the training it needs, whether it judges
//    only masked pixels, how the stored A, B and C decode, and its stage in
//    the detection pass and in the preview (the types are in areamethods.h);
//  - the screen's half: the parameter switch that offers it, the function
//    button's caption, the panel's three sliders, the pair of values one
//    parameter may pack, the values a change to the method writes, whether
//    a new first area takes it, and the limit its label shows.
// Constant data and function pointers; no widget, no engine state.
#include <optional>

class WizardPara;
struct AreaJob;
struct AreaParams;
struct AreaVerdict;

enum class AreaTraining { None,
                          DefectMatcher,
                          SimilarityMatcher,
                          EdgeReference };

// One slider of the area panel: shown or not, its raw range and caption
// (message id).  Page step 1.
struct AreaSlider {
    bool used;
    int min, max, captionId;
};

// Values for A, B and C; an unset one keeps what the area held.
struct AreaDefaults {
    std::optional<int> a, b, c;
};

// Two values packed in one stored parameter, shown one at a time by the
// panel's parameter switch: spot's grey range in A (byte 0 the minimum,
// byte 1 the maximum), white count's number range in C (the low and the
// high 16 bits).
enum class AreaPair { None,
                      SpotGrayInA,
                      WhiteCountInC };

// When a new first area of a detection takes the method: the lowest code
// that is offered and admits the area's shape; defect when none does.
enum class AreaFirst { Never,
                       AnyShape,
                       NotPolygon };

// The limit part of an area's label.
enum class AreaLimit {
    C,
    DefectC,       // C while the algorithm details show, else the system's minimum area
    B,             // similarity: the least score
    RangeBC,       // "B--C"
    WhiteCountC,   // the pair in C as "low--high"; a result picture shows C as stored
};

struct AreaMethod {
    int code;
    const char* name;

    // ---- engine
    AreaTraining training;
    // True when the method judges only the pixels of its effective mask
    // (inspection mask, area mask, covered part); an area of such a method
    // with none of them left cannot judge.  Direction and distance read the
    // plain picture, so ignored pixels do not stop them.
    bool masked;
    // Fills p from the stored values; false when one that the method uses
    // lies outside its range (the pass then reports the area as an error).
    // Null, like judge, for ignore and position areas: they shape the
    // inspection mask or the positioning model and are never evaluated.
    bool (*decode)(int a, int b, int c, AreaParams& p);
    // Detection pass: value, verdict and limits; writes found pixels into
    // the result cut and boxes or found edges into the alarm record.
    AreaVerdict (*judge)(AreaJob& job, const AreaParams& p);
    // Preview: the value shown; writes found pixels into the result cut.
    // Null: the preview only repaints.
    int (*preview)(AreaJob& job, const AreaParams& p);

    // ---- screen
    int WizardPara::*offer;   // the parameter switch offering the method
    int captionId;            // the function button's caption
    AreaSlider a, b, c;       // the panel's minSize, sensibility and maxArea sliders
    AreaPair pair;            // the spot and white-count rows' captions are the minimum's
    int pairMaxCaptionId;     // caption of the pair's second value
    AreaDefaults defaults;    // what a change to the method writes
    AreaFirst first;
    AreaDefaults firstNotPolygon;   // a first area of another shape: these before defaults
    AreaLimit limit;
    bool edgesInValue;   // the label's value part leads with the found edge count
};

// The row of a method code; null for a code no method has.
const AreaMethod* areaMethod(int code);
