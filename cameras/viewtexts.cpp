/*
 * Builds the view's texts and its draw decisions from plain inputs: message-table lookups by id,
 * set fields read per detection d and area i, and cycle values read through the host. Both label
 * families share limitPart and labelText and differ only in whether a white-count area's C is
 * unpacked and whether the value carries an edge count. AreaLabel and PictureAreaLabel skip the
 * limit lookup once the detection has more than kFullLabelAreas areas, because labelText then
 * drops it. StatusLineBand defers to the text layout, so a countdown repaint covers the band the
 * layout really uses.
 */
#include "viewtexts.h"

#include "areamethodtable.h"
#include "cammersingleton.h"
#include "messages.h"
#include "screenstates.h"
#include "slothost.h"
#include "viewtextlayout.h"
#include "wizardpara.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// Detection names by system mode: first message id and how many names the
// mode has.
struct DetectionNames {
    int mode;
    int firstMessage;
    int names;
};
// Names of detection d are consecutive message ids from firstMessage: the row {.., 372, 4} gives d
// = 2 the id 374. A mode without a row has no names.
constexpr DetectionNames kDetectionNames[] = {
    {SystemModeStandard, 263, 2},
    {SystemModeTwoColor, 372, 4},
    {SystemModeTurntable, 372, 4},
    {SystemModeAutoParts, 263, 2},
    {SystemModeMultiDetect, 477, 8},
};

// Areas above this count get labels without their limit part.
constexpr int kFullLabelAreas = 10;
// Seconds at or below this give an empty countdown text, so a timer about to fire draws nothing.
constexpr double kCountdownShownAbove = 0.02;

// Message ids of the status words.
constexpr int kMsgResampling = 310;
constexpr int kMsgStopping = 311;
constexpr int kMsgDetecting = 312;
constexpr int kMsgStatus = 313;
constexpr int kMsgTemplates = 315;
constexpr int kMsgNgTotalFps = 316;
constexpr int kMsgDetected = 528;
constexpr int kMsgWaiting = 529;
constexpr int kMsgSkip = 575;
constexpr int kMsgTotalFps = 655;

QString rangeText(int low, int high)
{
    // For example, 3 and 80 give "3--80".
    return QStringLiteral("%1--%2").arg(low).arg(high);
}

}   // namespace

QString DetectionName(int systemMode, int d)
{
    // The first row with the mode decides: a d outside 0 .. names - 1 gives an empty name without
    // trying later rows.
    for (const DetectionNames& row : kDetectionNames) {
        if (row.mode == systemMode)
            return d >= 0 && d < row.names ? Msg(row.firstMessage + d) : QString();
    }
    return QString();
}

QString AreaValuePart(int method, int value, int edgeFoundCount)
{
    const AreaMethod* m = areaMethod(method);
    // An unknown method (null entry) falls back to the plain value.
    if (m && m->edgesInValue)
        return QStringLiteral("%1, %2").arg(edgeFoundCount).arg(value);
    return QString::number(value);
}

namespace {

// The limit part of both labels; the view reads a white-count area's C as its
// two packed limits, the result picture shows C as stored.
QString limitPart(const CammerSingleton& set, int d, int i, const WizardPara& para, bool unpackWhiteCount)
{
    const int b = set.roiSensibility[d][i];
    const int c = set.roiMaxArea[d][i];
    const AreaMethod* m = areaMethod(set.roiMethod[d][i]);
    // An unknown method is treated as AreaLimit::C.
    switch (m ? m->limit : AreaLimit::C) {
    case AreaLimit::DefectC:
        // While the details are hidden, the limit shown is the parameter's minimum area, not the
        // area's stored C.
        return QString::number(para.showAlgorithmDetails ? c : para.minimumArea);
    case AreaLimit::B:
        return QString::number(b);
    case AreaLimit::RangeBC:
        return rangeText(b, c);
    case AreaLimit::WhiteCountC:
        if (unpackWhiteCount) {
            // Both limits packed in C: low in the low half, high in the high half.
            const auto packed = static_cast<quint32>(c);
            // For example, C = 0x00500003 reads as low 3 and high 80, giving "3--80". The cast to
            // quint32 keeps a negative C from sign-extending in the shift.
            return rangeText(static_cast<int>(packed & 0xFFFFu), static_cast<int>(packed >> 16));
        }
        return QString::number(c);
    case AreaLimit::C:
        break;
    }
    return QString::number(c);
}

QString labelText(int areas, int i, const QString& limit, const QString& value)
{
    const QString number = QString::number(i + 1);
    // The full form ends with a space. With more areas, the limit passed in is ignored.
    if (areas <= kFullLabelAreas)
        return QStringLiteral("%1: %2 / %3 ").arg(number, limit, value);
    return QStringLiteral("%1: %2").arg(number, value);
}

}   // namespace

QString AreaLimitPart(const CammerSingleton& set, int d, int i, const WizardPara& para)
{
    return limitPart(set, d, i, para, true);
}

