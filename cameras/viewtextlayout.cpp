#include "viewtextlayout.h"

#include "kitlayout.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// A text's place and size in the layout of the whole screen; the top line's
// are scaled with the cell.
struct Nominal {
    QPoint large;
    QPoint small;
    int largePx;
    int smallPx;

    QPoint at(bool l) const { return l ? large : small; }
    int px(bool l) const { return l ? largePx : smallPx; }
};

constexpr Nominal kStatus{{5, 40}, {5, 20}, 45, 20};
constexpr Nominal kCountdown{{525, 40}, {270, 20}, 45, 14};
constexpr Nominal kCounter{{750, 40}, {320, 22}, 40, 16};
constexpr Nominal kTemplateCounter{{850, 40}, {320, 22}, 40, 16};
constexpr Nominal kTempTime{{5, 85}, {5, 43}, 40, 16};
constexpr Nominal kVerdict{{5, 85}, {15, 70}, 45, 22};
constexpr Nominal kBrightness{{1450, 40}, {620, 22}, 45, 22};
// Between the texts of the top line, before scaling.
constexpr int kLineGapLarge = 30;
constexpr int kLineGapSmall = 10;

int scaled(int v, float s) { return int(std::lround(v * s)); }

int scaledPx(const Nominal& n, bool large, float s) { return std::max(kViewTextMinPx, scaled(n.px(large), s)); }

int widthAt(const QString& text, int px) { return QFontMetrics(ViewTextFont(px)).horizontalAdvance(text); }

PlacedText place(const QString& text, int px, QPoint baseline)
{
    const QFontMetrics fm(ViewTextFont(px));
    return {text, px, baseline, QRect(baseline.x(), baseline.y() - fm.ascent(), fm.horizontalAdvance(text), fm.height())};
}

// The largest size from px down to floor at which text is at most room
// wide; 0 when none is.
int fittingPx(const QString& text, int px, int floor, int room)
{
    if (room <= 0)
        return 0;
    const int w = widthAt(text, px);
    if (w <= room)
        return px;
    for (int p = std::min(px - 1, px * room / std::max(w, 1) + 1); p >= floor; --p) {
        if (widthAt(text, p) <= room)
            return p;
    }
    return 0;
}

// text at px fitted into room: smaller down to floor; else its wide gaps
// (the counters' columns) narrowed; else shortened at the floor.  Returns
// the size; text is changed when narrowed or shortened.
int fitOrShorten(QString* text, int px, int floor, int room)
{
    if (const int p = fittingPx(*text, px, floor, room); p > 0)
        return p;
    static const QRegularExpression wideGap(QStringLiteral(" {3,}"));
    const QString narrowed = QString(*text).replace(wideGap, QStringLiteral("  "));
    if (const int p = fittingPx(narrowed, px, floor, room); p > 0) {
        *text = narrowed;
        return p;
    }
    *text = QFontMetrics(ViewTextFont(floor)).elidedText(narrowed, Qt::ElideRight, std::max(room, 0));
    return floor;
}

// The top line's texts, left to right, wrapping onto further lines.
class LineFlow {
public:
    LineFlow(int start, int end, int firstBaseline, int lineAscent, int gap)
        : start_(start), end_(end), baseline_(firstBaseline), lineAscent_(lineAscent), gap_(gap), cursor_(start)
    {
    }

    // text at size px, no further left than x.
    PlacedText add(const QString& text, int px, int x)
    {
        if (text.isEmpty())
            return {};
        QString shown = text;
        if (!empty_) {
            x = std::max(x, cursor_ + gap_);
            const int p = fittingPx(shown, px, std::max(kViewTextMinPx, px * 2 / 3), end_ - x);
            if (p > 0)
                return keep(place(shown, p, QPoint(x, baseline_)));
            newLine();
            x = start_;
        }
        // A text that would need shortening where it stands starts the line.
        x = std::max(x, start_);
        if (x + widthAt(shown, kViewTextMinPx) > end_)
            x = start_;
        const int p = fitOrShorten(&shown, px, kViewTextMinPx, end_ - x);
        return keep(place(shown, p, QPoint(x, baseline_)));
    }

    // Below every text placed so far (exclusive); the first baseline's line
    // when none was.
    int bottom() const { return bottom_; }

private:
    PlacedText keep(const PlacedText& t)
    {
        empty_ = false;
        cursor_ = t.rect.right() + 1;
        bottom_ = std::max(bottom_, t.rect.bottom() + 1);
        return t;
    }

    void newLine()
    {
        baseline_ = bottom_ + 1 + lineAscent_;
        cursor_ = start_;
        empty_ = true;
    }

    int start_;
    int end_;
    int baseline_;
    int lineAscent_;
    int gap_;
    int cursor_;
    bool empty_ = true;
    int bottom_ = 0;
};

// The first line's baseline for the status at px: the layout's, lowered
// until the text's top is inside the view.
int firstBaseline(bool large, float s, int px)
{
    return std::max(scaled(kStatus.at(large).y(), s), QFontMetrics(ViewTextFont(px)).ascent() + 1);
}

