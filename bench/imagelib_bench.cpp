// Image-library pieces at the panel's 1280 x 1024 gray geometry: positioning
// (shift only and +-10 degrees), defect and similarity matchers for 50 areas
// covering most of the frame, their training, and the edge measurement.
// Every case checks its result and stops with an error when it is wrong.
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true.
#include "benchstats.h"
#include "edgepoint.h"
#include "findshape.h"
#include "graymatch.h"
#include "occluderscenes.h"
#include "opencvthreads.h"
#include "rotationscenes.h"
#include "similarity.h"
#include "turnbilinear.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1280, kH = 1024;

cv::Mat scene(int w, int h, int seed)
{
    cv::RNG rng(static_cast<uint64_t>(seed));
    cv::Mat noise(h / 8 + 2, w / 8 + 2, CV_8UC1);
    rng.fill(noise, cv::RNG::UNIFORM, 30, 225);
    cv::Mat img;
    cv::resize(noise, img, cv::Size(w + 16, h + 16), 0, 0, cv::INTER_CUBIC);
    img = img(cv::Rect(8, 8, w, h)).clone();
    for (int k = 0; k < 200; ++k)
        cv::rectangle(img, cv::Rect(rng.uniform(0, w), rng.uniform(0, h), rng.uniform(4, 60), rng.uniform(4, 60)),
                      cv::Scalar(rng.uniform(0, 255)), cv::FILLED);
    return img;
}

cv::Mat moved(const cv::Mat& img, double dx, double dy, double angle)
{
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kW / 2.f, kH / 2.f), angle, 1.0);
    m.at<double>(0, 2) += dx;
    m.at<double>(1, 2) += dy;
    cv::Mat out;
    cv::warpAffine(img, out, m, img.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

// 50 areas, a 10 x 5 grid over most of the frame.
std::vector<cv::Rect> areas()
{
    std::vector<cv::Rect> r;
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 10; ++col)
            r.emplace_back(20 + col * 124, 20 + row * 198, 116, 190);
    return r;
}

void threads(const benchmark::State& state)
{
    setOpenCVThreads(int(state.range(0)) == 1 ? 1 : -1);
}

// The calling thread's CPU time: on a shared machine wall time also counts
// the waits for a core.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A benchmark that finds the wrong thing measures nothing.  Without rotation
// the shift (found point less the search window's corner) must undo the
// one applied to the frame.
void check(benchmark::State& state, const cv::Mat& search, cv::Point corner, const FindShape& f,
           double expectedAngle, cv::Point expectedShift)
{
    int x = 0, y = 0;
    double score = 0, angle = 0;
    const bool found = f.Find(search, 0, x, y, score, angle);
    const bool shiftOk = expectedAngle != 0.0
        || (std::abs(x - corner.x - expectedShift.x) <= 1 && std::abs(y - corner.y - expectedShift.y) <= 1);
    if (!found || std::abs(angle - expectedAngle) > 0.5 || !shiftOk || score > 100.0)
        state.SkipWithError("positioning missed");
    state.counters["score"] = score;
    state.counters["angle"] = angle;
}

// Positioning on a 160 x 120 marker, search margin 50 (or the whole frame).
void positioning(benchmark::State& state, int angleRange, int margin)
{
    threads(state);
    const cv::Mat tpl = scene(kW, kH, 1);
    const cv::Rect model(560, 450, 160, 120);
    FindShape f;
    f.CreateShape(tpl(model), 0.0, 0, angleRange, model.x + model.width / 2, model.y + model.height / 2, false, 255,
                  cv::Mat(), 50, 0);
    const cv::Mat frame = moved(tpl, 17, -11, angleRange ? 6.3 : 0.0);
    const cv::Rect sr = cv::Rect(model.x - margin, model.y - margin, model.width + 2 * margin,
                                 model.height + 2 * margin)
        & cv::Rect(0, 0, kW, kH);
    cv::Mat aligned(frame.size(), CV_8UC1);
    for (auto _ : state) {
        int x = 0, y = 0;
        double score = 0, angle = 0;
        const cv::Mat search = frame(sr).clone();
        if (f.Find(search, 0, x, y, score, angle)) {
            if (angleRange)
                TransformImage(frame, aligned, {x - sr.x, y - sr.y}, {model.x + 80, model.y + 60}, angle);
            else
                MoveImage(frame, aligned, x - sr.x, y - sr.y);
        }
        benchmark::DoNotOptimize(aligned.data);
    }
    check(state, frame(sr).clone(), sr.tl(), f, angleRange ? 6.3 : 0.0, {-17, 11});
}

