/*
 * Holds a constant table of the settings fields and the functions that read it. Each row gives a
 * field's WizardPara member by byte offset, its page and column, its widget, captions, range,
 * unit, and rules for when it is built, shown, read at Confirm and recorded. Rows are made at
 * compile time by builders that each copy a row with one member changed; ParamFields turns them
 * into ParamField objects on first use. A stored int becomes a widget value through
 * WidgetValueFor, and StoredValueFor turns it back, both snapping it to the field's range.
 * Captions and visibility are decided from the build mode, the factory and details switches and
 * the detection count.
 */
#include "paramfields.h"

#include "messages.h"

#include <QStringList>
#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace paramfields {
namespace {

// The message id shown as the unit of fields given in seconds.
constexpr int kUnitSeconds = 540;

// One row of the table.  A literal type, so the table below is constant
// data, whole before any code runs; the builders read like the pages.
constexpr int kMaxItems = 5;

// A row's clause defaults to Switch for check boxes and Value for other widgets; recorded
// overrides it.
struct Row {
    const char* name;
    std::size_t offset;
    Page page;
    int column;
    Widget widget;
    int caption;
    int index = 0;
    int captionMultiDetect = -1;
    const char* fixedCaption = nullptr;
    int minimum = 0;
    int maximum = 1;
    int scale = 1;
    bool scaled = false;
    int unit = -1;
    bool use0 = false;
    // At most kMaxItems item ids; itemCount says how many are used.
    int items[kMaxItems] = {};
    int itemCount = 0;
    bool perCamera = false;
    Map map = Map::Plain;
    Show show = Show::Always;
    Read read = Read::Always;
    Clause clause;

