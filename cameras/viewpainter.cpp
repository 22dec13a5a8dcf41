#include "viewpainter.h"
#include "areapanel.h"

#include "cameraglobals.h"
#include "cyclecounters.h"
#include "kitlayout.h"
#include "messages.h"
#include "relaylink.h"
#include "slothost.h"
#include "slotlayout.h"
#include "viewtextlayout.h"
#include "viewtexts.h"
#include "wizardpara.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QColor kSalmon(QStringLiteral("#E9967A"));   // the alarm-area legend and squares

// Font sizes and positions of the two layouts.
struct Layout {
    bool large;
    int pick(int largeValue, int smallValue) const { return large ? largeValue : smallValue; }
    QPoint at(QPoint largePos, QPoint smallPos) const { return large ? largePos : smallPos; }
};

QFont viewFont(int px) { return ViewTextFont(px); }

// Draws texts so that each ends inside the view, whatever the painter's
// scale and translation, and reports them when asked.
class TextWriter {
public:
    TextWriter(QPainter& painter, const QSize& view, std::vector<DrawnText>* sink)
        : p_(painter), view_(view), sink_(sink)
    {
    }

    // Text with its baseline starting at (x, y).  A text wider than the
    // whole view (a long record name in the large layout) is drawn smaller.
    void at(int x, int y, const QString& text) { within(x, y, text, 0, localRight()); }

    // The same, kept between left and right (local units): a text wider than
    // that room is drawn smaller.  Returns where it was drawn.
    QRect within(int x, int y, const QString& text, int left, int right)
    {
        right -= left;
        x = std::max(x - left, 0);
        const QFont kept = p_.font();
        int w = p_.fontMetrics().horizontalAdvance(text);
        if (w > right && w > 0 && kept.pixelSize() > 0) {
            QFont smaller = kept;
            smaller.setPixelSize(std::max(kept.pixelSize() * right / w, 1));
            p_.setFont(smaller);
            w = p_.fontMetrics().horizontalAdvance(text);
        }
        const QFontMetrics fm = p_.fontMetrics();
        const int fx = left + FitTextX(x, w, right);
        p_.drawText(fx, y, text);
        const QRect drawn(fx, y - fm.ascent(), w, fm.height());
        report(text, drawn);
        p_.setFont(kept);
        return drawn;
    }

    // A text as the view's text layout placed it (view pixels, the painter
    // untransformed); kept, later texts of its line keep clear of it.
    void placed(const PlacedText& t, bool keep = false)
    {
        if (t.px <= 0)
            return;
        const QFont kept = p_.font();
        p_.setFont(viewFont(t.px));
        p_.drawText(t.baseline, t.text);
        p_.setFont(kept);
        report(t.text, t.rect);
        if (keep)
            taken_ = t.rect;
    }

    // Text left-aligned and vertically centred in r, r moved left as far as
    // the text needs.
    void inRect(QRect r, const QString& text)
    {
        const QRect drawn = textInRect(r, text);
        r.moveLeft(drawn.left());
        p_.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
        report(text, drawn);
    }

    // Where inRect would draw text (local units).
    QRect textInRect(const QRect& r, const QString& text) const
    {
        const QFontMetrics fm = p_.fontMetrics();
        const int w = fm.horizontalAdvance(text);
        return QRect(FitTextX(r.left(), w, localRight()), r.center().y() - fm.height() / 2, w, fm.height());
    }

    // Whether a text of the given local rectangle would run into the place
    // kept by placed().
    bool clashes(const QRect& local) const
    {
        return !taken_.isNull() && p_.worldTransform().mapRect(local).intersects(taken_);
    }

    // Width of the view in the painter's current units.
    int localRight() const { return localX(view_.width()); }

    // View pixel x in the painter's current units.
    int localX(int viewX) const
    {
        const QTransform inverse = p_.worldTransform().inverted();
        return static_cast<int>(std::floor(inverse.map(QPointF(viewX, 0)).x()));
    }

private:
    void report(const QString& text, const QRect& local)
    {
        if (sink_)
            sink_->push_back({text, p_.worldTransform().mapRect(local), p_.pen().color()});
    }

    QPainter& p_;
    QSize view_;
    std::vector<DrawnText>* sink_;
    QRect taken_;   // view pixels
};