void BM_PositionShift50(benchmark::State& s) { positioning(s, 0, 50); }
void BM_PositionShiftWholeFrame(benchmark::State& s) { positioning(s, 0, 8000); }
void BM_PositionRotate10(benchmark::State& s) { positioning(s, 10, 50); }

// Default model: the central half of the frame, searched over the frame.
void defaultModel(benchmark::State& state, int angleRange)
{
    threads(state);
    const cv::Mat tpl = scene(kW, kH, 2);
    const cv::Rect model(kW / 4, kH / 4, kW / 2, kH / 2);
    FindShape f;
    f.CreateShape(tpl(model), 0.0, 0, angleRange, kW / 2, kH / 2, false, 255, cv::Mat(), 5, 0);
    const cv::Mat frame = moved(tpl, 9, 4, angleRange ? 4.2 : 0.0);
    cv::Mat aligned(frame.size(), CV_8UC1);
    for (auto _ : state) {
        int x = 0, y = 0;
        double score = 0, angle = 0;
        const cv::Mat search = frame.clone();
        if (f.Find(search, 0, x, y, score, angle)) {
            if (angleRange)
                TransformImage(frame, aligned, {x, y}, {kW / 2, kH / 2}, angle);
            else
                MoveImage(frame, aligned, x, y);
        }
        benchmark::DoNotOptimize(aligned.data);
    }
    check(state, frame, {0, 0}, f, angleRange ? 4.2 : 0.0, {-9, -4});
}

void BM_PositionDefaultModel(benchmark::State& s) { defaultModel(s, 0); }
void BM_PositionDefaultModelRotate10(benchmark::State& s) { defaultModel(s, 10); }
void BM_PositionRotate180(benchmark::State& s) { positioning(s, 180, 50); }

// The rotation case of the accuracy test: a 200 x 200 model, +-10 degrees,
// search window +-40 px; the frames of eight poses in turn, sharp with a
// little noise (clean) or with a part over 12 % of the model, blurred,
// noisy and relit (occluded: every pose under every part, three kinds of
// degradation).  Counts as "misses" the frames found more than a pixel off,
// or more than 0.1 degree off on a clean frame and 1 degree on an occluded
// one (the accuracy test's limits).
void rotation200(benchmark::State& state, bool occluded)
{
    namespace rs = rotationscenes;
    threads(state);
    const cv::Mat ref = rs::reference();
    FindShape f;
    f.CreateShape(ref(rs::kModel), 0.0, 0, rs::kAngleRange, rs::refPoint().x, rs::refPoint().y, false, 255,
                  cv::Mat(), 5, 0);
    const cv::Rect sr = rs::searchRect();
    struct Case {
        cv::Mat search;
        rs::Pose pose;
    };
    std::vector<Case> cases;
    uint64_t seed = 1;
    const std::vector<rs::Degradation> kinds = occluded ? std::vector<rs::Degradation>{{0, 0, 1.0}, {1.0, 3.0, 0.8}, {1.0, 3.0, 1.2}}
                                                        : std::vector<rs::Degradation>{{0, 2.0, 1.0}};
    const std::vector<cv::Rect> parts = occluded ? rs::occluders() : std::vector<cv::Rect>{cv::Rect()};
    for (const rs::Degradation& deg : kinds)
        for (const cv::Rect& part : parts)
            for (const rs::Pose& pose : rs::poses())
                cases.push_back({rs::frame(ref, pose, part, deg, seed++)(sr).clone(), pose});
    size_t next = 0;
    for (auto _ : state) {
        int x = 0, y = 0;
        double score = 0, angle = 0;
        benchmark::DoNotOptimize(f.Find(cases[next].search, 0, x, y, score, angle));
        next = (next + 1) % cases.size();
    }
    int misses = 0;
    for (const Case& c : cases) {
        int x = 0, y = 0;
        double score = 0, angle = 0;
        const bool found = f.Find(c.search, 0, x, y, score, angle);
        const cv::Point want = rs::expectedShift(c.pose);
        if (!found || std::abs(x - sr.x - want.x) > 1 || std::abs(y - sr.y - want.y) > 1
            || std::abs(angle - c.pose.angle) > (occluded ? 1.0 : 0.1))
            ++misses;
    }
    state.counters["frames"] = double(cases.size());
    state.counters["misses"] = misses;
    if (misses > 0)
        state.SkipWithError("positioning missed a frame");
}

