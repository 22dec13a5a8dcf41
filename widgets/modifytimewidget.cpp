/*
 * A ChooseBox with a date-time editor, placed and sized for the large or small layout, whose two
 * buttons are labelled by message id and which paints the box with an empty text.
 */
#include "modifytimewidget.h"

#include "colorbutton.h"
#include "editdatetime.h"
#include "kitlayout.h"
#include "messages.h"
#include "warnbox.h"

ModifyTimeWidget::ModifyTimeWidget(QWidget* parent)
    : ChooseBox(parent)
{
    dateTimeEdit = new EditDateTime(QString(), this);
    if (IsLargeLayout())
        dateTimeEdit->setGeometry(0, 50, 280, 60);
    else
        dateTimeEdit->setGeometry(0, 0, 150, 40);
    yesButton->setMessage(121);
    noButton->setMessage(124);
}

ModifyTimeWidget::~ModifyTimeWidget() = default;

void ModifyTimeWidget::paintEvent(QPaintEvent*)
{
    PaintBox(this, QString(), rect(), 0, false);
}