void drawPicture(QPainter& p, const QImage& image, const QSize& view)
{
    p.drawImage(QRect(QPoint(0, 0), view), image);
}

void applyZoom(QPainter& p, const ViewState& v)
{
    p.translate(v.panX, v.panY);
    p.scale(v.zoom, v.zoom);
}

// An opaque view's background where it paints no picture (see
// ViewPaintInput::background); call before anything else is painted.
void fillBackground(QPainter& p, const ViewPaintInput& in)
{
    if (!in.background)
        return;
    const QRect view(QPoint(0, 0), in.viewSize);
    p.fillRect(in.exposed.isNull() ? view : (in.exposed & view), *in.background);
}

// The shown frame (with the overlays of set's detection d when set is not
// null) drawn over the view under the painter's transform, converted and
// scaled only where the view is repainted; an opaque view's background
// where the picture leaves the exposed part free.
void drawScaledPicture(QPainter& p, const ViewPaintInput& in, const CammerSingleton* set, int d,
                       const ViewOverlayContext& overlay)
{
    const QRectF target = p.worldTransform().mapRect(QRectF(QPointF(0, 0), QSizeF(in.viewSize)));
    const QRect view(QPoint(0, 0), in.viewSize);
    const QRect exposed = in.exposed.isNull() ? view : (in.exposed & view);
    const QRect part = WriteScaledViewPicture(*in.slot, set, d, overlay, target, exposed, *in.scaler);
    p.save();
    p.resetTransform();
    if (in.background) {
        for (const QRect& free : QRegion(exposed).subtracted(part))
            p.fillRect(free, *in.background);
    }
    if (part.isEmpty()) {
        p.restore();
        return;
    }
    p.drawImage(part.topLeft(), in.scaler->image, QRect(QPoint(0, 0), part.size()));
    p.restore();
}

QString detectionName(const WizardPara& para, int d) { return DetectionName(para.systemMode, d); }

// The part of the view (view pixels) that the area page's column leaves
// free.  The column stands over the views while the page or the alarm is
// open (any picture source but none), at the left or right screen edge.
struct FreeSpan {
    int left;
    int right;
};

FreeSpan FreeOfColumn(const ViewPaintInput& in, bool pageAtLeft)
{
    const int w = in.viewSize.width();
    FreeSpan f{0, w};
    if (in.source == PictureSourceNone)
        return f;
    const PageRoom room = PageRoomFor(gShowW, pageAtLeft);
    if (pageAtLeft)
        f.left = std::clamp(room.left - in.viewLeft, 0, w);
    else
        f.right = std::clamp(room.right - in.viewLeft, 0, w);
    return f;
}

// Status word and colour by the run state only (recent-NG view).
StatusLine runStateStatus(int camera, const QString& name, int runState)
{
    int word = 312;
    QColor color(Qt::green);
    if (runState == RunStateTraining) {
        word = 310;
        color = QColor(Qt::cyan);
    } else if (runState == RunStateStopped) {
        word = 311;
        color = QColor(Qt::red);
    }
    return {Msg(313).arg(QString::number(camera + 1), name, Msg(word)), color};
}

void paintRecords(QPainter& p, const ViewPaintInput& in, const Layout& lay, TextWriter& out)
{
    const ViewState& v = in.host->viewState();
    const RecordPictures& rec = in.host->recordPictures();
    if (rec.recordCount > 0 && !rec.recordImage.isNull()) {
        p.save();
        applyZoom(p, v);
        drawPicture(p, rec.recordImage, in.viewSize);
        p.restore();
    }
    p.setFont(viewFont(lay.pick(45, 20)));
    p.setPen(Qt::green);
    const QString kind = Msg(in.source == PictureSourceOKRecord ? 216 : 217);
    const QPoint pos = lay.at({5, 40}, {5, 20});
    // Stored pictures are shown with one camera alone and the page open: the
    // title keeps clear of the page's column, so the picture's name stays
    // readable.
    const PageRoom room = PageRoomFor(gShowW, in.host->areaPageAtLeft());
    out.within(pos.x(), pos.y(),
               Msg(218).arg(QString::number(rec.recordCamera + 1),
                            detectionName(in.host->liveParameters(), v.editDetect), kind,
                            QString::number(rec.recordCount), QString::number(rec.recordIndex + 1), rec.recordName),
               room.left, std::min(room.right, in.viewSize.width()));
}