// Shift only on the same 200 x 200 model: the eight poses' shifts, no turn.
void BM_PositionShift200(benchmark::State& state)
{
    namespace rs = rotationscenes;
    threads(state);
    const cv::Mat ref = rs::reference();
    FindShape f;
    f.CreateShape(ref(rs::kModel), 0.0, 0, 0, rs::refPoint().x, rs::refPoint().y, false, 255, cv::Mat(), 5, 0);
    std::vector<rs::OccludedFrame> cases;
    uint64_t seed = 1;
    for (const rs::Pose& pose : rs::posesWithin(0))
        cases.push_back({rs::frame(ref, pose, cv::Rect(), {0, 2.0, 1.0}, seed++)(rs::searchRect()).clone(), pose});
    size_t next = 0;
    for (auto _ : state) {
        int x = 0, y = 0;
        double score = 0, angle = 0;
        benchmark::DoNotOptimize(f.Find(cases[next].search, 0, x, y, score, angle));
        next = (next + 1) % cases.size();
    }
    for (const rs::OccludedFrame& c : cases) {
        int x = 0, y = 0;
        double score = 0, angle = 0;
        const bool found = f.Find(c.search, 0, x, y, score, angle);
        if (rs::judge(found, x, y, angle, c.pose, 0.0) != rs::Outcome::Right)
            state.SkipWithError("positioning missed a frame");
    }
}

// The occluded sets: a part of every cover over 12 % and 20 % of the
// 200 x 200 model at 12 places under the 8 poses (96 frames a set), sharp
// or blurred, noisy and relit by 0.8 and 1.2, on the mould (range 0) and on
// the photograph-like picture (range 1).  Counts the frames with a wrong
// pose reported as found, those not found, and those full-resolution
// matchTemplate (knowing the angle) misses, and the sets over the limits
// (more than one wrong frame, or more not found than matchTemplate
// misses); times the first searches (the iterations) and, as msPerSearch,
// every frame once (the thread's CPU time).
void BM_PositionOccludedSets(benchmark::State& state)
{
    namespace rs = rotationscenes;
    threads(state);
    const int angleRange = int(state.range(1));
    const rs::Scene scene = state.range(2) ? rs::Scene::Photo : rs::Scene::Mould;
    const bool quick = std::getenv("MM_BENCH_TEST") != nullptr;
    const cv::Mat ref = rs::reference(scene);
    FindShape f;
    f.CreateShape(ref(rs::kModel), 0.0, 0, angleRange, rs::refPoint().x, rs::refPoint().y, false, 255, cv::Mat(),
                  5, 0);
    std::vector<rs::OccludedFrame> cases;
    std::vector<size_t> setOf;   // per frame
    size_t sets = 0;
    for (rs::Cover cover : rs::covers())
        for (int percent : {12, 20})
            for (const rs::Degradation& deg :
                 {rs::Degradation{0, 0, 1.0}, rs::Degradation{1.0, 3.0, 0.8}, rs::Degradation{1.0, 3.0, 1.2}}) {
                rs::OcclusionSet set{scene, cover, percent, angleRange, deg};
                for (rs::OccludedFrame& fr : rs::occludedFrames(ref, set, quick ? 1 : 12)) {
                    cases.push_back(std::move(fr));
                    setOf.push_back(sets);
                }
                ++sets;
            }
    size_t next = 0;
    for (auto _ : state) {
        int x = 0, y = 0;
        double score = 0, angle = 0;
        benchmark::DoNotOptimize(f.Find(cases[next].search, 0, x, y, score, angle));
        next = (next + 1) % cases.size();
    }
    std::vector<int> wrong(sets), notFound(sets), yardstick(sets);
    double searchMs = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const rs::OccludedFrame& c = cases[i];
        int x = 0, y = 0;
        double score = 0, angle = 0;
        const double t0 = threadCpuMs();
        const bool found = f.Find(c.search, 0, x, y, score, angle);
        searchMs += threadCpuMs() - t0;
        const rs::Outcome o = rs::judge(found, x, y, angle, c.pose);
        wrong[setOf[i]] += o == rs::Outcome::Wrong;
        notFound[setOf[i]] += o == rs::Outcome::NotFound;
        yardstick[setOf[i]] += !rs::matchTemplateFinds(ref(rs::kModel), c.search, c.pose);
    }
    int over = 0;
    for (size_t k = 0; k < sets; ++k)
        over += wrong[k] > 1 || notFound[k] > yardstick[k];
    const auto total = [](const std::vector<int>& v) { return double(std::accumulate(v.begin(), v.end(), 0)); };
    state.counters["frames"] = double(cases.size());
    state.counters["wrong"] = total(wrong);
    state.counters["notFound"] = total(notFound);
    state.counters["mtMissed"] = total(yardstick);
    state.counters["setsOver"] = over;
    state.counters["msPerSearch"] = searchMs / double(cases.size());
}

