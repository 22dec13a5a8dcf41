/*
 * A horizontal slider drawn from the shared pictures: a name, a value box, a track with a fill and
 * a knob, and +1 and -1 buttons. Geometry comes from one of two fixed layouts chosen by
 * IsLargeLayout. resizeEvent derives the track and fill widths that paintEvent and the mouse
 * handlers use, and paintEvent stores the knob position against which the next press is tested. A
 * release over the value box opens the keypad on a zero-width Edit, whose text comes back through
 * SetText.
 */
#include "slider.h"

#include "colorbutton.h"
#include "edit.h"
#include "kitlayout.h"
#include "pixmaps.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
struct SliderLayout {
    int nameWidth;
    int boxX, boxY, boxW, boxShrink;   // value box: (boxX, boxY, boxW, h - boxShrink)
    int minusX, buttonShiftY;
    int trackX, trackY, trackShrink;
    int fillY, fillShrink;
    int trackMargin;   // w - trackMargin is the track width
    int buttonW, buttonH;
    int fontPx;
    int editH;
};

// Fields are in declaration order. For example, the large layout has a name 120 wide, the value
// box at x 135, and the track from x 295 and w - 370 wide.
const SliderLayout kLarge{120, 135, 3, 80, 6, 220, -6, 295, 3, 6, 11, 22, 370, 70, 41, 30, 60};
// The small buttons fill the row's height: 40 x 40, a gloved finger's size.
const SliderLayout kSmall{64, 69, 8, 40, 16, 114, 0, 157, 8, 16, 16, 32, 202, 40, 40, 14, 40};

const SliderLayout& sliderLayout()
{
    return IsLargeLayout() ? kLarge : kSmall;
}
}

Slider::Slider(int min, int max, int pageStep, int value, QWidget* parent, const QString& name)
    : QAbstractSlider(parent)
{
    setOrientation(Qt::Horizontal);
    applySettings(min, max, pageStep, value, name);
    const SliderLayout& L = sliderLayout();
    plusButton = new ColorButton(QStringLiteral("+ 1"), this, ColorButtonSizeNormal);
    minusButton = new ColorButton(QStringLiteral("- 1"), this, ColorButtonSizeNormal);
    for (ColorButton* b : {plusButton, minusButton}) {
        b->SetRepeat();
        b->resize(L.buttonW, L.buttonH);
    }
    connect(plusButton, &QPushButton::clicked, this, &Slider::Add);
    connect(minusButton, &QPushButton::clicked, this, &Slider::Sub);

    valueEdit = new Edit(9, this, 1);
    valueEdit->setGeometry(0, 0, 0, L.editH);
    connect(valueEdit, &QLineEdit::textChanged, this, &Slider::SetText);
}

Slider::~Slider() = default;

void Slider::applySettings(int min, int max, int pageStep, int value, const QString& name)
{
    setObjectName(name);
    // A long name in another language is drawn smaller rather than cut off;
    // the name changes only here, so its font is fitted once.
    const SliderLayout& L = sliderLayout();
    nameFont = MicroHei(L.fontPx);
    // The name font shrinks one pixel at a time down to three fifths of the layout size, for
    // example from 14 px to 8 px in the small layout, and stops there even if the name still
    // overflows.
    const int minPx = L.fontPx * 3 / 5;
    while (nameFont.pixelSize() > minPx && QFontMetrics(nameFont).horizontalAdvance(name) > L.nameWidth)
        nameFont.setPixelSize(nameFont.pixelSize() - 1);
    setMinimum(min);
    setMaximum(max);
    setPageStep(pageStep);
    // setValue comes after the range, so QAbstractSlider clamps the value to the new bounds.
    setValue(value);
    // Cancels any drag in progress, because the range it was measured against may have changed.
    dragX = -1;
}

void Slider::Reset(int min, int max, int pageStep, int value, const QString& name)
{
    applySettings(min, max, pageStep, value, name);
    update();
}

void Slider::Add()
{
    setValue(value() + 1);
}

void Slider::Sub()
{
    setValue(value() - 1);
}

void Slider::SetText(const QString& text)
{
    // Opening the keypad empties the field: that is no entry yet.
    if (text.isEmpty())
        return;
    bool digitsOnly = true;
    // Only ASCII digits pass. A sign or any other character sets 0, which setValue then clamps to
    // the minimum.
    for (const QChar c : text)
        digitsOnly = digitsOnly && c.isDigit() && c.unicode() < 128;
    if (!digitsOnly) {
        setValue(0);
        return;
    }
    bool ok = false;
    // A value below the minimum is clamped by setValue.
    const uint v = text.toUInt(&ok);
    // A digit string too long for a number is more than any maximum.
    if (!ok || v > uint(maximum()))
        setValue(maximum());
    else
        setValue(int(v));
}

