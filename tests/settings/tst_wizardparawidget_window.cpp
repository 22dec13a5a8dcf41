// The settings dialog in the real main window: built through the factory
// the start-up installs, opened by the side bar's slot with the edit copies
// refreshed, answering the window's "settings shown" from its own flag (so
// the camera code reads the edit copy), hidden by the alarm's hide, and
// closed by a Confirm with nothing changed.
#include "camerapage.h"
#include "cammerwidget.h"
#include "globalsguard.h"
#include "indexbutton.h"
#include "messages.h"
#include "mojuwizard.h"
#include "mojuwizardsettingshost.h"
#include "operationrecord.h"
#include "relaylink.h"
#include "settingspage.h"
#include "testenv.h"
#include "windowtest.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

#include <QApplication>
#include <QtTest>

using namespace windowtest;

class TestWizardParaWidgetWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        gLan = LanEnglish;
        CreateSharedLocks();
        FillMessageTable();
        setSettingsPageFactory(MakeSettingsDialog);
    }
    void cleanupTestCase() { setSettingsPageFactory({}); }
    void cleanup() { closeWindow(); }

    void openedByTheSideBarSlot()
    {
        TestEnv env;
        RecordingRelayLink relay;
        GlobalsGuard globals;
        WindowCloser closer;
        gpNet = &relay;
        relay.netCard.hostName = QStringLiteral("panel-7");
        keepLogsInside(env);
        writeFloor(env);
        writeParams(env, [](WizardPara& p) {
            p.passwordEnabled = 0;
            p.exposure[0] = 30;
        });
        auto* w = new MoJuWizard;
        w->show();
        env.modalRequests.clear();
        QVERIFY(w->settingsPage);
        auto* dialog = dynamic_cast<WizardParaWidget*>(w->settingsPage->pageWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), static_cast<QWidget*>(w));
        QVERIFY(!w->settingsPageVisible());

        gpWParaBak->exposure[0] = 99;   // stale: the opening refreshes it
        w->accessLevel = AccessLevelAdvanced;
        w->SlotSystemPara();
        QVERIFY(dialog->isVisible());
        QVERIFY(w->settingsPageVisible());
        QCOMPARE(gpWParaBak->exposure[0], 30);
        QCOMPARE(relay.netCardEdit.hostName, QStringLiteral("panel-7"));
        QVERIFY(!w->sideBarVisible());
        QVERIFY(w->anyPageVisible());
        // While shown the camera code reads the edit copy.
        dialog->page<CameraPage>()->SetExposeTime(55);
        QCOMPARE(w->cameraValues(0, w->settingsPageVisible()).exposure, 55);
        QCOMPARE(gpWPara->exposure[0], 30);

        // The alarm's hide; the shown flag goes with it.
        w->hideSettingsPage();
        QVERIFY(!dialog->isVisible());
        QVERIFY(!w->settingsPageVisible());
        QCOMPARE(w->cameraValues(0, w->settingsPageVisible()).exposure, 30);

        // Opened again and confirmed without a change: no question, closed,
        // and the service level ended (the opening lowered it already).
        w->SlotSystemPara();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->confirm(), ConfirmOutcome::Unchanged);
        QVERIFY(!w->settingsPageVisible());
        QVERIFY(env.modalRequests.empty());
        QVERIFY(w->accessLevel != AccessLevelAdvanced);
    }

    // A touch on a camera view beside the open dialog brings no side bar:
    // its Help and statistics would open over the settings session.  Every
    // point of the dialog stays the dialog's.
    void nothingOverTheOpenDialog()
    {
        TestEnv env;
        RecordingRelayLink relay;
        GlobalsGuard globals;
        WindowCloser closer;
        gpNet = &relay;
        keepLogsInside(env);
        writeFloor(env);
        writeParams(env, [](WizardPara& p) { p.passwordEnabled = 0; });
        auto* w = new MoJuWizard;
        w->show();
        auto* dialog = dynamic_cast<WizardParaWidget*>(w->settingsPage->pageWidget());
        QVERIFY(dialog);
        w->SlotSystemPara();
        QVERIFY(dialog->isVisible());
        const QRect area(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
        const auto dialogOwnsEveryPoint = [&] {
            for (int y = area.top() + 2; y < area.bottom(); y += 17)
                for (int x = area.left() + 2; x < area.right(); x += 17) {
                    QWidget* met = QApplication::widgetAt(QPoint(x, y));
                    if (met != dialog && !dialog->isAncestorOf(met))
                        return QStringLiteral("%1 at (%2, %3)").arg(met ? met->metaObject()->className() : "nothing").arg(x).arg(y);
                }
            return QString();
        };

        // A point of a camera view that the dialog leaves free.
        QWidget* view = nullptr;
        QPoint beside;
        for (QWidget* v : w->cameraViews) {
            if (!v || !v->isVisible() || view)
                continue;
            for (int y = 5; y < v->height() && !view; y += 20)
                for (int x = 5; x < v->width() && !view; x += 20)
                    if (!area.contains(v->mapToGlobal(QPoint(x, y))) && QApplication::widgetAt(v->mapToGlobal(QPoint(x, y))) == v) {
                        view = v;
                        beside = QPoint(x, y);
                    }
        }
        QVERIFY2(view, "no camera view beside the dialog");
        QTest::mousePress(view, Qt::LeftButton, {}, beside);
        QVERIFY(!w->sideBarVisible());
        w->showSideBar();
        QVERIFY(!w->sideBarVisible());
        const QString over = dialogOwnsEveryPoint();
        QVERIFY2(over.isEmpty(), qPrintable(over));
    }
};

QTEST_MAIN(TestWizardParaWidgetWindow)
#include "tst_wizardparawidget_window.moc"
