/*
 * Builds a dialog of eight input and eight output name boxes, each with a slot label above it,
 * laid out on a grid that PageFit scales from a fixed design size. init copies the name indices
 * from the I/O page's model into the boxes and should run before the dialog is shown. accept
 * writes the boxes back into that model and into the edit copy gpWParaBak, hides the dialog,
 * relabels the page's rows and shows the settings dialog again. A language change refills all
 * texts in place.
 */
#include "customionamewidget.h"

#include "iopage.h"

#include "colorbutton.h"
#include "combobox.h"
#include "globals.h"
#include "ionames.h"
#include "iowidget.h"
#include "kitlayout.h"
#include "messages.h"
#include "pixmaps.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace {
// The grid at its design size: eight 180 px columns and four 60 px rows
// with Confirm's 70 px row below, spacing 10, margin 20.
constexpr int kColumn = 180;
constexpr int kRow = 60;
constexpr int kButtonRow = 70;
constexpr int kSpacing = 10;
constexpr int kMargin = 20;
// 40 + 1440 + 70 = 1550 px wide and 40 + 240 + 70 + 40 = 390 px high; PageFit scales every px()
// and size() call by the screen against these.
constexpr int kDesignW = 2 * kMargin + 8 * kColumn + 7 * kSpacing;
constexpr int kDesignH = 2 * kMargin + 4 * kRow + kButtonRow + 4 * kSpacing;
}   // namespace

// With no dialog, ioPage stays null: init then leaves the boxes alone, and accept only hides the
// dialog.
CustomIONameWidget::CustomIONameWidget(QWidget* window, WizardParaWidget* dialog)
    : QWidget(window), settingsDialog(dialog), ioPage(dialog ? dialog->page<IOPage>()->ioPage : nullptr),
      fit_(PageFit::forScreen(gShowW, gShowH, kDesignW, kDesignH))
{
    const QFont font = MicroHei(fit_.fontPx(30));
    auto* grid = new QGridLayout(this);
    grid->setSpacing(fit_.px(kSpacing));
    grid->setContentsMargins(fit_.px(kMargin), fit_.px(kMargin), fit_.px(kMargin), fit_.px(kMargin));
    grid->setSizeConstraint(QLayout::SetFixedSize);
    auto label = [&](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setFixedSize(fit_.size(kColumn, kRow));
        l->setFont(font);
        l->setAlignment(Qt::AlignCenter);
        SetTextColor(l, Qt::yellow);
        return l;
    };
    // Each box gets count empty items here; FillTexts supplies their texts, so the item count
    // fixes the range of indices a box can report.
    auto box = [&](int count) {
        auto* b = new ComboBox(this);
        // A finger high even where the grid is scaled down.
        b->setFixedSize(fit_.px(kColumn), std::max(kFingerSide, fit_.px(kRow)));
        b->setFont(font);
        b->setItemHeight(fit_.px(50));
        for (int i = 0; i < count; ++i)
            b->addItem(QString());
        return b;
    };
    // Column k holds slot k: input label in row 0, its box in row 1, output label in row 2, its
    // box in row 3; Confirm takes row 4 of the last column.
    for (int k = 0; k < 8; ++k) {
        inputLabel[k] = label(QString());
        inputNameBox[k] = box(kInNames);
        outputLabel[k] = label(QString());
        outputNameBox[k] = box(kOutNames);
        grid->addWidget(inputLabel[k], 0, k);
        grid->addWidget(inputNameBox[k], 1, k);
        grid->addWidget(outputLabel[k], 2, k);
        grid->addWidget(outputNameBox[k], 3, k);
    }
    confirmButton = new ColorButton(Msg(121), this);
    confirmButton->setFixedSize(fit_.size(kColumn, kButtonRow));
    grid->addWidget(confirmButton, 4, 7);
    connect(confirmButton, &QPushButton::clicked, this, &CustomIONameWidget::accept);
    FillTexts();
}

void CustomIONameWidget::FillTexts()
{
    for (int k = 0; k < 8; ++k) {
        inputLabel[k]->setText(CustomInputLabel(k));
        outputLabel[k]->setText(CustomOutputLabel(k));
        // setItemText keeps the current index, so a language change never alters a box's choice.
        for (int i = 0; i < inputNameBox[k]->count(); ++i)
            inputNameBox[k]->setItemText(i, InName(i));
        for (int i = 0; i < outputNameBox[k]->count(); ++i)
            outputNameBox[k]->setItemText(i, OutName(i));
    }
}

void CustomIONameWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        FillTexts();
    QWidget::changeEvent(event);
}

void CustomIONameWidget::init()
{
    if (!ioPage)
        return;
    for (int k = 0; k < 8; ++k) {
        inputNameBox[k]->setCurrentIndex(ioPage->model().inputNameIndex(k));
        outputNameBox[k]->setCurrentIndex(ioPage->model().outputNameIndex(k));
    }
}

void CustomIONameWidget::accept()
{
    if (ioPage) {
        MultiDetectModel& m = ioPage->model();
        for (int k = 0; k < 8; ++k) {
            // The model is set first and the edit copy is then read back from the model rather
            // than from the box.
            m.setInputNameIndex(k, inputNameBox[k]->currentIndex());
            m.setOutputNameIndex(k, outputNameBox[k]->currentIndex());
            // The edit copy takes what the page holds, so the two never differ.
            if (gpWParaBak) {
                gpWParaBak->customInputName[k] = m.inputNameIndex(k);
                gpWParaBak->customOutputName[k] = m.outputNameIndex(k);
            }
        }
    }
    // The dialog hides before the rows relabel and the settings dialog returns, so the two dialogs
    // are never shown together.
    hide();
    if (ioPage)
        for (IOCheckComBO* row : ioPage->rows)
            row->resetName();
    if (settingsDialog)
        settingsDialog->showPage();
}

void CustomIONameWidget::showEvent(QShowEvent* event)
{
    // Centred on the parent, clamped at 0 so a dialog larger than the window starts at its
    // top-left corner.
    if (QWidget* window = parentWidget())
        move(std::max(0, (window->width() - width()) / 2), std::max(0, (window->height() - height()) / 2));
    QWidget::showEvent(event);
}

void CustomIONameWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Without a background pixmap nothing is drawn, and the child widgets paint over whatever lies
    // behind.
    if (gpPixmapBG)
        p.drawPixmap(rect(), *gpPixmapBG);
}