int Slider::fillLength() const
{
    const int range = maximum() - minimum();
    if (range <= 0)
        return 0;
    // Proportional and rounded down: with fillWidth 190, range 100 and value 50 above the minimum,
    // the fill is 95 pixels.
    return int(float(fillWidth) * (float(value() - minimum()) / float(range)));
}

void Slider::mousePressEvent(QMouseEvent* event)
{
    const int x = int(event->position().x());
    // A press grabs the knob if it lands within 20 pixels of either side of where the knob was
    // last painted; -1 means no drag.
    dragX = (x >= knobX - 20 && x <= knobX + knobWidth + 19) ? x : -1;
}

void Slider::mouseMoveEvent(QMouseEvent* event)
{
    // Nothing moves unless a press grabbed the knob, and nothing moves before a resize has set a
    // fill width to scale by.
    if (dragX < 1 || fillWidth <= 0)
        return;
    const int range = maximum() - minimum();
    if (range <= 0)
        return;
    const int x = int(event->position().x());
    // Pixels moved become value steps across the fill width: with fillWidth 190 and range 100, 19
    // pixels make 10 steps. dragX moves only when a step is taken, so slow motion adds up instead
    // of being lost to truncation.
    const int delta = int(float(x - dragX) / float(fillWidth) * float(range));
    if (delta == 0)
        return;
    setValue(value() + delta);
    dragX = x;
}

void Slider::mouseReleaseEvent(QMouseEvent* event)
{
    dragX = -1;
    const int x = int(event->position().x());
    const SliderLayout& L = sliderLayout();
    // The value box is tested on release only, whether or not the press began there.
    if (x >= L.boxX && x < L.boxX + L.boxW)
        openValueKeypad();
}

void Slider::openValueKeypad()
{
    // The hidden field becomes the keypad target without taking the focus.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(valueEdit, &focusIn);
    // The release is placed at the field's own origin, as a tap on it would be.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), valueEdit->mapToGlobal(QPointF(0, 0)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(valueEdit, &release);
}

void Slider::paintEvent(QPaintEvent*)
{
    const SliderLayout& L = sliderLayout();
    const int h = height();
    QPainter p(this);
    p.setPen(Qt::green);
    p.setFont(nameFont);
    p.drawText(QRect(0, 0, L.nameWidth, h), Qt::AlignLeft | Qt::AlignVCenter, objectName());
    p.setFont(MicroHei(L.fontPx));
    const QRect box(L.boxX, L.boxY, L.boxW, h - L.boxShrink);
    DrawPixmap(p, box, gpPixmapEdit);
    p.drawText(box, Qt::AlignCenter, QString::number(value()));
    DrawPixmap(p, QRect(L.trackX, L.trackY, trackWidth, h - L.trackShrink), gpPixmapSliderd);
    const int f = fillLength();
    DrawPixmap(p, QRect(L.trackX + fillOffset, L.fillY, f, h - L.fillShrink), gpPixmapSlideru);
    // Stored for the next press's grab test, so the grab area follows the last paint.
    knobX = L.trackX + fillOffset + f;
    DrawPixmap(p, QRect(knobX, 3, knobWidth, h - 6), gpPixmapSlidert);
}

void Slider::resizeEvent(QResizeEvent* event)
{
    const SliderLayout& L = sliderLayout();
    const int w = width(), h = height();
    trackWidth = w - L.trackMargin;
    // The fill starts 3% into the track and spans 95% of it: a 400-pixel track gives an offset of
    // 12 and a width of 380.
    fillOffset = int(0.03 * trackWidth);
    fillWidth = int(0.95 * trackWidth);
    // The large layout centres a fixed 28-pixel height and shifts it by buttonShiftY. The small
    // layout centres the buttons' own height and never places them above the top.
    const int y = IsLargeLayout() ? (h - 28) / 2 + L.buttonShiftY : std::max(0, (h - L.buttonH) / 2);
    minusButton->move(L.minusX, y);
    // The plus button sits flush with the right edge, so it follows the width.
    plusButton->move(w - L.buttonW, y);
    QAbstractSlider::resizeEvent(event);
}