// The occluder kinds: pictures of four generated kinds (0-3) and five
// photographs Debian ships with OpenCV's examples (4-8, when installed: fine
// fur, a house under a bright sky, a shiny apple, a circuit board, a
// facade), a 200 x 200 model searched +-40 px at the given range.  Per
// picture and range 16 sets of 96 frames: every occluder kind and no
// occluder, sharp and degraded.  Counts the frames found more than 2 px or
// 1 degree off (wrong), more than 10 px or 3 degrees off (gross), not
// found, and missed by full-resolution matchTemplate knowing the angle; the
// sets over the limits (more than one wrong, any gross, more not found than
// matchTemplate misses); and the thread's CPU time per search, median and
// 90th percentile, over the occluded frames and over the clean ones.
// MM_BENCH_TABLE=1 prints every set with its CPU time per search (median,
// p90); MM_BENCH_POSES=1 every frame's outcome as well (to compare two
// builds frame by frame); MM_BENCH_FRAMES=n takes the first n frames of
// every set (the same frames, fewer); MM_BENCH_SEED=n draws the occluders
// with seed n instead of 1 (other frames of the same kinds).
const char* const kPhotographs[] = {"baboon.jpg", "home.jpg", "apple.jpg", "board.jpg", "building.jpg"};
constexpr const char* kPhotographDir = "/usr/share/doc/opencv-doc/examples/data/";

