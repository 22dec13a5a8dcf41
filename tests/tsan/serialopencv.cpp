// Linked into every test and benchmark of the race-checker build only.
// OpenCV runs its parallel loops on TBB worker threads; TBB is not built
// with the race checker, so its hand-offs look like races on every buffer an
// OpenCV call touches.  Running OpenCV serially there keeps the reports to
// our own threads (the grab threads already convert without OpenCV's pool).
//
// OpenCV also makes a few objects on first use behind function-local
// statics (the initializer behind Mat::zeros and Mat::ones).  Those are
// thread-safe, but the guard's fast path sits in OpenCV's own code, which
// the checker cannot see, so two detection workers meeting the first use
// look like a race.  Making them here, before any thread starts, keeps the
// reports to our own code.
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

namespace {
const bool serialOpenCV = [] {
    cv::setNumThreads(0);
    cv::Mat made = cv::Mat::zeros(1, 1, CV_8UC1);
    made = cv::Mat::ones(1, 1, CV_8UC1);
    made = cv::Mat::eye(1, 1, CV_8UC1);
    return !made.empty();
}();
}   // namespace