void paintRecentNG(QPainter& p, const ViewPaintInput& in, const Layout& lay, TextWriter& out)
{
    const CameraSlotState& slot = *in.slot;
    const ViewState& v = in.host->viewState();
    const WizardPara& para = in.host->liveParameters();
    if (in.scaler && !in.fullPicture) {
        p.save();
        applyZoom(p, v);
        drawScaledPicture(p, in, nullptr, 0, ViewOverlayContext{in.source, in.host->cyclePageMode(), in.selRoi});
        p.restore();
    } else if (ConvertShownFrame(slot, in.buffer) && in.viewImage) {
        p.save();
        applyZoom(p, v);
        drawPicture(p, *in.viewImage, in.viewSize);
        p.restore();
    }
    const int d = std::clamp(v.editDetect, 0, kDetections - 1);
    const QString name = detectionName(para, d);
    const StatusLine status = runStateStatus(slot.camIndex, name, in.host->runState);
    p.setFont(viewFont(lay.pick(45, 20)));
    p.setPen(status.color);
    QPoint pos = lay.at({5, 40}, {5, 20});
    // Moved to the left edge ("Disp Switching"), the area page's column
    // covers the view's left end: the lines there start right of it.
    const int lineLeft =
        in.host->areaPageAtLeft() && v.viewFracX > 0 ? int(std::ceil(PageRoomFor(gShowW, true).left / v.viewFracX)) : 0;
    out.within(pos.x() + lineLeft, pos.y(), status.text, lineLeft, out.localRight());
    p.setFont(viewFont(lay.pick(45, 16)));
    p.setPen(Qt::green);
    pos = lay.at({600, 40}, {320, 22});
    out.at(pos.x(), pos.y(),
           Msg(314).arg(name, QString::number(slot.recentShown + 1),
                        QString::number(std::min(slot.recentNGCount[d], CameraSlotState::kRecentNGFrames))));
}

// Where an area's label sits: the top-left of its rectangle or circle, or
// its polygon's first point.  False for an unknown shape code.
bool areaAnchor(const CammerSingleton& set, int d, int i, QPoint* anchor)
{
    switch (set.roiShape[d][i]) {
    case RoiShapeRect:
        *anchor = set.roiRect[d][i].rect.topLeft();
        return true;
    case RoiShapeCircle:
        *anchor = set.roiCircle[d][i].rect.topLeft();
        return true;
    case RoiShapePolygon:
        if (set.roiPolygon[d][i].count() == 0)
            return false;
        *anchor = set.roiPolygon[d][i].point(0);
        return true;
    default:
        return false;
    }
}

void drawShape(QPainter& p, const CammerSingleton& set, int d, int i)
{
    switch (set.roiShape[d][i]) {
    case RoiShapeRect:
        set.roiRect[d][i].Draw(p);
        break;
    case RoiShapeCircle:
        set.roiCircle[d][i].Draw(p);
        break;
    case RoiShapePolygon:
        set.roiPolygon[d][i].Draw(p);
        break;
    default:
        break;
    }
}

QRect ring(const QPoint& c) { return QRect(QPoint(c.x() - 5, c.y() - 5), QPoint(c.x() + 4, c.y() + 4)); }

// The squares that show the smallest defect filtered and the alarm area.
void drawScaleSquares(QPainter& p, const CammerSingleton& set, int d, int i, const WizardPara& para)
{
    const cv::Rect r = set.AreaImageRect(d, i);
    if (r.width < 1 || r.height < 1)
        return;
    const int left = r.x, top = r.y, right = r.x + r.width - 1, bottom = r.y + r.height - 1;
    const int w = right - left;
    const int cx = (left + right) / 2;
    const int cy = (top + bottom) / 2;
    const int f = para.showAlgorithmDetails ? set.roiMinSize[d][i] : para.minimumSize;
    const int a = para.showAlgorithmDetails ? set.roiMaxArea[d][i] : para.minimumArea;
    const int s = static_cast<int>(std::sqrt(static_cast<double>(std::max(a, 0))));
    const int y = static_cast<int>(cy * gShowAH);
    p.setPen(Qt::blue);
    p.drawRect(static_cast<int>((cx - w / 4) * gShowAW) - f / 2, y - f / 2, f, f);
    p.setPen(kSalmon);
    p.drawRect(static_cast<int>((cx + w / 4) * gShowAW) - s / 2, y - s / 2, s, s);
}

