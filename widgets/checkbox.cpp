/*
 * Builds a yellow-captioned check box whose size follows a resolved row size. The constructor
 * picks the font size and indicator side for the small, medium or large row, and centres the
 * indicator in a finger-sized touch square through the left padding. The size hints never drop
 * below that square, textRoom derives the caption width from the same numbers, and a press
 * anywhere inside the widget toggles it.
 */
#include "checkbox.h"

#include "kitlayout.h"

namespace {
constexpr int kTextGap = 6;   // between the indicator and the caption
}

CheckBox::CheckBox(QWidget* parent, const QString& text, KitRowSize size)
    : QCheckBox(text, parent), rowSize(ResolveRowSize(size))
{
    SetTextColor(this, Qt::yellow);
    // Text pixel size and indicator side of the small, medium and large
    // rows; the small indicator is large enough to be seen under a finger.
    const int fontPx = rowSize == KitRowSize::Large ? 28 : rowSize == KitRowSize::Medium ? 20
                                                                                         : 14;
    indicatorSide = rowSize == KitRowSize::Large ? 32 : rowSize == KitRowSize::Medium ? 28
                                                                                      : 24;
    // Half of the square's room left beside the indicator; a larger indicator stands closer to the
    // edge.
    indicatorLeft = (kTouchSide - indicatorSide) / 2;
    setFont(MicroHei(fontPx));
    // The arg calls fill %1 to %4 in order: side, side, left padding, gap. The padding is
    // therefore indicatorLeft.
    setStyleSheet(QStringLiteral("QCheckBox {padding-left: %3px; spacing: %4px;} "
                                 "QCheckBox::indicator {width: %1px; height: %2px;} "
                                 "QCheckBox::indicator:checked {border-image: url(images/check.png);}")
                      .arg(indicatorSide)
                      .arg(indicatorSide)
                      .arg(indicatorLeft)
                      .arg(kTextGap));
}

CheckBox::~CheckBox() = default;

int CheckBox::value() const
{
    // A partially checked state also reads as 0.
    return checkState() == Qt::Checked ? 1 : 0;
}

void CheckBox::setValue(int v)
{
    setChecked(v != 0);
}

QSize CheckBox::sizeHint() const
{
    return QCheckBox::sizeHint().expandedTo(QSize(kTouchSide, kTouchSide));
}

QSize CheckBox::minimumSizeHint() const
{
    return QCheckBox::minimumSizeHint().expandedTo(QSize(kTouchSide, kTouchSide));
}

int CheckBox::textRoom(int width) const
{
    // Subtracts the padding, the indicator, the gap and a further 8 px. A box narrower than these
    // gives a negative room.
    return width - indicatorLeft - indicatorSide - kTextGap - 8;
}

bool CheckBox::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}
