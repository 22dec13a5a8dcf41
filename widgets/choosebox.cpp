/*
 * Implements the shared yes/no dialog. The constructor places two message-labelled buttons by
 * layout and wires them to accept and reject; the paint event draws the question centred above the
 * buttons. AskYes fills and runs the global instance, which the destructor clears when that
 * instance goes away.
 */
#include "choosebox.h"

#include "colorbutton.h"
#include "kitlayout.h"
#include "messages.h"

#include <algorithm>

// Stays null until some code assigns it; AskYes then answers false without showing anything.
ChooseBox* gpChooseBox = nullptr;

ChooseBox::ChooseBox(QWidget* parent)
    : KitBox(parent)
{
    yesButton = new ColorButton(122, this, ColorButtonSizeNormal);
    noButton = new ColorButton(123, this, ColorButtonSizeNormal);
    // The large layout places the buttons from the box's size, the small one at fixed coordinates.
    if (IsLargeLayout()) {
        yesButton->setGeometry(100, height() - 150, 220, 100);
        noButton->setGeometry(width() - 320, height() - 150, 220, 100);
    } else {
        yesButton->setGeometry(30, 105, 140, 60);
        noButton->setGeometry(240, 105, 140, 60);
    }
    connect(yesButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(noButton, &QPushButton::clicked, this, &QDialog::reject);
}

ChooseBox::~ChooseBox()
{
    // The shared box goes with the window that adopted it: nothing may
    // reach it through the global afterwards.
    if (gpChooseBox == this)
        gpChooseBox = nullptr;
}

BoxMessage ChooseBox::messageLayout() const
{
    // The message area ends at the top of the higher button.
    return LayOutBoxMessage(size(), QRect(0, 0, width(), std::min(yesButton->y(), noButton->y())), message,
                            Qt::AlignCenter);
}

void ChooseBox::paintEvent(QPaintEvent*)
{
    PaintBoxMessage(this, messageLayout());
}

bool AskYes(int messageId, const QString& text)
{
    if (!gpChooseBox)
        return false;
    gpChooseBox->setText(text.isNull() ? Msg(messageId) : text, messageId);
    // accept gives 1; reject, or closing the box any other way, gives 0 and so false.
    return gpChooseBox->exec() == 1;
}