PlacedText placeBrightness(const ViewTextRoom& room, const QString& text, const PlacedText& verdict,
                           const PlacedText* topTexts[], int topCount, int left, int right)
{
    const bool large = room.large;
    const int px = kBrightness.px(large);
    // The layout's place, where it lies in the view and is free.
    const PlacedText own = place(text, px, kBrightness.at(large));
    bool free = own.rect.left() >= left && own.rect.right() < right && !own.rect.intersects(verdict.rect);
    for (int k = 0; k < topCount && free; ++k)
        free = topTexts[k]->px == 0 || !own.rect.intersects(topTexts[k]->rect);
    if (free)
        return own;
    // At the free right edge on the verdict's line, clear of the verdict.
    const int end = right - kViewNextViewGap;
    const int gap = std::max(6, px / 4);
    const int start = verdict.px > 0 ? verdict.rect.right() + 1 + gap : left;
    const int lineY = verdict.px > 0 ? verdict.baseline.y() : kVerdict.at(large).y();
    if (const int p = fittingPx(text, px, kViewTextMinPx, end - start); p > 0)
        return place(text, p, QPoint(end - widthAt(text, p), lineY));
    // Under the verdict.
    QString shown = text;
    const int x = verdict.px > 0 ? verdict.rect.left() : left;
    const int p = fitOrShorten(&shown, px, kViewTextMinPx, end - x);
    const int below = verdict.px > 0 ? verdict.rect.bottom() + 2 : lineY;
    return place(shown, p, QPoint(x, below + QFontMetrics(ViewTextFont(p)).ascent()));
}

}   // namespace

QFont ViewTextFont(int px)
{
    QFont f = MicroHei(px);
    f.setWeight(QFont::Normal);
    return f;
}

ViewTextLayout LayOutViewTexts(const ViewTextRoom& room, const ViewTexts& texts)
{
    const bool large = room.large;
    const float s = std::clamp(room.cellScale, 0.01f, 1.0f);
    const int left = std::max(room.left, 0);
    const int right = room.right < 0 ? room.view.width() : std::min(room.right, room.view.width());
    const int margin = std::max(2, scaled(5, s));
    ViewTextLayout out;

    // The top line, scaled with the cell.
    const int statusPx = scaledPx(kStatus, large, s);
    const int lineAscent = QFontMetrics(ViewTextFont(statusPx)).ascent();
    LineFlow line(left + margin, right - margin, firstBaseline(large, s, statusPx), lineAscent,
                  std::max(6, scaled(large ? kLineGapLarge : kLineGapSmall, s)));
    out.status = line.add(texts.status, statusPx, left + scaled(kStatus.at(large).x(), s));
    out.countdown = line.add(texts.countdown, scaledPx(kCountdown, large, s), scaled(kCountdown.at(large).x(), s));
    const Nominal& counter = texts.templateLine ? kTemplateCounter : kCounter;
    out.counter = line.add(texts.counter, scaledPx(counter, large, s), scaled(counter.at(large).x(), s));
    int below = line.bottom();

    if (!texts.tempTime.isEmpty()) {
        QString shown = texts.tempTime;
        const int p = fitOrShorten(&shown, scaledPx(kTempTime, large, s), kViewTextMinPx, right - margin - (left + margin));
        const int y = std::max(scaled(kTempTime.at(large).y(), s), below + 1 + QFontMetrics(ViewTextFont(p)).ascent());
        out.tempTime = place(shown, p, QPoint(left + margin, y));
        below = out.tempTime.rect.bottom() + 1;
    }

    // The verdict and the brightness keep their size in the grid.
    if (!texts.verdict.isEmpty()) {
        QString shown = texts.verdict;
        const QPoint at = kVerdict.at(large);
        const int x = left + at.x();
        const int p = fitOrShorten(&shown, kVerdict.px(large), kViewTextMinPx, right - x);
        const int y = std::max(at.y(), below + 2 + QFontMetrics(ViewTextFont(p)).ascent());
        out.verdict = place(shown, p, QPoint(x, y));
    }
    if (!texts.brightness.isEmpty()) {
        const PlacedText* top[] = {&out.status, &out.countdown, &out.counter, &out.tempTime};
        out.brightness = placeBrightness(room, texts.brightness, out.verdict, top, 4, left, right);
    }
    return out;
}

int TopLineBandBottom(bool large, float fracY)
{
    const float s = std::clamp(fracY, 0.01f, 1.0f);
    const int px = scaledPx(kStatus, large, s);
    // Without a GUI (the cycle's tests) there are no fonts to measure: the
    // band only bounds a repaint, so two generous lines do.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return scaled(kStatus.at(large).y(), s) + 4 * px;
    const QFontMetrics fm(ViewTextFont(px));
    const int firstBottom = firstBaseline(large, s, px) + fm.descent();
    return firstBottom + 1 + fm.height() + 1;
}