    constexpr Row(const char* n, std::size_t at, Page p, int col, Widget w, int cap)
        : name(n), offset(at), page(p), column(col), widget(w), caption(cap),
          clause(w == Widget::Check ? Clause::Switch : Clause::Value)
    {
    }
    // A copy with one member set: the builders below chain these.
    template <typename T>
    constexpr Row with(T Row::*member, T value) const
    {
        // Each builder returns a changed copy, so chains like Number(...).seconds(10).element(d)
        // stay constant expressions.
        Row r = *this;
        r.*member = value;
        return r;
    }
    constexpr Row range(int lo, int hi) const { return with(&Row::minimum, lo).with(&Row::maximum, hi); }
    // A scaled field stores its value times s; with s = 10 a stored 25 is shown as 2.5 by
    // ShownText.
    constexpr Row seconds(int s) const { return with(&Row::scaled, true).with(&Row::scale, s).withUnit(kUnitSeconds); }
    constexpr Row withUnit(int id) const { return with(&Row::unit, id); }
    constexpr Row withUse0() const { return with(&Row::use0, true); }
    constexpr Row withItems(std::initializer_list<int> ids) const
    {
        Row r = *this;
        for (int id : ids)
            r.items[r.itemCount++] = id;
        // A combo's range is its item indices: two items give 0..1.
        r.minimum = 0, r.maximum = r.itemCount - 1;
        return r;
    }
    constexpr Row element(int i) const
    {
        // An element sits i ints into the array member: element 3 of detectDelay lies
        // 3·sizeof(int) bytes past its start.
        return with(&Row::index, i).with(&Row::offset, offset + std::size_t(i) * sizeof(int));
    }
    constexpr Row forEachCamera() const { return with(&Row::perCamera, true); }
    constexpr Row multiCaption(int id) const { return with(&Row::captionMultiDetect, id); }
    constexpr Row fixed(const char* text) const { return with(&Row::fixedCaption, text); }
    constexpr Row shown(Show s) const { return with(&Row::show, s); }
    constexpr Row readAt(Read when) const { return with(&Row::read, when); }
    constexpr Row recorded(Clause c) const { return with(&Row::clause, c); }
    constexpr Row mapped(Map m) const { return with(&Row::map, m); }
};

// Expands to two arguments, the member's name as a string and its byte offset in WizardPara.
#define AT(member) #member, offsetof(WizardPara, member)

constexpr Page C = Page::Common, K = Page::Camera, I = Page::IO, A = Page::Advanced;

constexpr Row Number(const char* name, std::size_t at, Page p, int col, int caption, int lo, int hi)
{
    return Row(name, at, p, col, Widget::Number, caption).range(lo, hi);
}
constexpr Row Box(const char* name, std::size_t at, Page p, int col, int caption)
{
    return Row(name, at, p, col, Widget::Check, caption);
}
constexpr Row Combo(const char* name, std::size_t at, Page p, int col, int caption, std::initializer_list<int> ids)
{
    return Row(name, at, p, col, Widget::Combo, caption).withItems(ids);
}

// Delay d of the common page; steps 3.. are read and recorded only in mode 4.
constexpr int kDelayCaption[kDetections] = {161, 162, 485, 486, 487, 488, 489, 490};
constexpr int kDelayCaptionMulti[kDetections] = {508, 509, 485, 486, 487, 488, 489, 490};
constexpr Row Delay(int d)
{
    const Row r = Number(AT(detectDelay), C, 0, kDelayCaption[d], 0, 10000)
                      .seconds(10)
                      .element(d)
                      .multiCaption(kDelayCaptionMulti[d])
                      .shown(Show::Delay);
    // Delays 0 and 1 are read always; delays 2 to 7 are read only in multi-detect and recorded as
    // delay steps.
    return d < 2 ? r : r.readAt(Read::MultiDetect).recorded(Clause::DelayStep);
}

// Initial state of output o; the labels of outputs 5.. are 496 filled with
// the number, and only mode 4 reads them.
constexpr int kOutputCaption[4] = {273, 274, 275, 281};
constexpr Row OutputState(int o)
{
    // Outputs 0 to 3 have captions of their own; outputs 4 to 8 use 496 with their number.
    const Row r = Combo(AT(outputInvert), I, 0, o < 4 ? kOutputCaption[o] : 496, {204, 211})
                      .element(o)
                      .shown(Show::OutputState);
    // Output states from 4 on are read at Confirm only in multi-detect.
    return o < 4 ? r : r.readAt(Read::MultiDetect).recorded(Clause::OutputState);
}

// Ties the table's eight delays and nine output states to the constants.
static_assert(kDetections == 8 && kOutputs == 9, "the table lists one delay per detection, one state per output");

// Row order is the build order: PageFields returns a page's fields in this order and the pages add
// them so.
constexpr Row kRows[] = {
    // ---- common page
    Delay(0),
    Delay(1),
    Delay(2),
    Delay(3),
    Delay(4),
    Delay(5),
    Delay(6),
    Delay(7),
    Number(AT(moldRecheckCount), C, 0, 167, 0, 10).multiCaption(511),
    Number(AT(minimumSize), C, 0, 22, 1, 10).shown(Show::WithoutDetails),
    Number(AT(minimumArea), C, 0, 24, 0, 1000).shown(Show::WithoutDetails),
    Box(AT(productDetectEnabled), C, 1, 175).multiCaption(510),
    Box(AT(semiAuto), C, 1, 174),
    Box(AT(moldSameAsProduct), C, 1, 177),
    Box(AT(motionCorrection), C, 1, 176).mapped(Map::Motion),
    Box(AT(passwordEnabled), C, 1, 170),

    // ---- camera page: the image values follow the tuned camera and are
    // written by the page's setters as they change.
    Number(AT(exposure), K, 0, 164, 1, 100).forEachCamera().readAt(Read::Never),
    Number(AT(gain), K, 0, 165, 0, 64).forEachCamera().readAt(Read::Never),
    Number(AT(sharpness), K, 0, 241, 0, 100).forEachCamera().readAt(Read::Never).shown(Show::Factory),
    Number(AT(contrast), K, 0, 242, 1, 200).forEachCamera().readAt(Read::Never).shown(Show::Factory),
    Number(AT(gamma), K, 0, 364, 0, 250).forEachCamera().readAt(Read::Never).shown(Show::Factory),
    Number(AT(captureSpeed), K, 0, 244, 0, 32).shown(Show::Factory),
    // Middle column.
    Box(AT(autoShading), K, 1, 388).shown(Show::Factory),
    Box(AT(noLensOptimize), K, 1, 337).shown(Show::Factory),
    Box(AT(colorCamera), K, 1, 270).shown(Show::Factory),
    Box(AT(grayChannel), K, 1, 271).shown(Show::Factory),
    Box(AT(externalTrigger), K, 1, 519).shown(Show::Factory),
    Box(AT(refreshAfterDetect), K, 1, 657).shown(Show::Factory),
    Box(AT(continuousTimedDetect), K, 1, 1012).shown(Show::Factory),
    Box(AT(showAlgorithmDetails), K, 1, 200).shown(Show::Factory),
    Box(AT(defectEnabled), K, 1, 196).shown(Show::Factory),
    Box(AT(spotEnabled), K, 1, 197).shown(Show::Factory),
    Box(AT(ignoreAreaEnabled), K, 1, 198).shown(Show::Factory),
    Box(AT(positionEnabled), K, 1, 199).shown(Show::Factory),
    // Right column; the mirrors are applied on click and already in the edit copy.
    Box(AT(vMirror), K, 2, 566).forEachCamera().readAt(Read::Never).shown(Show::Factory).recorded(Clause::Mirror),
    Box(AT(hMirror), K, 2, 565).forEachCamera().readAt(Read::Never).shown(Show::Factory).recorded(Clause::Mirror),
    Box(AT(blackAreaEnabled), K, 2, 390).shown(Show::Factory),
    Box(AT(whiteAreaEnabled), K, 2, 391).shown(Show::Factory),
    Box(AT(whiteCountEnabled), K, 2, 520).shown(Show::Factory),
    Box(AT(directionEnabled), K, 2, 561).shown(Show::Never),
    Box(AT(distanceEnabled), K, 2, 581).shown(Show::Factory),
    Box(AT(similarityEnabled), K, 2, 397).shown(Show::Factory),

    // ---- I/O page, left column
    Number(AT(inputTimeout), I, 0, 336, 0, 10000).seconds(1),
    Combo(AT(reserveInputRole), I, 0, 203, {455, 404, 405, 406}),
    Combo(AT(reserveOutputRole), I, 0, 334, {455, 407, 408, 409}),
    Number(AT(preCut), I, 0, 166, 0, 100).seconds(10),
    Number(AT(ejectorPulse), I, 0, 168, 0, 1000).seconds(10),
    Number(AT(clampPulse), I, 0, 169, 0, 1000).seconds(10),
    Number(AT(debounceTime), I, 0, 524, 0, 100).seconds(10),
    Number(AT(skipDetectCount), I, 0, 571, 0, 100),
    OutputState(0),
    OutputState(1),
    OutputState(2),
    OutputState(3),
    OutputState(4),
    OutputState(5),
    OutputState(6),
    OutputState(7),
    OutputState(8),
    // Middle column.
    Box(AT(stopForbidsClamp), I, 1, 179),
    Box(AT(cutEjectorOnClamp), I, 1, 178),
    Box(AT(productNoEjectorControl), I, 1, 192),
    Box(AT(productNgPulseNoAlarm), I, 1, 190),
    Box(AT(moldNgPulseNoAlarm), I, 1, 642),
    Box(AT(productOkNgOutputs), I, 1, 1013),
    Box(AT(okClampNgEjector), I, 1, 645),
    Box(AT(cutClampAfterMoldOk), I, 1, 193),
    Box(AT(cutEjectorAfterProductOk), I, 1, 513),
    Box(AT(safetyDoorTrigger), I, 1, 265),
    Box(AT(safetyDoorClearsAlarm), I, 1, 195),
    Box(AT(productAlarmCutsEjector), I, 1, 515),
    Box(AT(moldAlarmCutsClamp), I, 1, 562),
    // Right of them.
    Box(AT(stopForbidsEjector), I, 2, 643),
    Box(AT(okNgPulses), I, 2, 202),
    // Right edge: the function (pending until it can take effect) and the mould.
    Combo(AT(systemModePending), I, 3, -1, {384, 385, 386, 399, 472}),
    Combo(AT(moldSelect), I, 3, -1, {376, 377, 383}).shown(Show::PairFunction),

    // ---- advanced page, left column
    Number(AT(maxOffset), A, 0, 213, 1, 8000).shown(Show::LargeLayout),
    Number(AT(differenceMultiplier), A, 0, 188, 0, 4),
    Number(AT(minSpot), A, 0, 181, 1, 20),
    Number(AT(rotationAngle), A, 0, 403, 0, 180),
    Number(AT(screenOffSeconds), A, 0, 243, 30, 9999).withUnit(kUnitSeconds).withUse0(),
    Number(AT(autoLogoutSeconds), A, 0, 189, 0, 1000).withUnit(kUnitSeconds),
    Number(AT(templateCount), A, 0, 185, 1, 100),
    Number(AT(ngImageKeep), A, 0, 186, 0, 2000),
    Number(AT(okImageKeep), A, 0, 187, 0, 2000),
    // Middle column.
    Box(AT(showFactoryParams), A, 1, 254),
    Box(AT(showManualSnapshot), A, 1, 272),
    Box(AT(autoGenerateArea), A, 1, 191),
    Box(AT(skipMoldPassword), A, 1, 194),
    Box(AT(addTemplatePassword), A, 1, 341),
    Box(AT(ignorePointPassword), A, 1, 342),
    Box(AT(stopDetectPassword), A, 1, 556),
    Box(AT(templateIsNg), A, 1, 457),
    Box("saveRawImages", kNotInRecord, A, 1, 201).recorded(Clause::None),
    Box(AT(liveRoiDisplay), A, 1, 470),
    Box(AT(templateAutoUpdate), A, 1, 400),
    Box(AT(ngSwitchToContinuous), A, 1, 1011),
    // Right column.
    Box(AT(statisticsEnabled), A, 2, 554),
    Box(AT(showCavityNumbers), A, 2, 471),
    Box(AT(logEnabled), A, 2, 558),
    Box(AT(skipDetectEnabled), A, 2, 572),
    Box(AT(separateDetectSignal), A, 2, 1007),
    Box(AT(cameraCheck), A, 2, 586),
    Box(AT(ioLostAlarm), A, 2, 591),
    Box(AT(imageAdjustEnabled), A, 2, 644),
    Box(AT(showCaptureModeButton), A, 2, 652),
    Box(AT(cycleTimeLog), A, 2, -1).fixed("启用检测周期"),
    Box(AT(hideNgCount), A, 2, 653),
};

#undef AT

ParamField FieldOf(const Row& r)
{
    ParamField f;
    f.name = r.name;
    f.index = r.index;
    f.page = r.page;
    f.column = r.column;
    f.widget = r.widget;
    f.caption = r.caption;
    f.captionMultiDetect = r.captionMultiDetect;
    f.fixedCaption = r.fixedCaption;
    f.minimum = r.minimum;
    f.maximum = r.maximum;
    f.scale = r.scale;
    f.scaled = r.scaled;
    f.unit = r.unit;
    f.use0 = r.use0;
    f.items.assign(r.items, r.items + r.itemCount);
    f.offset = r.offset;
    f.perCamera = r.perCamera;
    f.map = r.map;
    f.show = r.show;
    f.read = r.read;
    f.clause = r.clause;
    return f;
}

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

QString Ordinal(int d, int language) { return CaptionText(477 + d, language); }

}   // namespace

