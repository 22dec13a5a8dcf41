/*
 * Runs one camera slot's detections. The constructor trains each enabled detection by building its
 * positioning model and then its area matchers. ShapeMatch finds that model in procFrame inside
 * searchRect and shifts or rotates the frame into alignedFrame. It records in alignedCover_ which
 * pixels really came from the frame. Run then judges every area on the detection plane, limited to
 * the pixels that inspectMask (built by training) and alignedCover_ leave. RunTest previews one
 * area on the picture the area page shows. In colour, template and frame conversions share
 * owner->grayPlane, so any picture that must outlive the next conversion is cloned.
 */
#include "cammerrecongnize.h"

#include "areamethods.h"
#include "edgepoint.h"
#include "paramroi.h"

#include <opencv2/imgproc.hpp>

#include <glog/logging.h>

#include <algorithm>

namespace {

// Area rectangle r clipped to the image; maskCut gets the matching part of
// areaMask when that has r's size (else it is left alone).  False when no
// part of r lies in the image.
bool clipToImage(const cv::Rect& r, const cv::Mat& areaMask, int imageW, int imageH, cv::Rect* clipped,
                 cv::Mat* maskCut)
{
    *clipped = r & cv::Rect(0, 0, imageW, imageH);
    // An r that lies wholly outside the image, or has no size, clips to an empty rectangle. For
    // example, (-10,0,5,5) against a 640x480 image gives width 0.
    if (clipped->width < 1 || clipped->height < 1)
        return false;
    // Moves the clipped rectangle into r's own coordinates. With r = (600,0,100,50) in a 640-wide
    // image, clipped is (600,0,40,50) and the cut is (0,0,40,50) of the mask, a view that shares
    // its data.
    if (!areaMask.empty() && areaMask.size() == r.size())
        *maskCut = areaMask(*clipped - r.tl());
    return true;
}

// True when some pixel is set in all of the masks (same size, 8-bit; an
// empty `cover` counts as all set).  Stops at the first such pixel.
bool anyPixelLeft(const cv::Mat& inspect, const cv::Mat& area, const cv::Mat& cover)
{
    // Iterates over area's size, so inspect and a non-empty cover must be at least that large.
    for (int y = 0; y < area.rows; ++y) {
        const uchar* a = inspect.ptr<uchar>(y);
        const uchar* b = area.ptr<uchar>(y);
        const uchar* c = cover.empty() ? nullptr : cover.ptr<uchar>(y);
        for (int x = 0; x < area.cols; ++x) {
            // With no cover, every pixel counts as reached by the frame.
            if (a[x] && b[x] && (!c || c[x]))
                return true;
        }
    }
    return false;
}

}   // namespace

// ---------------------------------------------------------------------------

CammerRecong::CammerRecong(CammerSingleton* set, CameraSlotState* slot, EngineHost* engineHost)
    : savedSet(set), owner(slot), host(engineHost)
{
    const EngineParams p = host->params();
    for (int d = 0; d < kDetections; ++d) {
        if (p.detectEnabled[d]) {
            // Each enabled detection gets its positioning model first and its matchers second.
            // Disabled ones keep empty models, so their passes report errors.
            CreateShape(d);
            VarTrain(d);
        }
    }
}

// The order of the checks decides which error is reported. A missing area mask comes before a
// missing inspect mask, which comes before an empty rectangle. A mask of the wrong size or type
// also counts as missing. rect and maskCut are written only on success.
int CammerRecong::areaGeometry(const CammerSingleton& set, const cv::Mat& areaMask, int d, int i, cv::Rect* rect,
                               cv::Mat* maskCut) const
{
    const cv::Rect r = set.AreaImageRect(d, i);
    if (areaMask.empty())
        return RunErrorNoAreaMask;
    if (inspectMask[d].empty())
        return RunErrorNoInspectMask;
    if (r.width < 1 || r.height < 1)
        return RunErrorEmptyArea;
    if (areaMask.size() != r.size() || areaMask.type() != CV_8UC1)
        return RunErrorNoAreaMask;
    cv::Rect clipped;
    cv::Mat cut;
    // A rectangle that reaches past the image is cut together with its mask, so both stay aligned.
    if (!clipToImage(r, areaMask, owner->imageW, owner->imageH, &clipped, &cut))
        return RunErrorEmptyArea;
    *rect = clipped;
    *maskCut = cut;
    return 0;
}

