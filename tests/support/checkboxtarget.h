#pragma once
// Can a gloved finger tick this check box?  A touch anywhere in the 40 x 40
// square centred on its indicator must toggle it, and that square must lie
// on the box as its parents show it.  Header only: the tests that use it
// link the widget kit.
#include "checkbox.h"

#include <QStyle>
#include <QStyleOptionButton>

namespace checkboxtarget {

constexpr int kFingerSide = 40;

// hitButton is the box's own answer to "does a press here toggle me".
struct Probe : CheckBox {
    using CheckBox::hitButton;
};

inline QRect Indicator(const CheckBox* box)
{
    QStyleOptionButton opt;
    opt.initFrom(box);
    opt.text = box->text();
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
}

// The square a finger aimed at the indicator may land in, in box coordinates.
inline QRect FingerSquare(const CheckBox* box)
{
    QRect square(0, 0, kFingerSide, kFingerSide);
    square.moveCenter(Indicator(box).center());
    return square;
}

// Empty when the box is a finger's target, else what is wrong.
inline QString Fault(const CheckBox* box)
{
    const QRect indicator = Indicator(box);
    if (indicator.width() < 20 || indicator.height() < 20)
        return QStringLiteral("indicator %1x%2").arg(indicator.width()).arg(indicator.height());
    const QRect square = FingerSquare(box);
    // What the parents let show of the box, in its own coordinates.
    QRect shown = box->rect();
    for (const QWidget* p = box->parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget())
        shown &= QRect(box->mapFrom(p, QPoint(0, 0)), p->size());
    bool (CheckBox::*hit)(const QPoint&) const = &Probe::hitButton;
    for (const QPoint p : {square.topLeft(), square.topRight(), square.bottomLeft(), square.bottomRight(), square.center()}) {
        if (!shown.contains(p) || !(box->*hit)(p))
            return QStringLiteral("a touch at %1,%2 of its %3x%4 (indicator at %5,%6) misses it")
                .arg(p.x())
                .arg(p.y())
                .arg(box->width())
                .arg(box->height())
                .arg(indicator.x())
                .arg(indicator.y());
    }
    return QString();
}

}   // namespace checkboxtarget