const std::vector<ParamField>& ParamFields()
{
    // Built once, on the first call; the vector never changes afterwards, so pointers from
    // PageFields and FindField stay valid.
    static const std::vector<ParamField> fields = [] {
        std::vector<ParamField> v;
        for (const Row& r : kRows)
            v.push_back(FieldOf(r));
        return v;
    }();
    return fields;
}

std::vector<const ParamField*> PageFields(Page page)
{
    std::vector<const ParamField*> out;
    for (const ParamField& f : ParamFields()) {
        if (f.page == page)
            out.push_back(&f);
    }
    return out;
}

// A linear search matching both name and element index; a field of an array needs its index.
const ParamField* FindField(const char* name, int index)
{
    for (const ParamField& f : ParamFields()) {
        if (f.index == index && std::strcmp(f.name, name) == 0)
            return &f;
    }
    return nullptr;
}

int& FieldRef(const ParamField& field, WizardPara& para, int camera)
{
    std::size_t at = field.offset;
    // A per-camera value moves one int per camera slot, with the camera clamped into
    // 0..kCameraSlots-1: camera 2 of exposure lies two ints past its offset.
    if (field.perCamera)
        at += std::size_t(Clamp(camera, 0, kCameraSlots - 1)) * sizeof(int);
    return *reinterpret_cast<int*>(reinterpret_cast<char*>(&para) + at);
}