void BM_PositionOccluderKinds(benchmark::State& state)
{
    namespace os = occluderscenes;
    namespace rs = rotationscenes;
    // One thread: the CPU time counted is the calling thread's.
    setOpenCVThreads(1);
    const int pic = int(state.range(0));
    const int angleRange = int(state.range(1));
    const bool quick = std::getenv("MM_BENCH_TEST") != nullptr;
    const bool table = std::getenv("MM_BENCH_TABLE") != nullptr;
    const bool poses = std::getenv("MM_BENCH_POSES") != nullptr;
    const char* framesEnv = std::getenv("MM_BENCH_FRAMES");
    const char* seedEnv = std::getenv("MM_BENCH_SEED");
    const unsigned seed = seedEnv ? unsigned(std::max(1, std::atoi(seedEnv))) : 1u;
    std::string name;
    cv::Mat ref;
    if (pic < 4) {
        name = os::pictureName(os::Picture(pic));
        ref = os::picture(os::Picture(pic));
    } else if (!quick) {
        // As a test the generated pictures serve; the photographs are for
        // figures.
        name = kPhotographs[pic - 4];
        ref = os::photograph(cv::imread(std::string(kPhotographDir) + name, cv::IMREAD_GRAYSCALE));
    }
    if (ref.empty()) {
        // Not installed (scripts/setup leaves out the package: 270 MB for
        // five pictures): nothing to measure, and the line says why.
        for (auto _ : state)
            benchmark::DoNotOptimize(ref.data);
        state.counters["absent"] = 1;
        if (!quick)
            state.SetLabel(name + " absent: install Debian's opencv-doc for the photographs");
        return;
    }
    FindShape f;
    if (!f.CreateShape(ref(rs::kModel), 0.0, 0, angleRange, rs::refPoint().x, rs::refPoint().y, false, 255,
                       cv::Mat(), 5, 0)) {
        state.SkipWithError("model without texture");
        return;
    }
    const int count = quick ? 2 : framesEnv ? std::clamp(std::atoi(framesEnv), 1, 96)
                                            : 96;
    struct Set {
        std::string label;
        bool occluded;
        std::vector<os::Frame> frames;
    };
    std::vector<Set> sets;
    for (bool degraded : {false, true}) {
        sets.push_back({std::string("clean, ") + (degraded ? "degraded" : "sharp"), false,
                        os::frames(ref, angleRange, false, os::Occluder::Flat, degraded, count, seed)});
        for (os::Occluder o : os::occluders())
            sets.push_back({std::string(os::occluderName(o)) + (degraded ? ", degraded" : ", sharp"), true,
                            os::frames(ref, angleRange, true, o, degraded, count, seed)});
    }
    size_t next = 0;
    for (auto _ : state) {
        const Set& s = sets[1 + next % (sets.size() - 1)];
        int x = 0, y = 0;
        double score = 0, angle = 0;
        benchmark::DoNotOptimize(f.Find(s.frames[next % s.frames.size()].search, 0, x, y, score, angle));
        ++next;
    }
    std::vector<double> occludedMs, cleanMs;
    int wrong = 0, gross = 0, notFound = 0, mtMissed = 0, over = 0;
    for (const Set& s : sets) {
        int w = 0, g = 0, nf = 0, mt = 0;
        std::vector<double> setMs;
        for (const os::Frame& fr : s.frames) {
            int x = 0, y = 0;
            double score = 0, angle = 0;
            const double t0 = threadCpuMs();
            const bool found = f.Find(fr.search, 0, x, y, score, angle);
            setMs.push_back(threadCpuMs() - t0);
            (s.occluded ? occludedMs : cleanMs).push_back(setMs.back());
            const os::Outcome o = os::judge(found, x, y, angle, fr.pose);
            if (poses) {
                // The pose found, then the true one and the outcome.
                const cv::Point want = rs::expectedShift(fr.pose) + rs::searchRect().tl();
                std::printf("POSE %s | +-%d | %s | %zu | %d %d %d %.6f %.6f | %d %d %.2f | %s\n", name.c_str(),
                            angleRange, s.label.c_str(), setMs.size(), int(found), x, y, angle, score, want.x,
                            want.y, fr.pose.angle, os::outcomeName(o));
            }
            w += o == os::Outcome::Wrong || o == os::Outcome::Gross;
            g += o == os::Outcome::Gross;
            nf += o == os::Outcome::NotFound;
            mt += !rs::matchTemplateFinds(ref(rs::kModel), fr.search, fr.pose);
        }
        const bool setOver = w > 1 || g > 0 || nf > mt;
        if (table)
            std::printf("TABLE %s | +-%d | %s | %d | %d | %d | %d | %.2f | %.2f |%s\n", name.c_str(), angleRange,
                        s.label.c_str(), w, g, nf, mt, percentile(setMs, 0.5), percentile(setMs, 0.9),
                        setOver ? " over" : "");
        wrong += w;
        gross += g;
        notFound += nf;
        mtMissed += mt;
        over += setOver;
    }
    state.counters["wrong"] = wrong;
    state.counters["gross"] = gross;
    state.counters["notFound"] = notFound;
    state.counters["mtMissed"] = mtMissed;
    state.counters["setsOver"] = over;
    state.counters["msMedian"] = percentile(occludedMs, 0.5);
    state.counters["msP90"] = percentile(occludedMs, 0.9);
    state.counters["cleanMedian"] = percentile(cleanMs, 0.5);
    state.counters["cleanP90"] = percentile(cleanMs, 0.9);
}

