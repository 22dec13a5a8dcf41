#pragma once
// What positioning left over: the shift and angle that best explain an
// aligned frame as the reference moved, so a test can say how far the
// alignment is off instead of repeating the search loop.
#include "synth.h"

#include <opencv2/core.hpp>

namespace residualpose {

struct Residual {
    cv::Point shift;
    double angle = 0;
};

// Tries every shift within +-radius pixels and every angle k * angleStep,
// |k| <= angleSteps (degrees, about centre), and returns the one whose moved
// reference differs least from `aligned` inside `inner` (mean absolute
// difference).
inline Residual of(const cv::Mat& reference, const cv::Mat& aligned, cv::Point2f centre, const cv::Rect& inner,
                   int radius, double angleStep = 0, int angleSteps = 0)
{
    Residual best;
    double least = 1e9;
    for (int k = -angleSteps; k <= angleSteps; ++k) {
        const double a = k * angleStep;
        for (int ry = -radius; ry <= radius; ++ry)
            for (int rx = -radius; rx <= radius; ++rx) {
                const double e = synth::meanAbsDiff(synth::transform(reference, rx, ry, a, centre), aligned, inner);
                if (e < least) {
                    least = e;
                    best = {{rx, ry}, a};
                }
            }
    }
    return best;
}

}   // namespace residualpose
