/*
 * Extends the yes/no box with a combo offering 4, 9 or 25 points beside the question. The combo is
 * placed right of centre in the upper part of the box, and the question is laid out left-aligned
 * between a 50 px margin and the combo, within the top half.
 */
#include "choosecalinumwidget.h"

#include "combobox.h"
#include "kitlayout.h"
#include "warnbox.h"

ChooseCaliNumWidget::ChooseCaliNumWidget(QWidget* parent)
    : ChooseBox(parent)
{
    pointsCombo = new ComboBox(this);
    pointsCombo->setFont(MicroHei(IsLargeLayout() ? 33 : 16));
    // The small box is too narrow for the large combo: it gets one that ends
    // inside the box.
    const QSize comboSize = IsLargeLayout() ? QSize(200, 50) : QSize(100, 40);
    // The combo's left edge stands 100 px right of the centre, near the top quarter of the box.
    pointsCombo->setGeometry(QRect(QPoint(width() / 2 + 100, height() / 4 - 30), comboSize));
    pointsCombo->addItems({QStringLiteral(" 4 "), QStringLiteral(" 9 "), QStringLiteral(" 25 ")});
    pointsCombo->setFixedSize(comboSize);
    // ComboBox raises any height below kFingerSide to that value.
    pointsCombo->setItemHeight(50);
}

ChooseCaliNumWidget::~ChooseCaliNumWidget() = default;

BoxMessage ChooseCaliNumWidget::messageLayout() const
{
    // The message stops 10 px before the combo's left edge.
    const int right = pointsCombo->x() - 10;
    return LayOutBoxMessage(size(), QRect(50, 0, right - 50, height() / 2), message, Qt::AlignLeft | Qt::AlignVCenter);
}

void ChooseCaliNumWidget::paintEvent(QPaintEvent*)
{
    PaintBoxMessage(this, messageLayout());
}