// +-10 degrees with the engine's default model (the central half of the
// frame) searched over the whole frame, at camera sizes.
void BM_PositionDefaultModelRotate10At(benchmark::State& state)
{
    threads(state);
    const int w = int(state.range(1)), h = int(state.range(2));
    const cv::Mat tpl = scene(w, h, 2);
    const cv::Rect model(w / 4, h / 4, w / 2, h / 2);
    FindShape f;
    f.CreateShape(tpl(model), 0.0, 0, 10, w / 2, h / 2, false, 255, cv::Mat(), 5, 0);
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(w / 2.f, h / 2.f), 4.2, 1.0);
    m.at<double>(0, 2) += 9;
    m.at<double>(1, 2) += 4;
    cv::Mat frame;
    cv::warpAffine(tpl, frame, m, tpl.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    for (auto _ : state) {
        int x = 0, y = 0;
        double score = 0, angle = 0;
        benchmark::DoNotOptimize(f.Find(frame, 0, x, y, score, angle));
    }
    int x = 0, y = 0;
    double score = 0, angle = 0;
    if (!f.Find(frame, 0, x, y, score, angle) || std::abs(angle - 4.2) > 0.5)
        state.SkipWithError("positioning missed");
}

void BM_PositionRotate200(benchmark::State& s) { rotation200(s, false); }
void BM_PositionRotate200Occluded(benchmark::State& s) { rotation200(s, true); }

std::vector<cv::Mat> templates(int n)
{
    std::vector<cv::Mat> t;
    const cv::Mat base = scene(kW, kH, 3);
    for (int k = 0; k < n; ++k)
        t.push_back(moved(base, 0.3 * k, -0.2 * k, 0));
    return t;
}

void BM_GrayTrain10x50(benchmark::State& state)
{
    threads(state);
    const auto tpl = templates(10);
    const auto rects = areas();
    std::vector<GrayMatch> m(rects.size());
    for (auto _ : state) {
        for (size_t i = 0; i < rects.size(); ++i) {
            m[i].Create(rects[i].width, rects[i].height, cv::Mat(rects[i].size(), CV_8UC1, cv::Scalar(255)), 0);
            for (const cv::Mat& t : tpl)
                m[i].AddTemp(t(rects[i]));
            m[i].Train(45, 1, 100, 150);
        }
    }
    for (const GrayMatch& g : m) {
        if (!g.IsValid() || g.templateCount() != static_cast<int>(tpl.size())) {
            state.SkipWithError("an area was not trained on every template");
            return;
        }
    }
}

void BM_GrayMatch50(benchmark::State& state)
{
    threads(state);
    const auto tpl = templates(10);
    const auto rects = areas();
    std::vector<GrayMatch> m(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
        m[i].Create(rects[i].width, rects[i].height, cv::Mat(), 0);
        for (const cv::Mat& t : tpl)
            m[i].AddTemp(t(rects[i]));
        m[i].Train(45, 1, 100, 150);
    }
    const cv::Mat frame = tpl[3];
    std::vector<cv::Mat> out(rects.size());
    std::vector<int> marked(rects.size(), -1);
    for (auto _ : state) {
        for (size_t i = 0; i < rects.size(); ++i) {
            int n = m[i].Match(frame(rects[i]), out[i]);
            benchmark::DoNotOptimize(n);
            marked[i] = n;
        }
    }
    // A template marks nothing; a dark patch in one area is marked there.
    cv::Mat faulty = frame.clone();
    const cv::Rect patch(rects[7].x + 40, rects[7].y + 60, 20, 20);
    faulty(patch) = 255 - faulty(patch);
    cv::Mat faultyOut;
    const int faultyMarked = m[7].Match(faulty(rects[7]), faultyOut);
    if (std::any_of(marked.begin(), marked.end(), [](int n) { return n != 0; }) || faultyMarked < 100)
        state.SkipWithError("the defect matcher marks the wrong pixels");
}

