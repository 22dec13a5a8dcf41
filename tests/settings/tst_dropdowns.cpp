// The settings dialog's drop-downs are a finger's target on both screens:
// the closed field and every item of the list it opens are at least a
// finger (40 px) high, also in the small dialog whose text fields and
// labels are lower.  That they fit beside the other controls is the
// layout test's part.
#include "advancedpage.h"
#include "combobox.h"
#include "commonpage.h"
#include "iopage.h"
#include "kitlayout.h"
#include "messages.h"
#include "networkpage.h"
#include "paramgroups.h"
#include "settingsdialogrig.h"
#include "settingslayout.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

#include <QAbstractItemView>
#include <QDir>
#include <QtTest>

#include <functional>

namespace {

// Which drop-downs of a page a row checks.
using PickCombos = std::function<QList<ComboBox*>(WizardParaWidget&)>;

struct Row {
    const char* name;
    int page;
    bool multi;   // built for mode 4 with eight steps (nine outputs)
    PickCombos pick;
};

QList<ComboBox*> ioOutputs(WizardParaWidget& d)
{
    IOPage* io = d.page<IOPage>();
    QList<ComboBox*> combos{io->moldSelectCombo};
    for (int k = 0; k < io->outputCombosBuilt; ++k)
        combos << io->outputCombos[k];
    return combos;
}

const Row kRows[] = {
    {"I/O page outputs", SettingsPageIO, false, ioOutputs},
    {"I/O page nine outputs", SettingsPageIO, true, ioOutputs},
    {"function list", SettingsPageIO, false,
     [](WizardParaWidget& d) { return QList<ComboBox*>{d.page<IOPage>()->sysFunCombo}; }},
    {"language list", SettingsPageCommon, false,
     [](WizardParaWidget& d) { return QList<ComboBox*>{d.page<CommonPage>()->languageCombo}; }},
    {"network lists", SettingsPageNetwork, false,
     [](WizardParaWidget& d) {
         NetworkPage* net = d.page<NetworkPage>();
         return QList<ComboBox*>{net->cardCombo, net->serialCombo, net->videoTypeCombo};
     }},
    {"parameter groups", SettingsPageAdvanced, false,
     [](WizardParaWidget& d) { return QList<ComboBox*>{d.page<AdvancedPage>()->groupCombo}; }},
};

}   // namespace

class TestDropdowns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FillMessageTable(); }

    void fingerHigh_data();
    void fingerHigh();
};

void TestDropdowns::fingerHigh_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("row");
    for (const QSize screen : {QSize(1024, 600), QSize(1280, 800)})
        for (int k = 0; k < int(std::size(kRows)); ++k)
            QTest::addRow("%dx%d %s", screen.width(), screen.height(), kRows[k].name) << screen << k;
}

void TestDropdowns::fingerHigh()
{
    QFETCH(QSize, screen);
    QFETCH(int, row);
    SettingsDialogRig rig(screen);
    gLan = LanEnglish;
    resetSettingsMetrics();
    rig.live.showFactoryParams = 1;   // every drop-down of the pages shown
    rig.live.netEnabled = 1;
    if (kRows[row].multi) {
        rig.live.systemMode = rig.live.systemModePending = SystemModeMultiDetect;
        rig.live.multiDetectCount = 8;
    }
    // Every list has entries to open: a network card and a parameter group.
    rig.relay.netCard.cardInfo[QStringLiteral("eth0")] = {"192.168.100.200", "255.255.255.0", "192.168.100.1"};
    rig.relay.netCardEdit = rig.relay.netCard;
    QVERIFY(QDir().mkpath(ParamGroups(rig.env.dir()).groupDir(QStringLiteral("mould A"))));
    WizardParaWidget& dialog = rig.makeDialog();
    rig.show();
    dialog.SlotToPage(kRows[row].page);
    QList<ComboBox*> combos;
    for (ComboBox* combo : kRows[row].pick(dialog))
        if (combo && combo->isVisible())   // the function shown hides some
            combos << combo;
    QVERIFY(!combos.isEmpty());
    for (ComboBox* combo : combos) {
        QVERIFY2(combo->height() >= kFingerSide,
                 qPrintable(QStringLiteral("%1: field %2 px high").arg(combo->currentText()).arg(combo->height())));
        QVERIFY(combo->count() > 0);
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        QVERIFY(list->isVisible());
        // The open list reads as large as the closed field.
        QVERIFY2(QFontInfo(list->font()).pixelSize() >= QFontInfo(combo->font()).pixelSize(),
                 qPrintable(QStringLiteral("%1: list text %2 px, field %3 px")
                                .arg(combo->currentText())
                                .arg(QFontInfo(list->font()).pixelSize())
                                .arg(QFontInfo(combo->font()).pixelSize())));
        for (int i = 0; i < combo->count(); ++i) {
            const int h = list->visualRect(combo->model()->index(i, 0)).height();
            QVERIFY2(h >= kFingerSide, qPrintable(QStringLiteral("%1: item %2 %3 px high").arg(combo->currentText()).arg(i).arg(h)));
        }
        combo->hidePopup();
    }
}

QTEST_MAIN(TestDropdowns)
#include "tst_dropdowns.moc"