int FieldValue(const ParamField& field, const WizardPara& para, int camera)
{
    // The const is dropped only to share FieldRef; the value is just read.
    return FieldRef(field, const_cast<WizardPara&>(para), camera);
}

int SnapWidgetValue(const ParamField& field, int widgetValue)
{
    switch (field.widget) {
    case Widget::Check:
        // Any nonzero value of a box is stored as 1.
        return widgetValue != 0 ? 1 : 0;
    case Widget::Combo:
        return Clamp(widgetValue, field.minimum, field.maximum);
    case Widget::Number:
        break;
    }
    // With use0 a zero passes below the minimum: for a range of 30..9999, 0 stays 0 while 10
    // becomes 30.
    if (field.use0 && widgetValue == 0)
        return 0;
    return Clamp(widgetValue, field.minimum, field.maximum);
}

int WidgetValueFor(const ParamField& field, int stored)
{
    // The motion box is ticked only when the stored value is 0; storing subtracts 1, so ticked
    // stores 0 and unticked stores -1, and a stored 5 loads unticked and comes back as -1.
    if (field.map == Map::Motion)
        return stored == 0 ? 1 : 0;
    return SnapWidgetValue(field, stored);
}

int StoredValueFor(const ParamField& field, int widgetValue)
{
    const int v = SnapWidgetValue(field, widgetValue);
    return field.map == Map::Motion ? v - 1 : v;
}