// Similarity on 10 of the 50 areas, 10 templates each.
void BM_SimilarityTrainMatch10(benchmark::State& state)
{
    threads(state);
    const auto tpl = templates(10);
    const auto rects = areas();
    std::vector<SURF> m(10);
    for (size_t i = 0; i < m.size(); ++i) {
        m[i].Create(rects[i].width, rects[i].height, cv::Mat());
        for (const cv::Mat& t : tpl)
            m[i].AddTemp(t(rects[i]).clone(), 1, 50, 80);
        m[i].Train();
    }
    const cv::Mat frame = moved(tpl[0], 2, 1, 0);
    cv::Mat out;
    std::vector<double> scores(m.size());
    for (auto _ : state) {
        for (size_t i = 0; i < m.size(); ++i) {
            double score = m[i].Match(frame(rects[i]).clone(), out);
            benchmark::DoNotOptimize(score);
            scores[i] = score;
        }
    }
    // A frame moved by a pixel or two is still the same scene; another is not.
    const cv::Mat other = scene(kW, kH, 9);
    const double otherScore = m[0].Match(other(rects[0]).clone(), out);
    if (std::any_of(scores.begin(), scores.end(), [](double v) { return v < 85.0 || v > 100.0; }) || otherScore > 40.0) {
        static std::string text;
        text = "wrong similarity scores:";
        for (double v : scores)
            text += " " + std::to_string(v);
        text += ", another scene " + std::to_string(otherScore);
        state.SkipWithError(text.c_str());
    }
}

void BM_EdgePoint(benchmark::State& state)
{
    threads(state);
    cv::Mat img(kH, kW, CV_8UC1, cv::Scalar(40));
    img(cv::Rect(700, 0, 300, kH)).setTo(200);
    std::vector<cv::Point2d> found;
    for (auto _ : state) {
        auto rect = Rect2RotateRect(cv::Rect(500, 480, 400, 40), 0);
        _EdgePointDetParam p;
        p.minGradient = 35;
        p.rect = rect.get();
        benchmark::DoNotOptimize(clcEdgePoint(img, p));
        found = p.edgePoints;
    }
    // One step, at x = 700.
    if (found.size() != 1 || std::abs(found.front().x - 700) > 1.5)
        state.SkipWithError("wrong edge");
}

// A 200 x 200 model turned to 61 angles over +-30 degrees, only the pixels
// inside the circle every angle keeps: arg 1 the image library's own turn,
// arg 0 warpAffine and the mask applied after (the same bits).
void BM_TurnModel200(benchmark::State& state)
{
    threads(state);
    const cv::Mat model = scene(200, 200, 5);
    cv::Mat keep(model.size(), CV_8UC1, cv::Scalar(0));
    cv::circle(keep, {100, 100}, 99, cv::Scalar(255), cv::FILLED);
    std::vector<cv::Mat> maps;
    for (int k = -30; k <= 30; ++k) {
        cv::Mat inv;
        cv::invertAffineTransform(cv::getRotationMatrix2D(cv::Point2f(100, 100), k + 0.05 * (k % 7), 1.0), inv);
        maps.push_back(inv);
    }
    cv::Mat out, want;
    size_t k = 0;
    for (auto _ : state) {
        const cv::Mat& inv = maps[k++ % maps.size()];
        if (state.range(0)) {
            TurnBilinear(model, inv, model.size(), out, keep);
        } else {
            cv::warpAffine(model, out, inv, model.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
            out.setTo(0, keep == 0);
        }
        benchmark::DoNotOptimize(out.data);
    }
    cv::warpAffine(model, want, maps[7], model.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    want.setTo(0, keep == 0);
    TurnBilinear(model, maps[7], model.size(), out, keep);
    if (cv::countNonZero(want != out) != 0)
        state.SkipWithError("the turn differs from warpAffine");
}

}   // namespace

BENCHMARK(BM_PositionShift50)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionShiftWholeFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionDefaultModel)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionRotate10)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionDefaultModelRotate10)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionRotate180)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionShift200)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionRotate200)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionDefaultModelRotate10At)
    ->Args({1, 1920, 1080})
    ->Args({1, 2592, 1944})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionOccludedSets)
    ->ArgsProduct({{1}, {0, 10, 30}, {0, 1}})
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionOccluderKinds)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 10, 30}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionRotate200Occluded)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayTrain10x50)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrayMatch50)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimilarityTrainMatch10)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnModel200)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EdgePoint)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