// The area labels drawn so far in one paint (local units), so that the
// label of a neighbouring area is not drawn over them.
struct PlacedLabels {
    std::array<QRect, kAreas> rects;
    int count = 0;

    bool free(const QRect& r) const
    {
        return std::none_of(rects.begin(), rects.begin() + count, [&](const QRect& o) { return o.intersects(r); });
    }
    void add(const QRect& r)
    {
        if (count < kAreas)
            rects[static_cast<size_t>(count++)] = r;
    }
};

struct AreaContext {
    const ViewPaintInput& in;
    const CammerSingleton& set;
    int d;
    const WizardPara& para;
    int pageMode;
    ViewOverlayContext overlay;
    const Layout& lay;
    QFont labelFont;
    QString keptLabel;
    PlacedLabels labels;
};

// The label's row for an area anchored at anchor: above the area's top edge
// as long as no label drawn before is there; else the first free row of
// right inside the area, then further above and further inside.  Narrow
// neighbouring areas would otherwise have their labels run into each other.
// When every row is taken the label stays above the area.
QRect LabelRow(const QPoint& anchor, const QString& label, const PlacedLabels& placed, const TextWriter& out,
               int textHeight)
{
    const QRect above(QPoint(anchor.x(), anchor.y() - 26), QPoint(anchor.x() + 399, anchor.y() - 2));
    const QRect inside = above.translated(0, anchor.y() + 2 + textHeight / 2 - above.center().y());
    for (int k = 0; k < 3; ++k) {
        for (const QRect& first : {above, inside}) {
            const int dy = first.top() < anchor.y() ? -k * textHeight : k * textHeight;
            const QRect r = first.translated(0, dy);
            // Apart by half a line, so that two labels do not read as one.
            const QRect drawn = out.textInRect(r, label).adjusted(-textHeight / 4, 0, textHeight / 4, 0);
            if (drawn.top() >= 0 && placed.free(drawn))
                return r;
        }
    }
    return above;
}

