/*
 * A centred dialog with one drop-down per camera (at most eight) that writes each row's choice
 * into gCamNO[row]. Each row starts at its own index, and the captions left of the drop-downs are
 * painted, not built as widgets. OK refuses a number chosen twice, then saves the binding through
 * SaveSN(0). Only after a successful save does it hide and call shutDownAsked. A language change
 * rewrites the drop-down texts.
 */
#include "widgetchangecamera.h"

#include "cameraglobals.h"
#include "cameraprobe.h"
#include "colorbutton.h"
#include "combobox.h"
#include "kitbox.h"
#include "kitlayout.h"
#include "messages.h"
#include "pixmaps.h"
#include "warnbox.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

#include <glog/logging.h>

namespace {
constexpr int kNotSavedMessage = 3010;   // "Camera order not saved"
}

WidgetChangeCamera::Metrics WidgetChangeCamera::metrics()
{
    // One fixed set of sizes serves screens wider than 1024 pixels and another serves the rest.
    if (gShowW > 1024)
        return {50, 10, 20, 400, 360, 160, 32, 32, QSize(550, 560)};
    // Rows a finger high: the drop-downs are tapped.
    return {40, 5, 55, 260, 245, 100, 20, 16, QSize(400, 420)};
}

int WidgetChangeCamera::RepeatedSlot(const int* chosen, int count)
{
    // This returns the first value chosen twice, for example 2 for {0, 2, 2, 1}. It returns -1
    // when all values differ or count is below 2.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (chosen[i] == chosen[j])
                return chosen[i];
    return -1;
}

WidgetChangeCamera::WidgetChangeCamera(QWidget* parent) : QWidget(parent)
{
    const Metrics m = metrics();
    setGeometry(gShowW / 2 - m.size.width() / 2, gShowH / 2 - m.size.height() / 2, m.size.width(), m.size.height());
    QFont boxFont(QStringLiteral("times"));
    boxFont.setWeight(QFont::Thin);
    boxFont.setPixelSize(m.boxPx);
    // The slot arrays hold eight entries, so rows is kept within 0..8.
    rows = std::clamp(numCamera, 0, 8);
    for (int i = 0; i < rows; ++i) {
        gCamNO[i] = i;
        slotBox[i] = new ComboBox(this);
        slotBox[i]->setGeometry(m.boxX, 10 + i * (m.rowHeight + m.gap), m.boxW, m.rowHeight);
        slotBox[i]->setItemHeight(m.rowHeight);
        slotBox[i]->setFont(boxFont);
        // Item n-1 shows number n, so a combo's index equals the value stored for its row.
        for (int n = 1; n <= rows; ++n)
            slotBox[i]->addItem(Msg(394).arg(n));
        slotBox[i]->setCurrentIndex(i);
        connect(slotBox[i], qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this, i](int index) { SetCameraNO(i, index); });
    }
    okButton = new ColorButton(Msg(121), this);
    // Where a ninth row would start, whatever the number of cameras.
    okButton->setGeometry(30, 10 + 8 * (m.rowHeight + m.gap), m.size.width() - 60, m.rowHeight);
    connect(okButton, &QPushButton::clicked, this, &WidgetChangeCamera::SlotOK);
}

WidgetChangeCamera::~WidgetChangeCamera() = default;

void WidgetChangeCamera::SetCameraNO(int camera, int index)
{
    // Out-of-range rows or indices are ignored, so gCamNO is never written outside its eight
    // entries.
    if (camera >= 0 && camera < 8 && index >= 0 && index < 8)
        gCamNO[camera] = index;
}

// Fixed-row forms of SetCameraNO, each forwarding its own row number.
void WidgetChangeCamera::SetCameraNO0(int index) { SetCameraNO(0, index); }
void WidgetChangeCamera::SetCameraNO1(int index) { SetCameraNO(1, index); }
void WidgetChangeCamera::SetCameraNO2(int index) { SetCameraNO(2, index); }
void WidgetChangeCamera::SetCameraNO3(int index) { SetCameraNO(3, index); }
void WidgetChangeCamera::SetCameraNO4(int index) { SetCameraNO(4, index); }
void WidgetChangeCamera::SetCameraNO5(int index) { SetCameraNO(5, index); }
void WidgetChangeCamera::SetCameraNO6(int index) { SetCameraNO(6, index); }
void WidgetChangeCamera::SetCameraNO7(int index) { SetCameraNO(7, index); }

void WidgetChangeCamera::SlotOK()
{
    // The warning shows repeated + 1 to match the 1-based numbers in the drop-downs.
    const int repeated = RepeatedSlot(gCamNO, std::min(rows, numCamera));
    if (repeated >= 0) {
        if (gpWarnBox) {
            gpWarnBox->setText(Msg(361).arg(repeated + 1), 361);
            gpWarnBox->exec();
        }
        return;
    }
    // The binding first: only a stored one is worth a restart.
    if (!SaveSN(0)) {
        if (gpWarnBox) {
            gpWarnBox->setText(Msg(kNotSavedMessage), kNotSavedMessage);
            gpWarnBox->exec();
        }
        return;
    }
    hide();
    if (shutDownAsked)
        shutDownAsked();
}

void WidgetChangeCamera::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        for (int i = 0; i < rows; ++i)
            for (int n = 0; n < slotBox[i]->count(); ++n)
                slotBox[i]->setItemText(n, Msg(394).arg(n + 1));
    QWidget::changeEvent(event);
}

void WidgetChangeCamera::paintEvent(QPaintEvent*)
{
    const Metrics m = metrics();
    QPainter p(this);
    DrawPixmap(p, rect(), gpPixmapBG);
    QFont font(QStringLiteral("times"));
    font.setWeight(QFont::Thin);
    font.setPixelSize(m.textPx);
    p.setPen(Qt::yellow);
    for (int i = 0; i < rows; ++i) {
        // A longer language's caption is drawn smaller, not under the combo
        // (the text's row reaches past the combo's left edge).
        const QRect r(m.textX, 10 + i * (m.rowHeight + m.gap), std::min(m.textW, m.boxX - 5 - m.textX), m.rowHeight);
        const QString text = Msg(395).arg(i + 1);
        int alignment = Qt::AlignLeft | Qt::AlignVCenter;
        // FitMessageFont may shrink the font and rewrite alignment to fit the caption into r.
        p.setFont(FitMessageFont(font, text, r, &alignment));
        p.drawText(r, alignment, text);
    }
}
