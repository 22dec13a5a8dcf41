// The settings dialog over a recording host: opening and page switching,
// the visibility rules, the fields' loading and writing back, the camera
// page's live setters and the one-key exposure, and Confirm's paths with
// their effect on the running state and PARAM.db.
#include "networkpage.h"
#include "iopage.h"
#include "commonpage.h"
#include "camerapage.h"
#include "advancedpage.h"
#include "cameraglobals.h"
#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "cyclecounters.h"
#include "edit.h"
#include "editbox.h"
#include "fakesettingshost.h"
#include "globalsguard.h"
#include "maintenancesection.h"
#include "messages.h"
#include "operationrecord.h"
#include "projectmessages.h"
#include "relaylink.h"
#include "settingsdialogrig.h"
#include "settingslayout.h"
#include "sharedboxes.h"
#include "testenv.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// One dialog over its host, with the live record and the edit copy as the
// window keeps them, on a screen of the given size.
struct Dialog : SettingsDialogRig {
    // Builds the rig for the given screen and then applies the optional edit to the live record.
    // The camera count, the edit copy and the dialog follow in that order, so the dialog loads the
    // edited values. The defaults are a 1280x800 screen and one camera.
    explicit Dialog(const std::function<void(WizardPara&)>& edit = {}, QSize screen = QSize(1280, 800), int cameras = 1)
        : SettingsDialogRig(screen)
    {
        // The edit has to run before the copy and the dialog are made. Otherwise both would start
        // from the untouched record.
        if (edit)
            edit(live);
        setCameras(cameras);
        // The edit copy is set up before the dialog exists, so the dialog's first loading reads
        // it.
        editCopyWhileShown();
        makeDialog();
    }

    // As the window opens it: the edit copy refreshed, then shown.
    void open()
    {
        // Opening overwrites the edit copy with the live record, so anything typed and not
        // confirmed before the last hide is dropped here.
        bak = live;
        // The network card's edit copy is refreshed from the current card in the same way.
        relay.netCardEdit = relay.netCard;
        // Shown last, so the dialog's show handling sees both refreshed copies.
        w->show();
    }

    // PARAM.db holding the live record, for the save paths.
    void useParamDb()
    {
        // A named connection, distinct from "settingsTestSerial" used for the reload, so the two
        // databases never share a connection.
        host.db = QSqlDatabase::addDatabase("QSQLITE", "settingsTestParam");
        host.db.setDatabaseName(env.path("PARAM.db"));
        QVERIFY(host.db.open());
        // Writes the live record into the new PARAM.db, so the file and the record agree before
        // any Confirm path saves or reloads.
        QVERIFY(live.SaveDatatoFile(host.db).ok);
    }

    // For array fields the index picks the element, e.g. ("detectDelay", 3) is the fourth delay.
    // Scalar fields use index 0.
    SettingsControl* control(const char* name, int index = 0) { return findControl(name, index); }
    SettingsControl* findControl(const char* name, int index)
    {
        // Linear search over the controls of every page. Controls without a field, such as plain
        // buttons, are skipped by the null check, and the first match wins.
        for (SettingsControl& c : w->controls())
            if (c.field && c.field->index == index && std::strcmp(c.field->name, name) == 0)
                return &c;
        // An unknown name, or an index past the field's array, gives null. Callers that
        // dereference the result assume the control exists.
        return nullptr;
    }
    // True only for an existing control with a row whose own hidden flag is clear. isHidden
    // ignores the parents, so a row on a page not currently shown can still count as shown.
    bool shown(const char* name, int index = 0)
    {
        SettingsControl* c = control(name, index);
        return c && c->row && !c->row->isHidden();
    }
    // The ids come in the order the questions were asked. Tests compare whole lists, so both order
    // and count matter.
    QList<int> modalIds() const
    {
        QList<int> ids;
        for (const ModalRequest& r : env.modalRequests)
            ids << r.messageId;
        return ids;
    }
};

// Answers queued in env.modalAnswers as the return value of each question, in order.
enum { Yes = 1,
       No = 0 };

}   // namespace

// Each test builds its own Dialog over a fresh host and environment. Tests that change globals
// such as gDNum or gLan wrap them in a GlobalsGuard.
class TestWizardParaWidget : public QObject {
    Q_OBJECT
private slots:
    // Fills the message table once, so Msg(...) gives the same captions the dialog uses and the
    // expected strings can be built from it.
    void initTestCase() { FillMessageTable(); }

    // ---- frame

    void openingShowsCommonCameraOneAndFullDisplay()
    {
        // Three cameras, so tuned camera 2 is a real camera before the opening moves the dialog
        // back to the first one.
        Dialog d({}, QSize(1280, 800), 3);
        // Page, tuned camera and simple display are preset before opening to see which of them the
        // opening resets.
        d.w->context().currentPage = SettingsPageCamera;
        d.w->context().tunedCamera = 2;
        d.w->simpleDisplay = true;
        d.open();
        QCOMPARE(d.w->context().currentPage, int(SettingsPageCamera));   // kept through the opening
        // The tuned camera goes back to index 0 on every opening.
        QCOMPARE(d.w->context().tunedCamera, 0);
        // Simple display is switched off, so every opening starts in the full display.
        QVERIFY(!d.w->simpleDisplay);
        QVERIFY(d.w->pageShown());
        // The loading applied camera 0's five values from the edit copy.
        for (int s = 0; s < 5; ++s)
            QVERIFY(d.host.calls.contains(QStringLiteral("apply 0 %1 %2").arg(s).arg(s == 0 ? d.live.exposure[0] : s == 1 ? d.live.gain[0]
                                                                                         : s == 2                         ? d.live.sharpness[0]
                                                                                         : s == 3                         ? d.live.contrast[0]
                                                                                                                          : d.live.gamma[0])));
        // Hiding, not opening, is what returns the page to common.
        d.w->hide();
        QVERIFY(!d.w->pageShown());
        QCOMPARE(d.w->context().currentPage, int(SettingsPageCommon));
    }

    // Button 1 is camera, 3 is I/O and 4 is advanced. Only I/O and advanced ask the host's
    // CheckRoot, and a refusal leaves the page as it was.
    void pageButtonsAndTheServiceGate()
    {
        Dialog d;
        d.open();
        // With the root check answering false, the I/O switch below is refused.
        d.host.rootAnswer = false;
        d.w->pageButtons[3]->click();   // I/O, refused
        QCOMPARE(d.w->context().currentPage, int(SettingsPageCommon));
        // The refused attempt still made exactly one CheckRoot call.
        QCOMPARE(d.host.callsOf("CheckRoot").size(), 1);
        d.w->pageButtons[1]->click();   // camera: no gate
        QCOMPARE(d.w->context().currentPage, int(SettingsPageCamera));
        // The camera switch added no call; the count stays at 1.
        QCOMPARE(d.host.callsOf("CheckRoot").size(), 1);
        d.host.rootAnswer = true;
        // With root granted the advanced page opens, giving the second call.
        d.w->pageButtons[4]->click();
        QCOMPARE(d.w->context().currentPage, int(SettingsPageAdvanced));
        QCOMPARE(d.host.callsOf("CheckRoot").size(), 2);
        // The shown page's button does nothing, the gate included.
        d.w->pageButtons[4]->click();
        QCOMPARE(d.host.callsOf("CheckRoot").size(), 2);
        QCOMPARE(d.w->context().currentPage, int(SettingsPageAdvanced));
    }

