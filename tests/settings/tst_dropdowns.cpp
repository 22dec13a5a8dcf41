// The settings dialog's drop-downs are a finger's target on both screens:
// the closed field and every item of the list it opens are at least a
// finger (40 px) high, also in the small dialog whose text fields and
// labels are lower, and in the pages and dialogs drawn at a design size and
// scaled down to the screen.  That they fit beside the other controls is the
// layout test's part.
#include "advancedpage.h"
#include "combobox.h"
#include "commonpage.h"
#include "customionamewidget.h"
#include "editcavitywidget.h"
#include "iopage.h"
#include "iowidget.h"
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
#include <memory>
#include <vector>

namespace {

// The dialogs a row opens over the settings dialog, kept for the row.
using Opened = std::vector<std::unique_ptr<QWidget>>;
// Which drop-downs of a page, or of a dialog the row opens from it, a row
// checks.
using PickCombos = std::function<QList<ComboBox*>(WizardParaWidget&, Opened&)>;

struct Row {
    const char* name;
    int page;
    bool multi;   // built for mode 4 with eight steps (nine outputs)
    PickCombos pick;
};

QList<ComboBox*> ioOutputs(WizardParaWidget& d, Opened&)
{
    IOPage* io = d.page<IOPage>();
    QList<ComboBox*> combos{io->moldSelectCombo};
    for (int k = 0; k < io->outputCombosBuilt; ++k)
        combos << io->outputCombos[k];
    return combos;
}

// The multi-detection page, drawn at 1800 x 950 and scaled to the screen.
QList<ComboBox*> multiDetectRows(WizardParaWidget& d, Opened&)
{
    IOWidget* page = d.page<IOPage>()->ioPage;
    page->show();
    QList<ComboBox*> combos{page->detectCountBox};
    for (IOCheckComBO* row : page->rows)
        combos << row->triggerBox << row->cutModeBox;
    return combos;
}

// The I/O name dialog's sixteen name lists.
QList<ComboBox*> ioNames(WizardParaWidget& d, Opened& opened)
{
    auto* names = new CustomIONameWidget(nullptr, &d);
    opened.emplace_back(names);
    names->show();
    QList<ComboBox*> combos;
    for (int k = 0; k < 8; ++k)
        combos << names->inputNameBox[k] << names->outputNameBox[k];
    return combos;
}

// The cavity name editor's camera list.
QList<ComboBox*> cavityCameras(WizardParaWidget& d, Opened& opened)
{
    auto* cavity = new EditCavitywidget(&d, {});
    opened.emplace_back(cavity);
    cavity->show();
    return {cavity->cameraBox};
}

const Row kRows[] = {
    {"I/O page outputs", SettingsPageIO, false, ioOutputs},
    {"I/O page nine outputs", SettingsPageIO, true, ioOutputs},
    {"function list", SettingsPageIO, false,
     [](WizardParaWidget& d, Opened&) { return QList<ComboBox*>{d.page<IOPage>()->sysFunCombo}; }},
    {"language list", SettingsPageCommon, false,
     [](WizardParaWidget& d, Opened&) { return QList<ComboBox*>{d.page<CommonPage>()->languageCombo}; }},
    {"network lists", SettingsPageNetwork, false,
     [](WizardParaWidget& d, Opened&) {
         NetworkPage* net = d.page<NetworkPage>();
         return QList<ComboBox*>{net->cardCombo, net->serialCombo, net->videoTypeCombo};
     }},
    {"parameter groups", SettingsPageAdvanced, false,
     [](WizardParaWidget& d, Opened&) { return QList<ComboBox*>{d.page<AdvancedPage>()->groupCombo}; }},
    {"multi-detection page", SettingsPageIO, true, multiDetectRows},
    {"I/O name dialog", SettingsPageIO, true, ioNames},
    {"cavity name editor", SettingsPageCommon, false, cavityCameras},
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
    rig.setCameras(2);   // the cavity editor lists one entry per camera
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
    Opened opened;
    QList<ComboBox*> combos;
    for (ComboBox* combo : kRows[row].pick(dialog, opened))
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