QString AreaLabel(const CammerSingleton& set, int d, int i, int value, int edgeFoundCount,
                  const WizardPara& para)
{
    // The limit is only worked out when the label shows it.
    const bool full = set.roiCount[d] <= kFullLabelAreas;
    // Uses the same threshold as labelText, so the empty limit passed for many areas is never
    // printed.
    return labelText(set.roiCount[d], i, full ? AreaLimitPart(set, d, i, para) : QString(),
                     AreaValuePart(set.roiMethod[d][i], value, edgeFoundCount));
}

QString PictureLimitPart(const CammerSingleton& set, int d, int i, const WizardPara& para)
{
    return limitPart(set, d, i, para, false);
}

QString PictureAreaLabel(const CammerSingleton& set, int d, int i, int value, const WizardPara& para)
{
    const bool full = set.roiCount[d] <= kFullLabelAreas;
    // The value is shown as stored, without an edge count, whatever the method.
    return labelText(set.roiCount[d], i, full ? PictureLimitPart(set, d, i, para) : QString(),
                     QString::number(value));
}

float FirstDelayCountdown(const SlotHost& host, int detections)
{
    // Indices at or above kDetections are never asked, whatever the caller passes. The lowest
    // running index wins.
    for (int k = 0; k < std::min(detections, kDetections); ++k) {
        if (host.cycleDelayTimerRunning(k))
            return host.cycleDelayCountdown(k);
    }
    return 0.0f;
}

QString CountdownText(double seconds)
{
    // With 'g' and precision 3, 1.2345 shows as "1.23" and 12.5 as "12.5". Exactly 0.02 gives the
    // empty text.
    return seconds > kCountdownShownAbove ? QString::number(seconds, 'g', 3) : QString();
}

// showW > 1024 picks the large layout. The height is at least 1, so the band is never an empty
// rectangle.
QRect StatusLineBand(int showW, float fracY)
{
    // The line as the view's text layout places it, wrapped or not.
    return QRect(0, 0, showW, std::max(1, TopLineBandBottom(showW > 1024, fracY)));
}

QString TemplateCounterLine(int tempShown, int templateCount, const QString& keptLabel)
{
    // The shown index is zero-based, so it is printed plus one.
    return Msg(kMsgTemplates).arg(QString::number(tempShown + 1), QString::number(templateCount), keptLabel);
}

QString CountLine(bool hideNgCount, int failNum, int allNum, int fps)
{
    // The arguments fill the message's placeholders in order. The NG form takes one more.
    if (hideNgCount)
        return Msg(kMsgTotalFps).arg(allNum).arg(fps);
    return Msg(kMsgNgTotalFps).arg(failNum).arg(allNum).arg(fps);
}

StatusLine ViewStatusLine(int camera, const QString& detectionName, int runState, int resultPhase,
                          bool skipActive, int skipCount)
{
    // Skipping overrides both the run state and the result phase.
    if (skipActive)
        return {Msg(kMsgSkip).arg(camera + 1).arg(skipCount), QColor(Qt::red)};
    // The default is detecting in green. A result phase changes only the word, keeps the green,
    // and applies only when neither training nor stopped.
    int word = kMsgDetecting;
    QColor color(Qt::green);
    if (runState == RunStateTraining) {
        word = kMsgResampling;
        color = QColor(Qt::cyan);
    } else if (runState == RunStateStopped) {
        word = kMsgStopping;
        color = QColor(Qt::red);
    } else if (resultPhase == PhaseDetected) {
        word = kMsgDetected;
    } else if (resultPhase == PhaseShown) {
        word = kMsgWaiting;
    }
    // The camera index is zero-based, so it is printed plus one.
    return {Msg(kMsgStatus).arg(QString::number(camera + 1), detectionName, Msg(word)), color};
}

bool AreaLayerPainted(int pageMode, int source, bool liveRoiDisplay)
{
    const bool templ = source == PictureSourceTemplate;
    const bool live = source == PictureSourceLive;
    // Any source other than template, live and none never paints the layer, whatever the page
    // mode.
    if (!templ && !live && source != PictureSourceNone)
        return false;
    // For example, PageModeArea with the live source gives false, and an unlisted page mode gives
    // false.
    switch (pageMode) {
    case PageModeNone:
        return liveRoiDisplay || templ;
    case PageModeOKShown:
        return true;
    case PageModeAlarm:
        return templ || live;
    case PageModeArea:
        return templ;
    default:
        return false;
    }
}

bool AreaDrawn(int source, int selRoi, int moveMode, int i, int method)
{
    // In MoveModeAll every area is drawn even while one is selected.
    if (source == PictureSourceTemplate)
        return selRoi < 0 || i == selRoi || moveMode == MoveModeAll;
    // Live and idle hide positioning areas whatever the selection.
    if (source == PictureSourceLive || source == PictureSourceNone)
        return method != AreaFuncPosition;
    return false;
}

bool LabelInCounterLine(int source, int selRoi)
{
    return source == PictureSourceTemplate && selRoi >= 0;
}