    // keepPage set before a hide makes the next opening restore the advanced page. That opening
    // also clears the flag, so the opening after it is back on common.
    void keepPageBringsTheAdvancedPageBack()
    {
        Dialog d;
        d.open();
        d.w->SlotToAdvance();
        // Set after the switch, just before hiding.
        d.w->keepPage = true;
        d.w->hide();
        d.open();
        QCOMPARE(d.w->context().currentPage, int(SettingsPageAdvanced));
        // One opening uses the flag up.
        QVERIFY(!d.w->keepPage);
        d.w->hide();
        d.open();
        QCOMPARE(d.w->context().currentPage, int(SettingsPageCommon));
    }

    // A value typed on a page survives page switches but not a hide and open, because open copies
    // the live record over the edit copy. The live record never sees the 7.
    void valueTypedAndNotConfirmedIsGoneAfterHideAndShow()
    {
        Dialog d([](WizardPara& p) { p.moldRecheckCount = 3; });
        d.open();
        // Typed into the edit copy only; nothing is confirmed.
        d.w->page<CommonPage>()->recheckBox->setValue(7);
        d.w->SlotToCamera();
        d.w->SlotToCommon();
        QCOMPARE(d.w->page<CommonPage>()->recheckBox->value(), 7);   // switching keeps it
        d.w->hide();
        d.open();
        // Back to the live record's 3 after reopening.
        QCOMPARE(d.w->page<CommonPage>()->recheckBox->value(), 3);
        QCOMPARE(d.live.moldRecheckCount, 3);
    }

    // The title is the first whitespace-separated word of serialNB.txt, read when the widget is
    // constructed. Without the file it stays empty.
    void titleIsTheSerialNumbersFirstWord()
    {
        {
            Dialog d;
            QVERIFY(d.w->titleText.isEmpty());   // no serialNB.txt
        }
        Dialog d;
        // Written after d's dialog was built, so only a newly constructed widget over the same
        // host reads it.
        d.env.writeFile("serialNB.txt", "KV2024-17 second\n");
        WizardParaWidget again(&d.host, false, nullptr);
        // "KV2024-17 second\n" yields "KV2024-17": the second word and the newline are dropped.
        QCOMPARE(again.titleText, QStringLiteral("KV2024-17"));
    }

