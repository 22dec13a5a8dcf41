#include "commonpage.h"

#include "cameraglobals.h"
#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "cyclecounters.h"
#include "editbox.h"
#include "kitlayout.h"
#include "languageswitch.h"
#include "messages.h"
#include "settingshost.h"
#include "settingslayout.h"
#include "wizardpara.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

CommonPage::CommonPage(SettingsPageContext& context, QWidget* parent) : OptionsPage(context, SettingsPageCommon, parent) {}

void CommonPage::build()
{
    using paramfields::ParamField;
    const SettingsMetrics& m = context_.metrics;
    QWidget* page = this;
    const PageColumns pc = MakePageColumns(page, m, 120);
    QVBoxLayout* left = pc.left;
    QVBoxLayout* middle = pc.middle;
    QVBoxLayout* right = pc.right;
    QVBoxLayout* actions = pc.actions;
    const int boxWidth = pc.boxWidth;

    // Left: the delays, the re-detections, the uniform filter, each under
    // its header.  Second column: the switches, two to a row.  The small
    // dialog holds eight finger-high delay rows and the rows under them
    // only in two columns: there the re-detections and the filter stand
    // beside the delays and the switches take one column.
    const bool small = m.form == SettingsMetrics::Small;
    QVBoxLayout* belowDelays = small ? middle : left;
    QVBoxLayout* firstBoxes = small ? right : middle;
    int boxes = 0;
    auto place = [&](const ParamField& f) -> QBoxLayout* {
        const QLatin1String name(f.name);
        if (name == QLatin1String("detectDelay") && f.index == 0)
            AddHeader(left, 219, SettingsCaption(220));
        if (name == QLatin1String("moldRecheckCount"))
            AddHeader(belowDelays, 222);
        if (name == QLatin1String("minimumSize")) {
            AddHeader(belowDelays, 333);
            texts().back().shown = [this] { return !context_.detailsShown(); };
        }
        if (f.column == 0)
            return name == QLatin1String("detectDelay") ? left : belowDelays;
        if (boxes == 0)
            AddHeader(firstBoxes, 228);
        const bool first = boxes++ % 2 == 0;
        return small || first ? firstBoxes : right;
    };
    if (!small)
        right->addSpacing(context_.metrics.headerHeight);
    const int smallBoxWidth = m.dialogSize.width() - 2 * m.margin - 2 * m.numberWidth - 3 * m.margin - m.actionButton.width();
    AddFields(paramfields::Page::Common, place, small ? smallBoxWidth : boxWidth, 0);
    for (int d = 0; d < 8; ++d)
        if (SettingsControl* c = Control("detectDelay", d))
            delayBoxes[d] = c->edit;
    recheckBox = Control("moldRecheckCount")->edit;
    filterSizeBox = Control("minimumSize")->edit;
    filterAreaBox = Control("minimumArea")->edit;
    motionBox = Control("motionCorrection")->check;
    left->addStretch();
    middle->addStretch();
    right->addStretch();

    actions->addSpacing(context_.metrics.headerHeight);
    resetCountButton = AddButton(actions, SettingsCaption(172));
    connect(resetCountButton, &QPushButton::clicked, this, &CommonPage::ResetTotal);
    QStringList languages;
    for (int lang = 0; lang < 3; ++lang)
        languages << Msg(317, lang);
    languageCombo = AddCombo(actions, languages, QString(), 0);
    languageCombo->setFixedWidth(m.actionButton.width());
    languageCombo->setProperty(kFixedTexts, true);   // each entry in its own language
    shutDownButton = AddActionButton(actions, 209);
    actions->addStretch();
}

void CommonPage::load(const WizardPara&)
{
    const QSignalBlocker quiet(languageCombo);
    languageCombo->setCurrentIndex(qBound(0, gLan, 2));
}

void CommonPage::rowsShown()
{
    if (gpWParaBak && context_.multiDetectBuilt)
        ResetEBoxTrigDelayPos(gpWParaBak->multiDetectCount);
}

void CommonPage::ResetTotal()
{
    for (int c = 0; c < kCameraSlots; ++c) {
        gAllNum[c] = 0;
        gFailNum[c] = 0;
    }
    host_->insertRecord(Msg(255));
    host_->countWrite();
    gLost = 0;
}

void CommonPage::ResetEBoxTrigDelayPos(int count)
{
    // The rows below the delays follow the last delay shown: the column's
    // layout closes up over the hidden delay rows.
    for (int d = 2; d < 8; ++d)
        if (delayBoxes[d] && context_.currentPage == SettingsPageCommon)
            delayBoxes[d]->setVisible(d < count);
    context_.update();
}

void CommonPage::ResetReCheck1Text(const QString& text)
{
    if (recheckBox)
        recheckBox->setText(text);
}