cv::Mat CammerRecong::templatePlane(int d, int t)
{
    // A template index out of range gives an empty picture.
    if (t < 0 || t >= static_cast<int>(owner->templates[d].size()))
        return {};
    std::vector<uchar>& buffer = owner->templates[d][static_cast<size_t>(t)];
    // The buffer must hold at least colorLen bytes, and a slot without a positive imageLen has no
    // frame size.
    if (buffer.size() < static_cast<size_t>(owner->colorLen) || owner->imageLen <= 0)
        return {};
    // In grey the Mat wraps the template buffer itself, so anything written into it changes the
    // stored template.
    if (!owner->color)
        return cv::Mat(owner->imageH, owner->imageW, CV_8UC1, buffer.data());
    // In colour every call converts into the same grayPlane and overwrites the previous result.
    cv::Mat plane = owner->PlaneView(owner->grayPlane);
    if (plane.empty())
        return {};
    RgbaToDetectionPlane(buffer.data(), owner->imageW, owner->imageH, plane.data);
    return plane;
}

cv::Mat CammerRecong::detectionPlane()
{
    // In grey the pass reads alignedFrame directly.
    if (!owner->color)
        return owner->PlaneView(owner->alignedFrame);
    cv::Mat plane = owner->PlaneView(owner->grayPlane);
    // A colour frame shorter than colorLen gives an empty plane, which Run reports as missing
    // frame buffers.
    if (plane.empty() || owner->alignedFrame.size() < static_cast<size_t>(owner->colorLen))
        return {};
    RgbaToDetectionPlane(owner->alignedFrame.data(), owner->imageW, owner->imageH, plane.data);
    return plane;
}

// ---------------------------------------------------------------------------
// Positioning