    // Each screen is tried plain and with the mode-4 setup. 1920x1080 gives a smaller 1800x950
    // dialog, while 1280x800 and 1024x600 are filled exactly.
    void dialogNeverLargerThanTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<bool>("multi");   // mode 4, eight steps, factory fields
        for (bool multi : {false, true}) {
            const char* m = multi ? " mode 4" : "";
            QTest::newRow(qPrintable(QStringLiteral("1920x1080%1").arg(m))) << QSize(1920, 1080) << QSize(1800, 950) << multi;
            QTest::newRow(qPrintable(QStringLiteral("1280x800%1").arg(m))) << QSize(1280, 800) << QSize(1280, 800) << multi;
            // The small screen's dialog takes the whole screen: its check
            // boxes need the room to be a finger's size.
            QTest::newRow(qPrintable(QStringLiteral("1024x600%1").arg(m))) << QSize(1024, 600) << QSize(1024, 600) << multi;
        }
    }
    // For every page, each visible row must lie inside the dialog and overlap no page button and
    // no row placed before it.
    void dialogNeverLargerThanTheScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, expected);
        QFETCH(bool, multi);
        // The multi case uses mode 4, eight steps, factory fields on and algorithm details off.
        // The plain case leaves the record untouched.
        Dialog d(
            [&](WizardPara& p) {
                if (!multi)
                    return;
                p.systemMode = p.systemModePending = SystemModeMultiDetect;
                p.multiDetectCount = 8;
                p.showFactoryParams = 1;
                p.showAlgorithmDetails = 0;
            },
            screen);
        // Checked before open, so the size is fixed at construction from the screen alone.
        QCOMPARE(d.w->size(), expected);
        d.open();
        for (int page : {int(SettingsPageCommon), int(SettingsPageCamera), int(SettingsPageIO), int(SettingsPageAdvanced)}) {
            // Setting the page and calling DoChangePage shows it directly, bypassing the page
            // buttons' service gate.
            d.w->context().currentPage = page;
            d.w->DoChangePage();
            QCoreApplication::processEvents();   // lays the page out
            d.w->grab();
            // Rectangles are in dialog coordinates, each with a label for failure messages. The
            // page buttons go in first, so no row may cover them.
            QList<QPair<QRect, QString>> placed;
            for (ColorButton* b : d.w->pageButtons)
                placed << qMakePair(QRect(b->mapTo(d.w.get(), QPoint(0, 0)), b->size()), QStringLiteral("page button"));
            for (const SettingsControl& c : d.w->controls()) {
                // isVisibleTo relative to the dialog skips hidden rows and rows of other pages
                // even though the dialog itself may not be laid on screen.
                if (c.page != page || !c.row || !c.row->isVisibleTo(d.w.get()))
                    continue;
                const QRect r(c.row->mapTo(d.w.get(), QPoint(0, 0)), c.row->size());
                // Rows without a field are labelled "control" in messages.
                const QString name = c.field ? QString::fromLatin1(c.field->name) : QStringLiteral("control");
                // Every new row is checked against all rows placed so far, so each pair is
                // compared once.
                for (const auto& [other, otherName] : placed)
                    QVERIFY2(!other.intersects(r), qPrintable(QStringLiteral("page %1: %2 overlaps %3").arg(page).arg(name, otherName)));
                // Added only after its own checks, so a row is never compared with itself.
                placed << qMakePair(r, name);
                // The row must fit in the rectangle from (0,0) to the dialog's size. The message
                // gives page, name, position and size.
                QVERIFY2(QRect(QPoint(0, 0), d.w->size()).contains(r),
                         qPrintable(QStringLiteral("page %1 %2 at %3,%4 %5x%6")
                                        .arg(page)
                                        .arg(c.field ? c.field->name : "control")
                                        .arg(r.x())
                                        .arg(r.y())
                                        .arg(r.width())
                                        .arg(r.height())));
            }
        }
    }

    // ---- visibility

    void visibility_data()
    {
        // mode and steps are the system mode and the multi-detect count. factory is the
        // factory-fields box, and large picks 1280x800 over 1024x600.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("factory");
        QTest::addColumn<bool>("large");
        QTest::newRow("mode 0, plain, large") << 0 << 2 << false << true;
        QTest::newRow("mode 0, factory, small") << 0 << 2 << true << false;
        // Three steps give delays 0..2 and max(4, 3 + 1) = 4 outputs. Eight steps give 9 outputs,
        // so the output loop runs to index 8.
        QTest::newRow("mode 4, 3 steps, factory") << 4 << 3 << true << true;
        QTest::newRow("mode 4, 8 steps, factory, small") << 4 << 8 << true << false;
        QTest::newRow("mode 4, 5 steps, plain") << 4 << 5 << false << true;
    }
    void visibility()
    {
        QFETCH(int, mode);
        QFETCH(int, steps);
        QFETCH(bool, factory);
        QFETCH(bool, large);
        Dialog d(
            [&](WizardPara& p) {
                // Mode and pending mode are set alike, so the dialog sees the same mode whichever
                // it reads.
                p.systemMode = mode;
                p.systemModePending = mode;
                p.multiDetectCount = steps;
                p.showFactoryParams = factory;
            },
            large ? QSize(1280, 800) : QSize(1024, 600));
        d.open();
        // The tests treat mode 4 as the multi-detect mode.
        const bool multi = mode == 4;
        // Common: delays 1..N in mode 4, with the step caption.
        for (int k = 0; k < 8; ++k)
            QCOMPARE(d.shown("detectDelay", k), k < 2 || (multi && k < steps));
        // Delays 0 and 1 are always shown, and in mode 4 up to steps - 1. The caption is message
        // 511 filled with message 476 + steps, e.g. 5 steps uses Msg(481).
        if (multi)
            QCOMPARE(d.w->page<CommonPage>()->recheckBox->captionLabel->text(), Msg(511).arg(Msg(476 + steps)));
        // Camera: direction never; factory fields with the box.
        d.w->SlotToCamera();
        // The direction check is never shown, whatever the mode or factory box.
        QVERIFY(!d.shown("directionEnabled"));
        QVERIFY(d.shown("exposure"));
        // gamma and defect follow the factory box.
        QCOMPARE(d.shown("gamma"), factory);
        QCOMPARE(d.shown("defectEnabled"), factory);
        // I/O: output combos 1..max(4, N + 1) in mode 4, four otherwise.
        d.w->SlotToIO();
        // E.g. 5 steps in mode 4 give max(4, 6) = 6 outputs; every other mode shows four. Outputs
        // show only with the factory box on.
        const int outputs = multi ? qMax(4, steps + 1) : 4;
        for (int k = 0; k < 9; ++k)
            QCOMPARE(d.shown("outputInvert", k), factory && k < outputs);
        // The function's rule at once.
        d.w->page<IOPage>()->sysFunCombo->setCurrentIndex(2);
        QVERIFY(d.shown("moldSelect"));
        QVERIFY(!d.w->page<IOPage>()->customIoButton->isHidden() == false);
        // Index 4 hides the mold select and shows the custom I/O and I/O name buttons.
        d.w->page<IOPage>()->sysFunCombo->setCurrentIndex(4);
        QVERIFY(!d.shown("moldSelect"));
        QVERIFY(!d.w->page<IOPage>()->customIoButton->isHidden());
        QVERIFY(!d.w->page<IOPage>()->ioNameButton->isHidden());
        // Advanced: the offset only in the large layout.
        d.w->SlotToAdvance();
        // The offset is shown only on the 1280x800 layout.
        QCOMPARE(d.shown("maxOffset"), large);
    }

    // The factory box on the advanced page changes the camera page's fields only when the camera
    // page is switched to, and before any Confirm.
    void factoryBoxActsAtTheNextPageSwitch()
    {
        Dialog d([](WizardPara& p) { p.showFactoryParams = 0; });
        d.open();
        d.w->SlotToAdvance();
        // Ticked in the edit copy only; gamma lives on the camera page, where the switch applies
        // it.
        d.w->page<AdvancedPage>()->factoryBox->setValue(1);
        d.w->SlotToCamera();
        QVERIFY(d.shown("gamma"));
        d.w->SlotToAdvance();
        // Unticking hides gamma again at the next switch.
        d.w->page<AdvancedPage>()->factoryBox->setValue(0);
        d.w->SlotToCamera();
        QVERIFY(!d.shown("gamma"));
    }

    // The common page's minimum size and area fields follow the details box as currently ticked in
    // the dialog, not as saved.
    void uniformFilterFollowsTheDetailsBoxAsItStands()
    {
        Dialog d([](WizardPara& p) { p.showAlgorithmDetails = 0; });
        d.open();
        // Details off at the start, so the uniform filter fields are shown.
        QVERIFY(d.shown("minimumSize"));
        d.w->SlotToCamera();
        // Ticked on the camera page without confirming; switching to common already hides both
        // fields.
        d.w->page<CameraPage>()->showDetailsBox->setValue(1);
        d.w->SlotToCommon();
        QVERIFY(!d.shown("minimumSize"));
        QVERIFY(!d.shown("minimumArea"));
    }

    // ---- fields

    void numberFieldsSnapOnLoadingAndWriteBackSnapped()
    {
        // Every number field of the four pages: one past either edge loads
        // as the edge, and the snapped value is what is written back.
        for (int side = 0; side < 2; ++side) {
            // Mode 4 with eight steps, so every per-step number field takes part.
            Dialog d([](WizardPara& p) { p.systemMode = p.systemModePending = 4; p.multiDetectCount = 8; });
            // Only number controls bound to a field, and not per camera, are pushed out of range.
            for (const SettingsControl& c : d.w->controls()) {
                if (!c.field || c.kind != SettingsControl::Number || c.field->perCamera)
                    continue;
                // FieldRef gives a reference into the live record by the field's description, so
                // the write lands in d.live before opening copies it.
                int& stored = paramfields::FieldRef(*c.field, d.live);
                // Side 0 writes minimum - 1 and side 1 writes maximum + 1; for a 0..100 field that
                // is -1, then 101.
                stored = side == 0 ? c.field->minimum - 1 : c.field->maximum + 1;
            }
            // Open copies the out-of-range live values into the edit copy. ReadPages then writes
            // the controls' snapped values back into it.
            d.open();
            d.w->ReadPages();
            for (const SettingsControl& c : d.w->controls()) {
                if (!c.field || c.kind != SettingsControl::Number || c.field->perCamera)
                    continue;
                int expected = side == 0 ? c.field->minimum : c.field->maximum;
                // A field with use0 whose minimum is 1 keeps 0 instead of snapping to 1. 0 is then
                // the expected value.
                if (c.field->use0 && side == 0 && c.field->minimum - 1 == 0)
                    expected = 0;
                QVERIFY2(c.edit->value() == expected, c.field->name);
                // The write-back is checked in the edit copy; the live record still holds the
                // out-of-range values.
                QVERIFY2(paramfields::FieldValue(*c.field, d.bak) == expected, c.field->name);
            }
        }
    }

    // Out-of-range combo values snap into the items. moldSelect 3 loads as 2, reserveInputRole 7
    // as 3, and reserveOutputRole -1 as 0.
    void combosSnapIntoTheirItems()
    {
        Dialog d([](WizardPara& p) {
            p.moldSelect = 3;
            p.reserveInputRole = 7;
            p.reserveOutputRole = -1;
        });
        d.open();
        d.w->ReadPages();
        QCOMPARE(d.bak.moldSelect, 2);
        QCOMPARE(d.bak.reserveInputRole, 3);
        QCOMPARE(d.bak.reserveOutputRole, 0);
    }

    void screenOffKeepsZero()
    {
        Dialog d;
        d.open();
        EditBox* box = d.w->page<AdvancedPage>()->screenOffBox;
        // Values from 1 to 29 are raised to 30 and negatives become 30, 0 stays 0 and 10000 is cut
        // to 9999.
        const QList<QPair<int, int>> cases = {{10, 30}, {29, 30}, {0, 0}, {-1, 30}, {10000, 9999}};
        for (const auto& [in, out] : cases) {
            box->setValue(in);
            QCOMPARE(box->value(), out);
        }
    }

    // The delay is stored in tenths: raw 25 shows as "2.5". One step adds 1 raw, giving 26, i.e.
    // 2.6.
    void delayShowsTenthsAndStepsInRawUnits()
    {
        Dialog d([](WizardPara& p) { p.detectDelay[0] = 25; });
        d.open();
        QCOMPARE(d.w->page<CommonPage>()->delayBoxes[0]->valueField->text(), QStringLiteral("2.5"));
        d.w->page<CommonPage>()->delayBoxes[0]->AddOne();
        d.w->ReadPages();
        QCOMPARE(d.bak.detectDelay[0], 26);
    }

    // motionCorrection -1 loads as unticked. Ticked writes 0 and unticked writes -1 back to the
    // edit copy.
    void motionBoxStoresZeroOrMinusOne()
    {
        Dialog d([](WizardPara& p) { p.motionCorrection = -1; });
        d.open();
        QVERIFY(!d.w->page<CommonPage>()->motionBox->value());
        d.w->page<CommonPage>()->motionBox->setValue(1);
        d.w->ReadPages();
        QCOMPARE(d.bak.motionCorrection, 0);
        d.w->page<CommonPage>()->motionBox->setValue(0);
        d.w->ReadPages();
        QCOMPARE(d.bak.motionCorrection, -1);
    }

    // With English chosen, captions that have no English text show their Simplified Chinese text.
    // GlobalsGuard restores gLan when the test ends.
    void captionsWithoutTheirLanguageShowChinese()
    {
        GlobalsGuard globals;
        gLan = LanEnglish;
        {
            Dialog d;
            for (const char* name : {"ngSwitchToContinuous", "continuousTimedDetect", "productOkNgOutputs"}) {
                SettingsControl* c = d.control(name);
                QVERIFY(c && c->check);
                QVERIFY2(!c->check->text().isEmpty(), name);
                // Newlines are removed before comparing, since a caption may be wrapped onto
                // several lines in the check box.
                QVERIFY2(c->check->text().remove('\n') == Msg(c->field->caption, LanSimplifiedChinese), name);
            }
            // These two pairs must still read differently with the fallback applied.
            QVERIFY(d.control("moldNgPulseNoAlarm")->check->text().remove('\n')
                    != d.control("productNgPulseNoAlarm")->check->text().remove('\n'));
            QVERIFY(d.control("okClampNgEjector")->check->text().remove('\n')
                    != d.control("okNgPulses")->check->text().remove('\n'));
        }
    }

    // Reset count acts at once, without Confirm. It zeroes the counters, records message 255 and
    // writes the counts through the host.
    void resetCountClearsTheCountersAtOnce()
    {
        Dialog d;
        d.open();
        // Counters for camera index 1 and the lost count, set just before the click.
        gAllNum[1] = 40;
        gFailNum[1] = 3;
        gLost = 2;
        d.w->page<CommonPage>()->resetCountButton->click();
        QCOMPARE(gAllNum[1], 0);
        QCOMPARE(gFailNum[1], 0);
        QCOMPARE(gLost, 0);
        QVERIFY(d.host.calls.contains(QStringLiteral("record ") + Msg(255)));
        QVERIFY(d.host.calls.contains(QStringLiteral("CountWrite")));
    }

    // ---- camera page

    void exposureDigitsApplyAsTyped()
    {
        Dialog d;
        d.open();
        d.w->SlotToCamera();
        // Calls made by the opening are cleared, so only the typing's calls remain.
        d.host.calls.clear();
        // The keypad sets the box once per digit: 1, 15, 150.
        for (int v : {1, 15, 150})
            d.w->page<CameraPage>()->exposureBox->setValue(v);
        // "apply 0 0" is camera 0, setting 0, the exposure, in the order the opening test checks.
        // Each digit applies at once, and 150 goes out as 100.
        QCOMPARE(d.host.callsOf("apply 0 0"),
                 QStringList({"apply 0 0 1", "apply 0 0 15", "apply 0 0 100"}));
        // The edit copy keeps the clamped 100.
        QCOMPARE(d.bak.exposure[0], 100);
        // The live record still holds the first-start default, since no edit was given to the
        // Dialog.
        QCOMPARE(d.live.exposure[0], FirstStartParameters().exposure[0]);
    }

    void switchCameraCycles()
    {
        {
            // With a single camera, switching stays on camera 0 and sends no "alone" call.
            Dialog one;
            one.open();
            one.w->page<CameraPage>()->SlotChangeCamera();
            QCOMPARE(one.w->context().tunedCamera, 0);
            QVERIFY(one.host.callsOf("alone").isEmpty());
        }
        // With three cameras the switch goes 0 to 1 to 2 and wraps to 0.
        Dialog d({}, QSize(1280, 800), 3);
        d.live.exposure[1] = 44;
        d.open();
        QStringList shown;
        for (int k = 0; k < 3; ++k) {
            d.w->page<CameraPage>()->SlotChangeCamera();
            // Stored 1-based for the comparison.
            shown << QString::number(d.w->context().tunedCamera + 1);
        }
        QCOMPARE(shown, QStringList({"2", "3", "1"}));
        // Each switch names the newly tuned camera in an "alone" call.
        QCOMPARE(d.host.callsOf("alone"), QStringList({"alone 1", "alone 2", "alone 0"}));
        // Switching applies the new camera's values from the edit copy; camera 1's exposure 44
        // goes out.
        QVERIFY(d.host.calls.contains("apply 1 0 44"));
    }

    // Ticking automatic shading stores 2 in the edit copy. After a confirmed save the live record
    // holds 1.
    void automaticShadingStoresTwoThenOne()
    {
        Dialog d([](WizardPara& p) { p.autoShading = 0; });
        d.useParamDb();
        d.open();
        d.w->SlotToCamera();
        d.w->page<CameraPage>()->shadingBox->setValue(1);
        QCOMPARE(d.bak.autoShading, 2);
        // The single Yes answers the save question.
        d.env.modalAnswers = {Yes};
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Saved);
        QCOMPARE(d.live.autoShading, 1);
    }

    // When the restore question is answered No, message 527 is the only one asked. No restore call
    // reaches the host and the edit copy is unchanged.
    void restoreAnsweredNoChangesNothing()
    {
        Dialog d;
        d.open();
        d.w->SlotToCamera();
        // Taken as a whole record, so == shows that no field moved.
        const WizardPara before = d.bak;
        d.env.modalAnswers = {No};
        d.w->page<CameraPage>()->restoreButton->click();
        QCOMPARE(d.modalIds(), QList<int>({527}));
        QVERIFY(d.host.callsOf("restore").isEmpty());
        QVERIFY(d.bak == before);
    }

    void oneKeyExposureIsLatchedToItsCamera_data()
    {
        QTest::addColumn<int>("exposureMs");
        QTest::addColumn<bool>("gainKnown");
        QTest::addColumn<int>("gain");
        QTest::addColumn<bool>("switchBefore");
        QTest::addColumn<int>("expectExposure");
        QTest::addColumn<int>("expectGain");
        // Read back: 37/20 are stored as given. An exposure of 0 is stored as 1 ms and gain 70 as
        // 64. An unknown gain keeps 32. After a camera switch nothing changes from 30/32.
        QTest::newRow("read back") << 37 << true << 20 << false << 37 << 20;
        QTest::newRow("below 1 ms") << 0 << true << 70 << false << 1 << 64;
        QTest::newRow("empty gain range keeps the gain") << 12 << false << 0 << false << 12 << 32;
        QTest::newRow("switched camera stores nothing") << 50 << true << 5 << true << 30 << 32;
    }
    // The click starts a run on camera 0 and the host keeps its completion callback. The test
    // calls it later, after an optional switch, to show the result stays tied to its camera.
    void oneKeyExposureIsLatchedToItsCamera()
    {
        QFETCH(int, exposureMs);
        QFETCH(bool, gainKnown);
        QFETCH(int, gain);
        QFETCH(bool, switchBefore);
        QFETCH(int, expectExposure);
        QFETCH(int, expectGain);
        // All eight cameras start at exposure 30 and gain 32, so a kept value is easy to tell from
        // a stored one.
        Dialog d(
            [](WizardPara& p) {
                for (int c = 0; c < 8; ++c) {
                    p.exposure[c] = 30;
                    p.gain[c] = 32;
                }
            },
            QSize(1280, 800), 2);
        d.open();
        d.w->SlotToCamera();
        d.w->page<CameraPage>()->autoExposeButton->click();
        QVERIFY(d.host.calls.contains("exposure start 0"));
        // Copied before the switch, which cancels the run; the callback is still called
        // afterwards.
        auto done = d.host.exposureDone;
        QVERIFY(done);
        if (switchBefore) {
            d.w->page<CameraPage>()->SlotChangeCamera();
            QVERIFY(d.host.calls.contains("exposure cancel"));
        }
        OneKeyExposureResult r;
        // The result names camera 0, the camera the run started on.
        r.camera = 0;
        r.exposure = exposureMs;
        r.gainKnown = gainKnown;
        r.gain = gain;
        done(r);
        QCOMPARE(d.bak.exposure[0], expectExposure);
        QCOMPARE(d.bak.gain[0], expectGain);
    }

    // Hiding with a run started directly from the slot sends "exposure cancel" to the host.
    void hideEndsAnExposureRun()
    {
        Dialog d;
        d.open();
        d.w->page<CameraPage>()->SlotAutoExposeTime();
        d.w->hide();
        QVERIFY(d.host.calls.contains("exposure cancel"));
    }

    // ---- cameras follow the dialog's visibility

    void camerasRunTheEditCopyOnlyWhileShown()
    {
        // The camera page's setters apply to the host at once while shown. Hiding puts the live
        // values back, and showing again without a refresh reapplies the edit copy.
        Dialog d({}, QSize(1280, 800), 2);
        d.open();
        d.w->page<CameraPage>()->SlotChangeCamera();   // camera 2
        d.w->page<CameraPage>()->exposureBox->setValue(70);
        d.w->page<CameraPage>()->hMirrorBox->click();
        // host.camera[camera][setting] holds the last value sent to each camera.
        QCOMPARE(d.host.camera[1][int(CameraSetting::Exposure)], 70);
        QCOMPARE(d.host.camera[1][int(CameraSetting::HMirror)], 1);
        d.w->hide();   // an alarm hides the dialog
        // After the hide, camera 2 runs the live record's values.
        QCOMPARE(d.host.camera[1][int(CameraSetting::Exposure)], d.live.exposure[1]);
        QCOMPARE(d.host.camera[1][int(CameraSetting::HMirror)], d.live.hMirror[1]);
        d.w->show();   // shown again without a refresh: the edit copy again
        QCOMPARE(d.host.camera[1][int(CameraSetting::Exposure)], 70);
        QCOMPARE(d.host.camera[1][int(CameraSetting::HMirror)], 1);
    }

    // ---- function, bookkeeping and training

    void functionChange_data()
    {
        // from and to are combo indices equal to modes. modeAfter is the expected running mode,
        // and note277 says whether message 277 is asked.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("modeAfter");
        QTest::addColumn<bool>("note277");
        // 0 to 3 and 1 to 2 take effect at once. Every other pair keeps the old running mode, with
        // the new one only pending and message 277 asked.
        QTest::newRow("0 -> 3 at once") << 0 << 3 << 3 << false;
        QTest::newRow("1 -> 2 at once") << 1 << 2 << 2 << false;
        QTest::newRow("0 -> 4 waits") << 0 << 4 << 0 << true;
        QTest::newRow("0 -> 1 waits") << 0 << 1 << 0 << true;
        QTest::newRow("2 -> 3 waits") << 2 << 3 << 2 << true;
    }
    void functionChange()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, modeAfter);
        QFETCH(bool, note277);
        GlobalsGuard globals;
        // gDNum starts at 4 for modes 1 and 2 and 2 otherwise. It must still hold that after the
        // save.
        gDNum = from == 1 || from == 2 ? 4 : 2;
        Dialog d([&](WizardPara& p) {
            p.systemMode = p.systemModePending = from;
            p.moldSelect = 0;
            p.statisticsEnabled = 0;
        });
        d.useParamDb();
        d.open();
        // Root granted, so the I/O page can be used.
        d.host.rootAnswer = true;
        d.w->SlotToIO();
        d.w->page<IOPage>()->sysFunCombo->setCurrentIndex(to);
        d.env.modalAnswers = {Yes};
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Saved);
        // The pending mode always takes the new value.
        QCOMPARE(d.live.systemModePending, to);
        QCOMPARE(d.live.systemMode, modeAfter);
        QCOMPARE(d.modalIds().contains(277), note277);
        QCOMPARE(gDNum, from == 1 || from == 2 ? 4 : 2);   // the count waits for the start
    }

    // Changing the step count from 3 to 5 acts at once: the count, lamps, cycle reset and enabled
    // steps. Each enabled step of each of the two cameras is reshaped and retrained.
    void multiDetectionStepCountChange()
    {
        GlobalsGuard globals;
        gDNum = 3;
        Dialog d(
            [](WizardPara& p) {
                p.systemMode = p.systemModePending = SystemModeMultiDetect;
                p.multiDetectCount = 3;
                p.productDetectEnabled = 1;
                for (int k = 0; k < 8; ++k) {
                    // Each step gets its own row k and trigger 0.
                    p.multiDetectRow[k] = k;
                    p.multiRowTrigger[k] = 0;
                }
            },
            QSize(1280, 800), 2);
        d.useParamDb();
        d.open();
        d.bak.multiDetectCount = 5;   // as the multi-detection I/O page leaves it
        d.env.modalAnswers = {Yes};
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Saved);
        // Unlike a function change, the new count is in effect as soon as the save is done.
        QCOMPARE(gDNum, 5);
        QCOMPARE(d.live.statusLampCount, 5);
        QVERIFY(d.host.calls.contains("ChangeDetectNum 5"));
        QVERIFY(d.host.calls.contains("resetCycle 5"));
        // Steps 0..4 are enabled and 5..7 disabled.
        for (int k = 0; k < 8; ++k)
            QCOMPARE(d.live.detectEnabled[k], k < 5 ? 1 : 0);
        // Every enabled step of every camera shaped and trained once.
        QCOMPARE(d.host.callsOf("CreateShape").size(), 10);
        // 5 steps times 2 cameras gives 10 of each.
        QCOMPARE(d.host.callsOf("VarTrain").size(), 10);
        // removeDuplicates returns how many entries it removed, so 0 means no camera and step was
        // shaped twice.
        QCOMPARE(d.host.callsOf("CreateShape").removeDuplicates(), 0);
    }

    void retrainingPlan_data()
    {
        // change names the advanced-page control that is stepped or flipped. shapes, trains and
        // copy are the CreateShape and VarTrain counts and whether areas are copied.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("shapes");
        QTest::addColumn<int>("trains");
        QTest::addColumn<bool>("copy");
        // Two cameras, detections 0 and 1 enabled (mode 0, product on).
        QTest::newRow("amplify") << "differenceMultiplier" << 0 << 4 << false;
        QTest::newRow("angle") << "rotationAngle" << 4 << 0 << false;
        QTest::newRow("offset") << "maxOffset" << 4 << 0 << false;
        QTest::newRow("same parameters") << "moldSameAsProduct" << 4 << 4 << true;
        QTest::newRow("template count") << "templateCount" << 0 << 0 << false;
    }
    void retrainingPlan()
    {
        QFETCH(QString, change);
        QFETCH(int, shapes);
        QFETCH(int, trains);
        QFETCH(bool, copy);
        GlobalsGuard globals;
        gDNum = 2;
        Dialog d(
            [](WizardPara& p) {
                p.systemMode = p.systemModePending = 0;
                p.productDetectEnabled = 1;
                p.moldSameAsProduct = 0;
                p.differenceMultiplier = 1;
                p.rotationAngle = 0;
                p.maxOffset = 100;
                p.templateCount = 10;
            },
            QSize(1280, 800), 2);
        d.useParamDb();
        d.open();
        d.w->SlotToAdvance();
        const QByteArray name = change.toLatin1();
        SettingsControl* c = d.control(name.constData());
        QVERIFY(c);
        // Number fields step by one, e.g. templateCount 10 to 11; check boxes flip, e.g.
        // moldSameAsProduct 0 to 1.
        if (c->edit)
            c->edit->AddOne();
        else
            c->check->setValue(!c->check->value());
        d.env.modalAnswers = {Yes};
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Saved);
        QCOMPARE(d.host.callsOf("CreateShape").size(), shapes);
        QCOMPARE(d.host.callsOf("VarTrain").size(), trains);
        QCOMPARE(!d.host.callsOf("copyAreas").isEmpty(), copy);
    }

    // Three cameras and two detections give 6 trainings, each moving the clock 300 ms. Progress is
    // reported only once 1200 ms have passed: after the 4th, 5th and 6th training.
    void progressBoxAfterOneSecond()
    {
        GlobalsGuard globals;
        gDNum = 2;
        Dialog d(
            [](WizardPara& p) {
                p.systemMode = p.systemModePending = 0;
                p.productDetectEnabled = 1;
            },
            QSize(1280, 800), 3);
        d.useParamDb();
        // Every engine call takes 300 ms of the test's clock.
        auto* clock = d.env.clock.get();
        QList<QPair<int, int>> shown;
        // Each progress report is recorded as a done/total pair.
        d.w->progressShown = [&](int done, int total) { shown << qMakePair(done, total); };
        d.open();
        d.w->SlotToAdvance();
        // The multiplier change retrains without reshaping, so only VarTrain runs.
        d.control("differenceMultiplier")->edit->AddOne();
        // Opening's calls cleared, so VarTrain counts only the save's trainings.
        d.host.calls.clear();
        d.env.modalAnswers = {Yes};
        // The fake host's training advances the clock.
        d.host.onTrain = [clock] { clock->advanceMs(300); };
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Saved);
        QCOMPARE(d.host.callsOf("VarTrain").size(), 6);
        // 300, 600, 900 ms: no box; from 1200 ms on it counts up.
        QCOMPARE(shown, (QList<QPair<int, int>>{{4, 6}, {5, 6}, {6, 6}}));
    }

    // ---- network steps

    void networkChangesGoToTheSystem()
    {
        // The link on: a new host name stays in memory as well.
        Dialog d([](WizardPara& p) { p.netEnabled = 1; });
        // A new host name is saved to PARAM.db, and the relay's card is updated in memory. The
        // hostname and hosts files are copied into the system's etc directory and the relay
        // restarts once.
        d.useParamDb();
        d.open();
        // A new host name typed on the network page.
        d.w->page<NetworkPage>()->hostNameEdit->setText(QStringLiteral("renamed"));
        d.relay.clear();
        // First answer for 234, second for 418.
        d.env.modalAnswers = {Yes, 0};
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Saved);
        QCOMPARE(d.modalIds(), QList<int>({234, 418}));
        QCOMPARE(d.relay.netCard.hostName, QStringLiteral("renamed"));
        QStringList copies;
        // Only "cp" commands from the command runner are kept, as full command lines.
        for (const CommandCall& c : d.env.runner->calls())
            if (c.program == QLatin1String("cp"))
                copies << c.line();
        // Copied into paths().etcDir, hostname first, then hosts.
        QCOMPARE(copies, QStringList({"cp ./cnt_net/ls_hostname " + paths().etcDir + "/hostname", "cp ./cnt_net/ls_hosts " + paths().etcDir + "/hosts"}));
        QCOMPARE(d.relay.calls().filter("restart").size(), 1);
        // The host name alone is a change: 234 and the bare record.
        QCOMPARE(d.host.callsOf("record"), QStringList({"record " + Msg(235)}));
    }

    // A change on the common page alone runs no external command and never asks 418.
    void noNetworkBitsRunNoCommand()
    {
        Dialog d;
        d.useParamDb();
        d.open();
        d.w->page<CommonPage>()->recheckBox->AddOne();
        d.env.modalAnswers = {Yes};
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Saved);
        QVERIFY(d.env.runner->calls().empty());
        QVERIFY(!d.modalIds().contains(418));
    }

    // ---- Confirm

    void refusalWithoutAnyMethod()
    {
        // With all eight methods off, Confirm refuses with 232. It keeps the dialog on the camera
        // page and leaves the live record alone. The access level drops even so.
        Dialog d;
        d.useParamDb();
        d.host.level = AccessLevelAdvanced;
        d.open();
        d.w->SlotToCamera();
        const WizardPara live = d.live;
        for (const char* m : {"defectEnabled", "spotEnabled", "blackAreaEnabled", "whiteAreaEnabled",
                              "whiteCountEnabled", "directionEnabled", "similarityEnabled", "distanceEnabled"})
            d.control(m)->check->setValue(0);
        // The ignored area and position ticked on do not count as a method.
        d.control("ignoreAreaEnabled")->check->setValue(1);
        d.control("positionEnabled")->check->setValue(1);
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Refused);
        QCOMPARE(d.modalIds(), QList<int>({232}));
        QVERIFY(d.w->isVisible());
        QCOMPARE(d.w->context().currentPage, int(SettingsPageCamera));
        QVERIFY(d.live == live);
        // The edit copy keeps the unticked defect method.
        QCOMPARE(d.bak.defectEnabled, 0);
        // Primary when the live record has the password on, none otherwise.
        QCOMPARE(d.host.level, d.live.passwordEnabled ? int(AccessLevelPrimary) : int(AccessLevelNone));
        // One method ticked: it goes through.
        d.control("defectEnabled")->check->setValue(1);
        d.env.modalAnswers = {Yes};
        // Resets the answer index, so the queued Yes is read from the start.
        d.env.modalAnswersUsed = 0;
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Saved);
    }

    // "Enable Password" with no parameter password would let an empty entry
    // pass every protected command: Confirm refuses until one is set on the
    // advanced page.
    void enablingThePasswordNeedsOne_data()
    {
        // The password typed into both edits, or none. saved is whether Confirm saves.
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("saved");
        QTest::newRow("none set") << QString() << false;
        QTest::newRow("set on the advanced page") << QStringLiteral("4321") << true;
    }

    // Ticking the password switch refuses with kMsgPasswordNotSet unless a password was set first.
    // With one set, the save asks 234 first and stores both the switch and the password.
    void enablingThePasswordNeedsOne()
    {
        QFETCH(QString, password);
        QFETCH(bool, saved);
        Dialog d;
        d.useParamDb();
        d.host.level = AccessLevelAdvanced;
        d.open();
        const WizardPara live = d.live;
        // Questions beyond the queue are answered Yes.
        d.env.defaultAnswer = Yes;
        if (!password.isEmpty()) {
            d.w->page<AdvancedPage>()->passwordEdits[0]->setText(password);
            d.w->page<AdvancedPage>()->passwordEdits[1]->setText(password);
            // ChangePwd reads the two edits; 279 is its only question.
            d.w->maintenance->ChangePwd();
            QCOMPARE(d.modalIds(), QList<int>({279}));
        }
        d.control("passwordEnabled")->check->setValue(1);
        // Counted before Confirm, so mid(before) keeps only Confirm's questions.
        const int before = int(d.env.modalRequests.size());
        const ConfirmOutcome outcome = d.w->confirm();
        const QList<int> asked = d.modalIds().mid(before);
        if (!saved) {
            QCOMPARE(outcome, ConfirmOutcome::Refused);
            QCOMPARE(asked, QList<int>({kMsgPasswordNotSet}));
            QVERIFY(d.w->isVisible());
            QVERIFY(d.live == live);
            // Unticked again, nothing is left to save and the dialog closes.
            d.control("passwordEnabled")->check->setValue(0);
            // With no difference left, Confirm reports Unchanged and hides the dialog.
            QCOMPARE(d.w->confirm(), ConfirmOutcome::Unchanged);
            QVERIFY(!d.w->isVisible());
            QVERIFY(d.live == live);
            return;
        }
        QCOMPARE(outcome, ConfirmOutcome::Saved);
        QCOMPARE(asked.first(), 234);
        QCOMPARE(d.live.passwordEnabled, 1);
        // Text converts the stored password to a QString for the comparison.
        QCOMPARE(WizardPara::Text(d.live.password), password);
    }

    // With nothing changed, Confirm asks nothing, records nothing and hides the dialog. A pending
    // server change still clears its flag, restarts the relay once and lowers the access level.
    void unchangedAsksNothingButRestartsTheRelayForNewServers()
    {
        Dialog d;
        d.useParamDb();
        d.host.level = AccessLevelAdvanced;
        d.open();
        // Set after opening, so only Confirm can clear it.
        d.relay.serverConfigChanged = true;
        // The relay's call log is emptied, so only Confirm's restart is left.
        d.relay.clear();
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Unchanged);
        QVERIFY(d.env.modalRequests.empty());
        QVERIFY(d.host.callsOf("record").isEmpty());
        QVERIFY(!d.w->isVisible());
        QVERIFY(!d.relay.serverConfigChanged);
        QCOMPARE(d.relay.calls(), QStringList({"restart"}));
        QVERIFY(d.host.level != AccessLevelAdvanced);
    }

    // Answering No discards: the edit copy becomes the live record again. Camera 2's previewed
    // exposure and mirror return to the live values, and nothing is recorded.
    void noPutsTheEditCopyAndThePreviewedCamerasBack()
    {
        Dialog d({}, QSize(1280, 800), 2);
        d.useParamDb();
        const WizardPara live = d.live;
        d.open();
        d.w->SlotToCamera();
        d.w->page<CameraPage>()->SlotChangeCamera();
        d.w->page<CameraPage>()->exposureBox->setValue(61);
        d.w->page<CameraPage>()->vMirrorBox->click();
        // The shading flip adds a record change beside the camera previews.
        d.w->page<CameraPage>()->shadingBox->setValue(!d.live.autoShading);
        d.env.modalAnswers = {No};
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Discarded);
        QCOMPARE(d.modalIds(), QList<int>({234}));
        QVERIFY(d.bak == d.live);
        QVERIFY(d.live == live);
        QCOMPARE(d.host.camera[1][int(CameraSetting::Exposure)], live.exposure[1]);
        QCOMPARE(d.host.camera[1][int(CameraSetting::VMirror)], live.vMirror[1]);
        QVERIFY(!d.w->isVisible());
        QVERIFY(d.host.callsOf("record").isEmpty());
    }

    // Yes saves, records once and makes the edit copy equal the live record. A fresh record loaded
    // from PARAM.db and SN.db must show the new count.
    void yesSavesRecordsOnceAndReloadsEqual()
    {
        Dialog d;
        d.useParamDb();
        d.open();
        d.w->page<CommonPage>()->recheckBox->setValue(d.live.moldRecheckCount + 1);
        d.env.modalAnswers = {Yes};
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Saved);
        QCOMPARE(d.host.callsOf("record").size(), 1);
        QVERIFY(d.bak == d.live);
        WizardPara reloaded;
        // A second named connection for SN.db, which LoadDatafromFile reads with PARAM.db.
        QSqlDatabase serial = QSqlDatabase::addDatabase("QSQLITE", "settingsTestSerial");
        serial.setDatabaseName(d.env.path("SN.db"));
        QVERIFY(serial.open());
        // Out parameter of the load; its value is not checked.
        int left = 0;
        QVERIFY(reloaded.LoadDatafromFile(d.host.db, serial, left).ok);
        serial.close();
        // The handle is emptied before removeDatabase, so no QSqlDatabase still refers to the
        // connection when it is removed.
        serial = QSqlDatabase();
        QSqlDatabase::removeDatabase("settingsTestSerial");
        QCOMPARE(reloaded.moldRecheckCount, d.live.moldRecheckCount);
    }

    void failedSaveChangesNothing()
    {
        Dialog d;
        d.useParamDb();
        QSqlQuery q(d.host.db);
        // A BEFORE UPDATE trigger that raises ABORT makes SQLite reject every update of sysparam,
        // so the save fails.
        QVERIFY(q.exec("CREATE TRIGGER refuse BEFORE UPDATE ON sysparam BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        const WizardPara live = d.live;
        d.open();
        d.w->page<CommonPage>()->recheckBox->setValue(d.live.moldRecheckCount + 1);
        d.env.modalAnswers = {Yes};
        QCOMPARE(d.w->confirm(), ConfirmOutcome::SaveFailed);
        // 234 asks, then 160 follows the failed save. The dialog stays open with the typed value,
        // and the live record is unchanged.
        QCOMPARE(d.modalIds(), QList<int>({234, 160}));
        QVERIFY(d.live == live);
        QVERIFY(d.host.callsOf("record").isEmpty());
        QVERIFY(d.w->isVisible());
        QCOMPARE(d.w->page<CommonPage>()->recheckBox->value(), live.moldRecheckCount + 1);
        QVERIFY(q.exec("DROP TRIGGER refuse"));
        // The first Yes was used by the failed attempt; this one answers the second Confirm.
        d.env.modalAnswers.push_back(Yes);
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Saved);
        QCOMPARE(d.host.callsOf("record").size(), 1);
        QCOMPARE(d.live.moldRecheckCount, live.moldRecheckCount + 1);
    }

    // Every field of every page is changed, and after each page the live record must still equal
    // its start. A No at the end discards everything.
    void liveRecordNeverChangesBeforeYes()
    {
        Dialog d({}, QSize(1280, 800), 2);
        d.useParamDb();
        const WizardPara live = d.live;
        d.open();
        for (int page : {int(SettingsPageCamera), int(SettingsPageIO), int(SettingsPageAdvanced), int(SettingsPageCommon)}) {
            d.w->context().currentPage = page;
            d.w->DoChangePage();
            for (SettingsControl& c : d.w->controls()) {
                if (c.page != page || !c.field)
                    continue;
                if (c.edit)
                    c.edit->AddFive();
                // Check boxes not backed by a record field are left alone.
                if (c.check && c.field->offset != paramfields::kNotInRecord)
                    c.check->setValue(!c.check->value());
                if (c.combo)
                    c.combo->setCurrentIndex((c.combo->currentIndex() + 1) % c.combo->count());
            }
            QVERIFY(d.live == live);
        }
        // The password switch without a password is refused before the
        // question (enablingThePasswordNeedsOne).
        d.control("passwordEnabled")->check->setValue(live.passwordEnabled);
        // At least one method ticked, so the refusal with 232 is avoided.
        d.control("defectEnabled")->check->setValue(1);
        d.env.modalAnswers = {No};
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Discarded);
        QVERIFY(d.live == live);
    }

    // The dialog is hidden while the save question is open, as an alarm would hide it, and Yes is
    // then answered. The save still completes and camera 0 runs the saved 77.
    void alarmDuringTheQuestionThenYes()
    {
        Dialog d({}, QSize(1280, 800), 1);
        d.useParamDb();
        d.open();
        d.w->SlotToCamera();
        d.w->page<CameraPage>()->exposureBox->setValue(77);
        // The hook hides the dialog as the alarm does, then answers Yes.
        modal::setHook([&](const ModalRequest& r) {
            d.env.modalRequests.push_back(r);
            if (r.messageId == 234) {
                d.w->hide();
                return 1;
            }
            // Every other question gets 0.
            return 0;
        });
        QCOMPARE(d.w->confirm(), ConfirmOutcome::Saved);
        QCOMPARE(d.live.exposure[0], 77);
        // Although the hide restored the live values mid-question, the saved 77 is what camera 0
        // ends up running.
        QCOMPARE(d.host.camera[0][int(CameraSetting::Exposure)], 77);
    }
};

// Creates the application and runs each private slot as a test, the _data slots feeding their
// rows.
QTEST_MAIN(TestWizardParaWidget)
#include "tst_wizardparawidget.moc"