int LoadWidgetValue(const ParamField& field, const WizardPara& para, int camera)
{
    // Fields with no place in the record load as 0.
    if (field.offset == kNotInRecord)
        return 0;
    return WidgetValueFor(field, FieldValue(field, para, camera));
}

void StoreWidgetValue(const ParamField& field, WizardPara& para, int widgetValue, int camera)
{
    if (field.offset != kNotInRecord)
        FieldRef(field, para, camera) = StoredValueFor(field, widgetValue);
}

bool ReadAtConfirm(const ParamField& field, int liveMode)
{
    switch (field.read) {
    case Read::Always:
        return true;
    case Read::MultiDetect:
        return liveMode == SystemModeMultiDetect;
    case Read::Never:
        return false;
    }
    return false;
}

QString ShownText(const ParamField& field, int raw)
{
    // Unscaled fields, or those with scale 1, show the raw integer.
    if (!field.scaled || field.scale == 1)
        return QString::number(raw);
    return QString::number(double(raw) / field.scale);
}

QString CaptionText(int id, int language)
{
    const QString& text = Msg(id, language);
    // An empty text in the chosen language falls back to the Simplified Chinese one.
    return text.isEmpty() ? Msg(id, LanSimplifiedChinese) : text;
}

QString FieldCaption(const ParamField& field, const CaptionContext& context)
{
    // A field with no caption id takes its fixed text first, then its joined item texts.
    if (field.caption < 0 && field.fixedCaption)
        return QString::fromUtf8(field.fixedCaption);
    if (field.caption < 0 && !field.items.empty()) {
        // The combos of the function and the mould have no caption of their
        // own: their item texts joined stand for it.
        return ItemTexts(field, context.language).join(QLatin1Char('/'));
    }
    // The multi-detect caption is used only when the pages were built for multi-detect and the
    // field has one.
    const bool multi = context.builtMode == SystemModeMultiDetect && field.captionMultiDetect >= 0;
    const int id = multi ? field.captionMultiDetect : field.caption;
    // Caption 511 names the last detection: the count is clamped to 1..8 and lowered by one, so a
    // count of 3 gives Ordinal(2), message 479.
    if (multi && id == 511)
        return CaptionText(511, context.language)
            .arg(Ordinal(Clamp(context.multiDetectCount, 1, 8) - 1, context.language));
    if (id == 496)
        return CaptionText(496, context.language).arg(field.index + 1);
    return CaptionText(id, context.language);
}

QStringList ItemTexts(const ParamField& field, int language)
{
    QStringList out;
    for (int id : field.items)
        out << CaptionText(id, language);
    return out;
}

bool FieldBuilt(const ParamField& field, int builtMode)
{
    const bool multi = builtMode == SystemModeMultiDetect;
    // Delays from 2 and output states from 4 are built only in multi-detect; every other field is
    // always built.
    if (field.show == Show::Delay && field.index >= 2)
        return multi;
    if (field.show == Show::OutputState && field.index >= 4)
        return multi;
    return true;
}

int MultiDetectOutputsShown(int multiDetectCount)
{
    // One output more than the detection count, never fewer than 4 or more than kOutputs: count 2
    // gives 4, count 5 gives 6, count 8 gives 9.
    return Clamp(std::max(4, multiDetectCount + 1), 4, kOutputs);
}

// The multi-detect buttons show only while the function combo shows multi-detect.
bool MultiDetectButtonsVisible(int functionShown) { return functionShown == SystemModeMultiDetect; }

bool FieldVisible(const ParamField& field, const VisibilityContext& c)
{
    if (!FieldBuilt(field, c.builtMode))
        return false;
    const bool multi = c.builtMode == SystemModeMultiDetect;
    switch (field.show) {
    case Show::Always:
        return true;
    case Show::Factory:
        return c.factory;
    case Show::WithoutDetails:
        return !c.details;
    case Show::LargeLayout:
        return c.largeLayout;
    case Show::Never:
        return false;
    case Show::Delay:
        // The first two delays always show; the others show in multi-detect while below the count,
        // so count 3 shows delays 0 to 2.
        return field.index < 2 || (multi && field.index < c.multiDetectCount);
    case Show::OutputState:
        // Output states show only with the factory parameters; in multi-detect a count of 5 shows
        // six, otherwise four.
        return c.factory && field.index < (multi ? MultiDetectOutputsShown(c.multiDetectCount) : 4);
    case Show::PairFunction:
        // The mould combo shows only while the function shown is two-color or turntable.
        return c.functionShown == SystemModeTwoColor || c.functionShown == SystemModeTurntable;
    }
    return false;
}

}   // namespace paramfields