void CammerRecong::CreateShape(int d)
{
    if (!validDetection(d))
        return;
    const EngineParams p = host->params();
    // With positioning off, or in colour, no model is built and ShapeMatch falls back to a plain
    // copy.
    if (p.motionCorrection == -1 || owner->color)
        return;
    const int W = owner->imageW;
    const int H = owner->imageH;

    // The least match comes from the first positioning area; rectangle and
    // mask both from the last, so that they always belong together.
    int first = -1, last = -1;
    // The stored count is clamped, so a bad value cannot index past the area arrays.
    const int count = std::clamp(savedSet->roiCount[d], 0, kAreas);
    for (int i = 0; i < count; ++i) {
        if (savedSet->roiMethod[d][i] == AreaFuncPosition) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    cv::Rect rect;
    cv::Mat mask;
    int leastMatch = 5;
    bool useDefault = last < 0;
    if (!useDefault) {
        // When the last area's mask does not match its rectangle, mask stays empty. If the area
        // lies outside the image, the default centre region is used instead.
        if (clipToImage(savedSet->AreaImageRect(d, last), owner->liveMask[d][last], W, H, &rect, &mask))
            leastMatch = savedSet->roiMinSize[d][first];
        else
            useDefault = true;
    }
    if (useDefault) {
        // The default is the middle half of the image. For 640x480 that is (160,120,320,240), with
        // a fully set mask of the same size.
        rect = cv::Rect(W / 4, H / 4, W / 2, H / 2);
        mask = cv::Mat(H / 2, W / 2, CV_8UC1, cv::Scalar(255));
        leastMatch = 5;
    }
    // Images narrower or shorter than 2 pixels leave the default region empty, and no model is
    // made.
    if (rect.width < 1 || rect.height < 1)
        return;
    // The reference point is the region's centre, (320,240) for the default region above.
    refX[d] = rect.x + rect.width / 2;
    refY[d] = rect.y + rect.height / 2;

    const cv::Mat tmpl = templatePlane(d, 0);
    if (tmpl.empty())
        return;
    // Angles outside 1..180 mean no rotation is searched.
    const int angleRange = p.rotationAngle >= 1 && p.rotationAngle <= 180 ? p.rotationAngle : 0;
    findShape[d].CreateShape(tmpl(rect), 0.0, 0, angleRange, refX[d], refY[d], false, 255, mask, leastMatch, 0);

    // A negative maxOffset counts as 0. The region grows by o on each side and is clipped:
    // (160,120,320,240) with o = 50 becomes (110,70,420,340).
    const int o = std::max(p.maxOffset, 0);
    const cv::Rect grown(rect.x - o, rect.y - o, rect.width + 2 * o, rect.height + 2 * o);
    searchRect[d] = grown & cv::Rect(0, 0, W, H);
    // An empty search rectangle makes ShapeMatch fall back to a plain copy.
    if (searchRect[d].width < 1 || searchRect[d].height < 1)
        searchRect[d] = cv::Rect(0, 0, 0, 0);
}

void CammerRecong::ShapeMatch(int d)
{
    // n is the smallest of both buffer sizes and colorLen, so the copy never runs past either
    // buffer.
    const size_t n = std::min({owner->procFrame.size(), owner->alignedFrame.size(),
                               static_cast<size_t>(std::max(owner->colorLen, 0))});
    // The fallback leaves the frame unaligned and releases the cover, so Run treats every pixel as
    // reached by the frame.
    auto plainCopy = [&]() {
        if (n > 0)
            std::copy_n(owner->procFrame.data(), n, owner->alignedFrame.data());
        alignedCover_.release();
    };
    const EngineParams p = host->params();
    if (!validDetection(d) || p.motionCorrection == -1 || !findShape[d].IsValid() || owner->color) {
        plainCopy();
        return;
    }
    cv::Mat frame = owner->PlaneView(owner->procFrame);
    cv::Mat aligned = owner->PlaneView(owner->alignedFrame);
    const cv::Rect& sr = searchRect[d];   // clipped to the image when created
    if (frame.empty() || aligned.empty() || sr.width < 1 || sr.height < 1) {
        plainCopy();
        return;
    }
    int x = 0, y = 0;
    double score = 0, angle = 0;
    if (!findShape[d].Find(frame(sr), 0, x, y, score, angle)) {
        VLOG(1) << "camera " << owner->camIndex << " detection " << d << ": positioning target not found";
        plainCopy();
        return;
    }
    // The shift given to the transform is the found position minus the search rectangle's origin.
    const int dx = x - sr.x;
    const int dy = y - sr.y;
    // When rotation is searched, the frame is turned about the reference point by the found angle;
    // otherwise it is only shifted.
    if (p.rotationAngle >= 1 && p.rotationAngle <= 180) {
        if (!TransformImage(frame, aligned, cv::Point(dx, dy), cv::Point(refX[d], refY[d]), angle)) {
            plainCopy();
            return;
        }
        alignedCover_ = TransformedImageCover(frame.size(), cv::Point(dx, dy), cv::Point(refX[d], refY[d]), angle);
        // A cover that is fully set carries no information. Releasing it lets Run skip the cover
        // test.
        if (cv::countNonZero(alignedCover_) == static_cast<int>(alignedCover_.total()))
            alignedCover_.release();
    } else {
        if (!MoveImage(frame, aligned, dx, dy)) {
            plainCopy();
            return;
        }
        coverMoved(dx, dy);
    }
}

void CammerRecong::coverMoved(int dx, int dy)
{
    const cv::Size size(owner->imageW, owner->imageH);
    const cv::Rect covered = MovedImageCover(size, dx, dy);
    // A shift that loses no pixels leaves no cover.
    if (covered.size() == size) {
        alignedCover_.release();
        return;
    }
    // Starts with every pixel marked as filled, then marks the rectangle the frame reached as 255.
    alignedCover_.create(size, CV_8UC1);
    alignedCover_.setTo(0);
    alignedCover_(covered).setTo(255);
}

// ---------------------------------------------------------------------------
// Training

// The template pictures of one training, each converted at most once and
// only when an area needs it.
struct CammerRecong::TrainingPictures {
    CammerRecong& engine;
    int d;
    std::vector<int> usedSlots;
    std::vector<cv::Mat> pictures;
    cv::Mat base;
    bool baseDone = false;
    std::vector<cv::Mat> cuts;   // the template cuts of one defect area

    // Template pictures, converted once per training (colour) and read only
    // for the valid usedSlots, at most templateCount of them.
    cv::Mat picture(size_t k)
    {
        // All used slots are converted on the first request. Colour planes are cloned because the
        // next conversion would overwrite grayPlane; grey planes stay views on the template
        // buffers.
        if (pictures.empty()) {
            for (int t : usedSlots) {
                cv::Mat plane = engine.templatePlane(d, t);
                pictures.push_back(engine.owner->color && !plane.empty() ? plane.clone() : plane);
            }
        }
        // Index k follows usedSlots, and an index past the list gives an empty picture.
        return k < pictures.size() ? pictures[k] : cv::Mat();
    }

    // Template 0 for the distance areas, converted at most once (kept apart
    // from grayPlane, which the other pictures overwrite).
    cv::Mat& basePicture()
    {
        if (!baseDone) {
            // Set before reading, so a missing template 0 is not read again for later distance
            // areas.
            baseDone = true;
            base = engine.templatePlane(d, 0);
            if (engine.owner->color && !base.empty())
                base = base.clone();
        }
        return base;
    }
};

void CammerRecong::VarTrain(int d)
{
    if (!validDetection(d))
        return;
    const EngineParams p = host->params();
    for (int i = 0; i < kAreas; ++i) {
        // Every matcher is cleared first, so an area whose method changed or whose geometry now
        // fails keeps no old model.
        if (grayMatch[d][i].IsValid())
            grayMatch[d][i].Clear();
        if (surf[d][i].IsValid())
            surf[d][i].Clear();
    }
    const int W = owner->imageW;
    const int H = owner->imageH;
    if (W < 1 || H < 1) {
        // Without an image size the mask is released, and Run then reports RunErrorNoInspectMask
        // for each area.
        inspectMask[d].release();
        return;
    }
    buildInspectMask(d, W, H);

    TrainingPictures pictures{*this, d, usedTemplateSlots(d), {}, {}, false, {}};
    const int count = std::clamp(savedSet->roiCount[d], 0, kAreas);
    for (int i = 0; i < count; ++i)
        trainArea(d, i, pictures, p);
    // Restores grayPlane to the last used template's picture, whichever conversion ran last.
    // RunTest shows grayPlane in colour.
    if (owner->color && !pictures.pictures.empty() && !pictures.pictures.back().empty())
        pictures.pictures.back().copyTo(owner->PlaneView(owner->grayPlane));
}

void CammerRecong::buildInspectMask(int d, int W, int H)
{
    // What is judged: not an ignore point and not inside an ignore area,
    // built as NOT ignore AND NOT area (one pass over the frame instead of a
    // copy, the ORs and a NOT), into the mask's own buffer: a frame-sized
    // allocation per training costs more than the pass.
    const cv::Mat ignore = owner->PlaneView(owner->ignoreMask[d]);
    if (ignore.empty()) {
        // Without an ignore buffer, every pixel is judged.
        inspectMask[d].create(H, W, CV_8UC1);
        inspectMask[d].setTo(255);
    } else {
        cv::bitwise_not(ignore, inspectMask[d]);
    }
    const int count = std::clamp(savedSet->roiCount[d], 0, kAreas);

    // Ignore areas take their shape out of what is judged.
    cv::Mat notArea;
    for (int i = 0; i < count; ++i) {
        if (savedSet->roiMethod[d][i] != AreaFuncIgnore)
            continue;
        cv::Rect r;
        cv::Mat m;
        const int error = areaGeometry(*savedSet, owner->liveMask[d][i], d, i, &r, &m);
        if (error == RunErrorNoAreaMask) {
            // No shape to cut out: what the user meant to leave out is not
            // judged either, so the whole rectangle is ignored.
            cv::Mat unused;
            if (clipToImage(savedSet->AreaImageRect(d, i), cv::Mat(), W, H, &r, &unused))
                inspectMask[d](r).setTo(0);
            continue;
        }
        // Any other geometry error leaves the area out of the mask's cut.
        if (error != 0)
            continue;
        cv::Mat dst = inspectMask[d](r);
        cv::bitwise_not(m, notArea);
        // dst is a view into inspectMask, so the AND writes straight into the mask; notArea's
        // buffer is reused across areas.
        cv::bitwise_and(dst, notArea, dst);
    }
}

// Takes valid slots in order until templateCount is reached. For example, validity 0,1,1,1 with
// templateCount 2 gives slots 1 and 2. The check comes after the push, so a templateCount of 0 or
// less still takes one slot.
std::vector<int> CammerRecong::usedTemplateSlots(int d) const
{
    std::vector<int> usedSlots;
    for (int t = 0; t < static_cast<int>(owner->templateValid[d].size()); ++t) {
        if (!owner->templateValid[d][static_cast<size_t>(t)])
            continue;
        usedSlots.push_back(t);
        if (static_cast<int>(usedSlots.size()) >= owner->templateCount[d])
            break;
    }
    return usedSlots;
}

void CammerRecong::trainArea(int d, int i, TrainingPictures& pictures, const EngineParams& p)
{
    const AreaMethod* method = areaMethod(savedSet->roiMethod[d][i]);
    // An unknown method code, or a method without training, leaves the area with its cleared
    // matchers.
    if (!method || method->training == AreaTraining::None)
        return;
    cv::Rect r;
    cv::Mat m;
    if (areaGeometry(*savedSet, owner->liveMask[d][i], d, i, &r, &m) != 0)
        return;
    AreaParams params;
    method->decode(savedSet->roiMinSize[d][i], savedSet->roiSensibility[d][i], savedSet->roiMaxArea[d][i], params);

    // Edge references are measured on template 0 only. With no picture, an empty point list is
    // still recorded.
    if (method->training == AreaTraining::EdgeReference) {
        cv::Mat& picture0 = pictures.basePicture();
        std::vector<cv::Point> pts;
        if (!picture0.empty())
            pts = measureAreaEdges(picture0, r, params);
        recordEdges(pts, true, owner->roiAlarm[d][i], owner->roiValue[d][i]);
        return;
    }

    const size_t used = pictures.usedSlots.size();
    cv::Mat effective;
    // The matchers learn only from pixels that are both inspected and inside the area's shape.
    cv::bitwise_and(inspectMask[d](r), m, effective);
    if (method->training == AreaTraining::SimilarityMatcher) {
        surf[d][i].Create(r.width, r.height, effective);
        // A template picture that could not be read is skipped and does not count as a sample.
        for (size_t k = 0; k < used; ++k) {
            const cv::Mat pic = pictures.picture(k);
            if (!pic.empty())
                surf[d][i].AddTemp(pic(r), 1, 50, params.minScore);
        }
        surf[d][i].Train(0, 0, 0, 0);
        return;
    }
    grayMatch[d][i].Create(r.width, r.height, effective, 0);
    // The cuts are views into the cached pictures, and the vector is reused from area to area.
    pictures.cuts.clear();
    for (size_t k = 0; k < used; ++k) {
        const cv::Mat pic = pictures.picture(k);
        if (!pic.empty())
            pictures.cuts.push_back(pic(r));
    }
    grayMatch[d][i].AddTemps(pictures.cuts);
    grayMatch[d][i].Train(params.sensitivity, p.differenceMultiplier, 100, 150);
}

// ---------------------------------------------------------------------------
// Detection pass

void CammerRecong::Run(int d, int statsTriggerSource, PassReport* report)
{
    if (!validDetection(d))
        return;
    const EngineParams p = host->params();
    const int count = std::clamp(savedSet->roiCount[d], 0, kAreas);
    // Every verdict starts as passed for this pass. An error or a failed area clears the
    // detection's isOK.
    owner->isOK = 1;
    for (int i = 0; i < count; ++i)
        owner->roiOK[d][i] = 1;

    cv::Mat plane = detectionPlane();
    cv::Mat result = owner->PlaneView(owner->resultImage);
    // Missing buffers fail the whole detection, while the per-area flags stay set.
    if (plane.empty() || result.empty()) {
        LOG(ERROR) << "camera " << owner->camIndex << ": no frame buffers, detection " << d << " not judged";
        owner->isOK = 0;
        return;
    }
    // Clears marks left by the previous pass.
    result.setTo(0);
    const bool collect = statsTriggerSource != 0 && p.netEnabled != 0;

    for (int i = 0; i < count; ++i) {
        const int code = savedSet->roiMethod[d][i];
        const AreaMethod* method = areaMethod(code);
        RoiAlarm& alarm = owner->roiAlarm[d][i];
        int& value = owner->roiValue[d][i];
        // A known method that does not judge passes with its value and box count cleared. An
        // unknown code goes on to prepareArea, which reports RunErrorEmptyArea.
        if (method && !method->judge) {
            value = 0;
            alarm.boxCount() = 0;
            continue;
        }
        AreaParams params;
        AreaJob job;
        const int error = prepareArea(d, i, method, plane, result, &params, &job);
        if (error != 0) {
            owner->isOK = 0;
            const QString text = QStringLiteral("REG RUN ERROR = %1, %2, %3").arg(owner->camIndex).arg(d).arg(error);
            // With a report, nothing touches the host during the pass; HandOn delivers the records
            // later.
            if (report)
                report->records << text;
            else
                host->InsertRecord(text);
            continue;
        }
        // The job gets the engine parameters only after prepareArea has filled the rest.
        job.params = p;
        const AreaVerdict verdict = method->judge(job, params);
        value = verdict.value;

        if (verdict.failed) {
            owner->roiOK[d][i] = 0;
            owner->isOK = 0;
        }
        if (collect) {
            param_roi rec;
            rec.cameraId = owner->camIndex;
            rec.detectId = d;
            rec.roiId = i;
            rec.algorithmType = code;
            rec.algorithmResult = value;
            rec.algorithmPremin = verdict.premin;
            rec.algorithmPremax = verdict.premax;
            // A passing area records the pass's isOK so far. If area 0 failed and area 1 passes,
            // area 1 still records 0.
            rec.stageOk = verdict.failed ? 0 : owner->isOK;
            if (report)
                report->relayEntries.append(rec);
            else
                g_listParamROI.append(rec);
        }
    }
}

void CammerRecong::HandOn(const PassReport& report)
{
    // Records and entries are handed on in the order the pass made them.
    for (const QString& text : report.records)
        host->InsertRecord(text);
    g_listParamROI.append(report.relayEntries);
}

int CammerRecong::prepareArea(int d, int i, const AreaMethod* method, const cv::Mat& plane, cv::Mat& result,
                              AreaParams* params, AreaJob* job)
{
    cv::Rect r;
    cv::Mat areaMask;
    const int error = areaGeometry(*savedSet, owner->liveMask[d][i], d, i, &r, &areaMask);
    if (error != 0)
        return error;
    // Geometry errors take priority; a missing method or a rejected parameter follows as
    // RunErrorEmptyArea.
    if (!method
        || !method->decode(savedSet->roiMinSize[d][i], savedSet->roiSensibility[d][i], savedSet->roiMaxArea[d][i],
                           *params))
        return RunErrorEmptyArea;
    job->inspectCut = inspectMask[d](r);
    job->areaMask = areaMask;
    // A cover of another size is ignored, and the whole area then counts as reached by the frame.
    if (!alignedCover_.empty() && alignedCover_.size() == plane.size())
        job->covered = alignedCover_(r);
    // A masked method needs at least one pixel that is inspected, inside the shape and reached by
    // the frame.
    if (method->masked && !anyPixelLeft(job->inspectCut, job->areaMask, job->covered))
        return RunErrorNoAreaMask;
    job->plane = plane;
    job->rect = r;
    job->cut = plane(r);
    job->resultCut = result(r);
    // Each area gets fresh zeroed output.
    job->output = cv::Mat::zeros(r.size(), CV_8UC1);
    job->grayMatch = &grayMatch[d][i];
    job->surf = &surf[d][i];
    job->alarm = &owner->roiAlarm[d][i];
    return 0;
}

// ---------------------------------------------------------------------------
// Preview

void CammerRecong::RunTest(int d, int area)
{
    if (!validDetection(d) || area < 0 || area >= kAreas || !owner->workSet)
        return;
    const CammerSingleton& set = *owner->workSet;
    const EngineParams p = host->params();

    cv::Mat picture;
    // In colour the preview shows grayPlane, which training leaves holding the last template
    // picture. In grey it shows the displayed template, and an out-of-range tempShown leaves no
    // picture.
    if (owner->color) {
        picture = owner->PlaneView(owner->grayPlane);
    } else if (owner->tempShown >= 0 && owner->tempShown < static_cast<int>(owner->templates[d].size())) {
        picture = owner->PlaneView(owner->templates[d][static_cast<size_t>(owner->tempShown)]);
    }
    cv::Mat result = owner->PlaneView(owner->resultImage);
    if (!result.empty())
        result.setTo(0);
    // Value and boxes are reset before any early return, so a stale result is never shown.
    owner->roiValue[d][area] = 0;
    owner->roiAlarm[d][area].boxCount() = 0;

    // An area past the work set's count is only cleared, with no repaint.
    if (area >= set.roiCount[d])
        return;
    const AreaMethod* method = areaMethod(set.roiMethod[d][area]);
    // A method without a preview repaints so that the cleared state shows.
    if (method && !method->preview) {
        host->repaint(owner->camIndex);
        return;
    }
    const cv::Rect whole = set.AreaImageRect(d, area);
    if (whole.width < 1 || whole.height < 1)
        return;
    cv::Rect r;
    cv::Mat areaMask;
    // An untrained detection, a missing or stale mask, or no picture: show
    // nothing rather than fail while the user drags a slider.
    if (picture.empty() || result.empty() || areaGeometry(set, owner->workMask[d][area], d, area, &r, &areaMask) != 0
        || !method) {
        owner->testShown = 0;
        return;
    }
    AreaParams params;
    // The preview runs even when decode rejects the parameters.
    method->decode(set.roiMinSize[d][area], set.roiSensibility[d][area], set.roiMaxArea[d][area], params);
    AreaJob job;
    job.plane = picture;
    job.rect = r;
    job.cut = picture(r);
    job.resultCut = result(r);
    job.output = cv::Mat::zeros(r.size(), CV_8UC1);
    // No cover is set, so the whole template picture counts as reached.
    job.inspectCut = inspectMask[d](r);
    job.areaMask = areaMask;
    job.alarm = &owner->roiAlarm[d][area];
    job.params = p;
    // The preview's return value becomes the area's shown value.
    owner->roiValue[d][area] = method->preview(job, params);
    owner->testShown = 1;
    host->repaint(owner->camIndex);
}