void paintArea(QPainter& p, AreaContext& c, int i, TextWriter& out)
{
    const CameraSlotState& slot = *c.in.slot;
    const CammerSingleton& set = c.set;
    const int d = c.d;
    const int method = set.roiMethod[d][i];
    const ViewState& v = c.in.host->viewState();
    const bool templ = c.in.source == PictureSourceTemplate;

    if (templ && (c.in.selRoi < 0 || i == c.in.selRoi) && method == AreaFuncDefect)
        drawScaleSquares(p, set, d, i, c.para);

    // Image pixels: the alarm boxes, and the distance markers, which lie on
    // the edges the engine found.
    p.save();
    p.scale(v.viewScaleX, v.viewScaleY);
    const AlarmBoxes boxes = AlarmBoxesToDraw(slot, set, d, i, c.overlay);
    if (boxes.count > 0) {
        p.setPen(Qt::red);
        for (int k = 0; k < boxes.count; ++k)
            p.drawRect(boxes.box(k));
    }
    const DistanceMarkers markers = DistanceMarkersToDraw(slot, set, d, i, 1.0, 1.0);
    if (markers.rings > 0) {
        QPen cyan(Qt::cyan, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        cyan.setCosmetic(true);
        p.setPen(cyan);
        for (int k = 0; k < markers.rings; ++k)
            p.drawEllipse(markers.ring[k]);
        if (markers.hasLine)
            p.drawLine(markers.line);
    }
    p.restore();

    // View coordinates, scaled to the view.
    p.save();
    p.scale(v.viewFracX, v.viewFracY);
    QColor penColor(Qt::green);
    if (c.pageMode == PageModeNone)
        penColor = QColor(Qt::darkBlue);
    else if (slot.roiOK[d][i] == 0 && slot.isOK == 0)
        penColor = QColor(Qt::red);
    p.setPen(penColor);
    drawShape(p, set, d, i);
    QPoint anchor;
    const bool anchored = areaAnchor(set, d, i, &anchor);
    if (templ && i == c.in.selRoi && set.roiShape[d][i] == RoiShapePolygon && c.in.adjustPart < set.roiPolygon[d][i].count() && c.in.adjustPart >= 0) {
        p.setPen(QPen(Qt::cyan, 2));
        p.drawEllipse(ring(set.roiPolygon[d][i].point(c.in.adjustPart)));
        p.setPen(penColor);
    }
    const QString label = AreaLabel(set, d, i, slot.roiValue[d][i], slot.roiAlarm[d][i].edgeFoundCount(), c.para);
    if (LabelInCounterLine(c.in.source, c.in.selRoi)) {
        c.keptLabel = label;
    } else if (anchored) {
        p.setFont(c.labelFont);
        const QRect row = LabelRow(anchor, label, c.labels, out, p.fontMetrics().height());
        c.labels.add(out.textInRect(row, label));
        out.inRect(row, label);
    }
    p.restore();
}

// left: where the view is free of the area page's column.  moveRow: the
// area's move buttons while an area is selected (view pixels), else null.
void paintLegend(QPainter& p, const Layout& lay, const QSize& view, int left, const QRect& moveRow, TextWriter& out)
{
    // Clear of the screen's bottom edge, with a margin, in both layouts.
    int top = view.height() - lay.pick(80, 60);
    const int rowH = lay.pick(25, 20);
    const int textW = lay.pick(150, 100);
    const int gap = lay.pick(15, 10);
    // Above the move row where they would share a place.
    const QRect legend(left + 10, top, textW + rowH, 2 * rowH + gap);
    if (legend.intersects(moveRow))
        top = moveRow.top() - gap - legend.height();
    const struct {
        int message;
        QColor color;
    } rows[] = {{22, QColor(Qt::blue)}, {24, kSalmon}};
    for (int r = 0; r < 2; ++r) {
        const int y = top + r * (rowH + gap);
        p.setPen(rows[r].color);
        out.inRect(QRect(left + 10, y, textW, rowH), QStringLiteral("%1 :").arg(Msg(rows[r].message)));
        p.fillRect(QRect(left + 10 + textW, y, rowH, rowH), rows[r].color);
    }
}

void paintCavityNames(QPainter& p, const ViewPaintInput& in, const CammerSingleton& saved, TextWriter& out)
{
    const int camera = in.slot->camIndex;
    out.at(67, 85, Msg(468));
    const int right = out.localRight();
    const QFontMetrics fm = p.fontMetrics();
    int x = 242;
    int y = 85;
    for (int k = 0; k < 16; ++k) {
        if (saved.detectOptions[1][k] != 2)
            continue;
        const QString name = Msg(469).arg(in.host->cavityName(camera, k));
        // A new row when the name would start past 1550, not fit the view,
        // or run into the brightness moved onto this line.
        const auto blocked = [&] {
            const int w = fm.horizontalAdvance(name);
            return x + w > right || out.clashes(QRect(x, y - fm.ascent(), w, fm.height()));
        };
        while (x > 1550 || (x > 242 && blocked())) {
            y += 40;
            x = 242;
        }
        out.at(x, y, name);
        x += 165;
    }
}

void paintRubberBand(QPainter& p, const EditorState& e, int drawMode)
{
    if (e.editAction != EditActionDraw)
        return;
    p.setPen(Qt::green);
    if (drawMode == 2) {
        const int n = std::min(e.polyCount, static_cast<int>(e.polyPoints.size()));
        if (n >= 2) {
            p.setPen(QPen(Qt::green, 2));
            p.drawPolyline(e.polyPoints.data(), n);
        }
        if (n >= 1) {
            p.setPen(Qt::cyan);
            p.drawEllipse(ring(e.polyPoints[0]));
        }
    } else if (drawMode == 4) {
        e.drawCircle.Draw(p);
    } else if (drawMode == 1) {
        e.drawRect.Draw(p);
    }
}

// What one paint of a camera view works from: the slot, the set and the
// detection it shows, and the view's free span beside the area page.
struct LiveView {
    const CameraSlotState& slot;
    SlotHost& host;
    const ViewState& v;
    const WizardPara& para;
    bool templ;
    const CammerSingleton* set;
    int d;
    bool validSet;
    bool single;
    int pageMode;
    ViewOverlayContext overlay;
};

LiveView liveViewOf(const ViewPaintInput& in)
{
    const CameraSlotState& slot = *in.slot;
    SlotHost& host = *in.host;
    const ViewState& v = host.viewState();
    const bool templ = in.source == PictureSourceTemplate;
    const CammerSingleton* set = templ ? slot.workSet : slot.savedSet;
    const int d = templ ? v.editDetect : host.cycleCurrentDetect();
    const int pageMode = host.cyclePageMode();
    return LiveView{slot, host, v, host.liveParameters(), templ, set, d,
                    set && d >= 0 && d < kDetections, slot.camIndex == v.viewCamera, pageMode,
                    ViewOverlayContext{in.source, pageMode, in.selRoi}};
}

// The picture, written into the view's buffer or drawn scaled; zoomed and
// panned in the single view.
void paintLivePicture(QPainter& p, const ViewPaintInput& in, const LiveView& lv)
{
    // While the camera share sends this view to the relay, the picture
    // carries the share's time stamp on screen as well.
    const QString stamp = (in.source == PictureSourceNone || in.source == PictureSourceLive) && gpNet
        ? gpNet->viewStamp()
        : QString();
    // The whole picture is written only where others read it.
    const bool scaled = in.scaler && !in.fullPicture && stamp.isEmpty();
    bool pictured = false;
    if (!scaled) {
        fillBackground(p, in);
        pictured = lv.validSet ? WriteViewPicture(lv.slot, *lv.set, lv.d, lv.overlay, in.buffer)
                               : ConvertShownFrame(lv.slot, in.buffer);
        if (pictured && in.viewImage && !stamp.isEmpty()) {
            QImage canvas(reinterpret_cast<uchar*>(in.buffer.rgba), in.viewImage->width(), in.viewImage->height(),
                          in.viewImage->bytesPerLine(), QImage::Format_RGB32);
            PaintViewStamp(canvas, stamp);
        }
    }
    if (lv.single)
        applyZoom(p, lv.v);
    if (scaled)
        drawScaledPicture(p, in, lv.validSet ? lv.set : nullptr, lv.d, lv.overlay);
    else if (pictured && in.viewImage)
        drawPicture(p, *in.viewImage, in.viewSize);
}

bool areaLayerPainted(const ViewPaintInput& in, const LiveView& lv)
{
    return lv.validSet && AreaLayerPainted(lv.pageMode, in.source, lv.para.liveRoiDisplay != 0);
}

// The areas of the shown detection; returns the label of the area whose
// templates are kept.
QString paintAreaLayer(QPainter& p, const ViewPaintInput& in, const LiveView& lv, const Layout& lay, TextWriter& out)
{
    if (!areaLayerPainted(in, lv))
        return QString();
    p.setFont(viewFont(lay.pick(30, 14)));
    AreaContext c{in, *lv.set, lv.d, lv.para, lv.pageMode, lv.overlay, lay, viewFont(lay.pick(30, 14)), QString(), {}};
    const int count = std::clamp(lv.set->roiCount[lv.d], 0, kAreas);
    for (int i = 0; i < count; ++i) {
        if (AreaDrawn(in.source, in.selRoi, in.moveMode, i, lv.set->roiMethod[lv.d][i]))
            paintArea(p, c, i, out);
    }
    return c.keptLabel;
}

// The legend explains the squares in view pixels: it neither zooms nor pans.
void paintLegendLayer(QPainter& p, const ViewPaintInput& in, const LiveView& lv, const Layout& lay, TextWriter& out)
{
    if (!lv.validSet || !lv.templ || !AreaLayerPainted(lv.pageMode, in.source, lv.para.liveRoiDisplay != 0))
        return;
    const bool atLeft = lv.host.areaPageAtLeft();
    QRect moveRow;
    if (in.selRoi >= 0) {
        const SlotControlsGeometry row = FitControlsToRoom(SlotControlsLayout(gShowW, gShowH), PageRoomFor(gShowW, atLeft));
        for (const QRect& r : row.moveButton)
            moveRow |= r;
    }
    p.setFont(viewFont(lay.pick(30, 14)));
    paintLegend(p, lay, in.viewSize, atLeft ? PageRoomFor(gShowW, true).left : 0, moveRow, out);
}

// The view's own texts as the text layout places them: the status, the
// delay countdown, the counters (or the template line and time) scaled with
// the cell, and the verdict and brightness where the area layer shows them;
// all clear of the area page's column.  Then the cavity names, scaled with
// the cell.
void paintViewTexts(QPainter& p, const ViewPaintInput& in, const LiveView& lv, const FreeSpan& free,
                    const QString& keptLabel, const Layout& lay, TextWriter& out)
{
    const int camera = lv.slot.camIndex;
    const ViewState& v = lv.v;
    SlotHost& host = lv.host;
    const StatusLine status = ViewStatusLine(camera, lv.validSet ? detectionName(lv.para, lv.d) : QString(),
                                             host.runState, host.cycleResultPhase(), host.cycleSkipActive(),
                                             host.cycleSkipCount());
    ViewTexts texts;
    texts.status = status.text;
    texts.countdown = CountdownText(FirstDelayCountdown(host, gDNum));
    if (lv.templ) {
        const int templates = lv.validSet ? lv.slot.templateCount[lv.d] : 0;
        texts.counter = TemplateCounterLine(lv.slot.tempShown, templates, keptLabel);
        texts.templateLine = true;
        texts.tempTime = gTempTime;
    } else {
        texts.counter = CountLine(lv.para.hideNgCount != 0, gFailNum[camera], gAllNum[camera], host.cameraFps[camera]);
    }
    if (areaLayerPainted(in, lv) && (lv.pageMode == PageModeOKShown || in.source == PictureSourceLive)) {
        texts.verdict = lv.slot.isOK == 0 ? QStringLiteral("NG") : QStringLiteral("OK");
        texts.brightness = Msg(367).arg(lv.slot.brightness);
    }
    ViewTextRoom room;
    room.view = in.viewSize;
    room.large = lay.large;
    room.cellScale = std::min(v.viewFracX, v.viewFracY);
    room.left = free.left;
    room.right = free.right;
    const ViewTextLayout placed = LayOutViewTexts(room, texts);

    p.setPen(status.color);
    out.placed(placed.status);
    out.placed(placed.countdown);
    p.setPen(Qt::green);
    out.placed(placed.counter);
    out.placed(placed.tempTime);
    p.setPen(lv.slot.isOK == 0 ? Qt::red : Qt::green);
    out.placed(placed.verdict);
    out.placed(placed.brightness, true);

    if (!lv.templ && lay.large && lv.pageMode != PageModeArea && lv.para.showCavityNumbers && lv.slot.savedSet) {
        p.save();
        p.scale(v.viewFracX, v.viewFracY);
        p.setFont(viewFont(40));
        p.setPen(Qt::green);
        paintCavityNames(p, in, *lv.slot.savedSet, out);
        p.restore();
    }
}

void paintLive(QPainter& p, const ViewPaintInput& in, const Layout& lay, TextWriter& out)
{
    if (in.slot->camIndex >= numCamera) {
        fillBackground(p, in);
        return;
    }
    const LiveView lv = liveViewOf(in);
    p.save();
    paintLivePicture(p, in, lv);
    // The texts keep clear of the area page's column (also on the alarm page).
    const FreeSpan free = FreeOfColumn(in, lv.host.areaPageAtLeft());
    const QString keptLabel = paintAreaLayer(p, in, lv, lay, out);
    p.restore();

    paintLegendLayer(p, in, lv, lay, out);

    p.save();
    paintViewTexts(p, in, lv, free, keptLabel, lay, out);
    p.restore();

    if (in.editor) {
        p.save();
        if (lv.single)
            applyZoom(p, lv.v);
        paintRubberBand(p, *in.editor, lv.v.drawMode);
        p.restore();
    }
}

}   // namespace

void PaintCameraView(QPainter& painter, const ViewPaintInput& in)
{
    if (!in.slot || !in.host) {
        fillBackground(painter, in);
        return;
    }
    const Layout lay{gShowW > 1024};
    painter.setFont(viewFont(lay.pick(45, 20)));
    TextWriter out(painter, in.viewSize, in.texts);
    switch (in.source) {
    case PictureSourceOKRecord:
    case PictureSourceNGRecord:
        fillBackground(painter, in);
        paintRecords(painter, in, lay, out);
        break;
    case PictureSourceRecentNG:
        fillBackground(painter, in);
        paintRecentNG(painter, in, lay, out);
        break;
    default:
        paintLive(painter, in, lay, out);
        break;
    }
}
