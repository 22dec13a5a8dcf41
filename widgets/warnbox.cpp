/*
 * A modal box with one Confirm button, reachable through the shared gpWarnBox pointer, which the
 * destructor clears. WarnMessage sets the text and runs exec, which blocks until Confirm accepts
 * the dialog. The box grows vertically when its message overflows the space above the button, and
 * showing it relights a dark screen.
 */
#include "warnbox.h"

#include "colorbutton.h"
#include "keypadhost.h"
#include "kitlayout.h"
#include "messages.h"

#include <algorithm>

WarnBox* gpWarnBox = nullptr;

namespace {
// From the button's top to the box's bottom.
int buttonRowHeight() { return IsLargeLayout() ? 150 : 75; }

void placeButton(ColorButton* button, const QSize& box)
{
    if (IsLargeLayout())
        button->setGeometry((box.width() - 220) / 2, box.height() - buttonRowHeight(), 220, 100);
    else
        button->setGeometry(140, box.height() - buttonRowHeight(), 140, 60);
}
}   // namespace

WarnBox::WarnBox(QWidget* parent)
    : KitBox(parent)
{
    okButton = new ColorButton(121, this, ColorButtonSizeNormal);
    placeButton(okButton, size());
    // Accepting is what ends the exec call in WarnMessage.
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}

WarnBox::~WarnBox()
{
    // The shared box goes with the window that adopted it: nothing may
    // reach it through the global afterwards.
    if (gpWarnBox == this)
        gpWarnBox = nullptr;
}

void WarnBox::Relabel()
{
    okButton->setMessage(121);
}

BoxMessage WarnBox::messageLayout() const
{
    return LayOutBoxMessage(size(), QRect(0, 0, width(), okButton->y()), message, Qt::AlignCenter);
}

QRect WarnBox::boxGeometry() const
{
    const QRect r = CentredBoxGeometry();
    const BoxMessage m = LayOutBoxMessage(r.size(), QRect(0, 0, r.width(), r.height() - buttonRowHeight()), message,
                                          Qt::AlignCenter);
    // The overflow is split between top and bottom so the box stays centred: a grow of 31 moves
    // the top up 15 and the bottom down 16.
    const int grow = std::max(0, m.covered.height() - m.rect.height());
    return r.adjusted(0, -grow / 2, 0, grow - grow / 2);
}

void WarnBox::resizeEvent(QResizeEvent* event)
{
    placeButton(okButton, size());
    KitBox::resizeEvent(event);
}

void WarnBox::paintEvent(QPaintEvent*)
{
    PaintBoxMessage(this, messageLayout());
}

void WarnBox::showEvent(QShowEvent* event)
{
    // A notice must be readable: a dark panel is lit again.
    KeypadHost& host = keypadHost();
    if (host.screenOff()) {
        host.switchScreenOn();
        // The timer is restarted only when a timeout is set, converted from seconds to
        // milliseconds.
        if (host.screenOffSeconds() > 0)
            host.restartScreenOffTimer(host.screenOffSeconds() * 1000);
    }
    KitBox::showEvent(event);
}

void WarnMessage(int messageId, const QString& text)
{
    if (!gpWarnBox)
        return;
    // A null text means the message is looked up by its id.
    gpWarnBox->setText(text.isNull() ? Msg(messageId) : text, messageId);
    gpWarnBox->exec();
}
