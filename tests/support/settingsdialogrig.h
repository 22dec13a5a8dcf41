#pragma once
// The settings dialog as the window keeps it, for the tests: the live
// record and its edit copy, a recording host and relay link, and the
// globals the dialog reads (gpWPara, gpWParaBak, gpNet, the screen size,
// the language, the camera count) set for the rig's life and every global
// put back after (GlobalsGuard), with the host's PARAM.db connection let go.  A fixture derives,
// sets live and the host up in its constructor, then calls makeDialog().
// Host: FakeSettingsHost or a fixture's own kind of it.
#include "cameraglobals.h"
#include "fakesettingshost.h"
#include "globalsguard.h"
#include "relaylink.h"
#include "settingslayout.h"
#include "sharedboxes.h"
#include "testenv.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

#include <QSize>
#include <QSqlDatabase>
#include <QString>

#include <memory>

template <class Host>
struct BasicSettingsDialogRig {
    TestEnv env;
    GlobalsGuard globals;
    SharedBoxes boxes;
    WizardPara live;
    WizardPara bak;
    Host host;
    RecordingRelayLink relay;
    std::unique_ptr<WizardParaWidget> w;

    // screen: gShowW x gShowH, the dialog's size class following it.  With
    // withRelay false gpNet stays as it was (the dialog without a link).
    explicit BasicSettingsDialogRig(QSize screen = QSize(1280, 800), bool withRelay = true)
    {
        gShowW = screen.width();
        gShowH = screen.height();
        resetSettingsMetrics();
        live = FirstStartParameters();
        gpWPara = &live;
        gpWParaBak = &bak;
        if (withRelay)
            gpNet = &relay;
    }
    ~BasicSettingsDialogRig()
    {
        w.reset();
        resetSettingsMetrics();
        if (host.db.isValid()) {
            const QString name = host.db.connectionName();
            host.db.close();
            host.db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    }

    // The edit copy from live, then the dialog over the host (the window's
    // child when parent is given, as the program makes it).
    WizardParaWidget& makeDialog(QWidget* parent = nullptr)
    {
        bak = *live_;
        w = std::make_unique<WizardParaWidget>(&host, false, parent);
        return *w;
    }
    // The camera count the host answers and the globals hold.
    void setCameras(int n)
    {
        host.cameras = n;
        numCamera = n;
    }
    // PARAM.db in the program directory under connection, open; false when
    // it does not open.
    bool openParamDb(const QString& connection)
    {
        host.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        host.db.setDatabaseName(env.path(QStringLiteral("PARAM.db")));
        return host.db.open();
    }
    // The live record is one the fixture keeps elsewhere (a slot host's,
    // which the camera code reads): gpWPara and the edit copy's refreshes
    // follow it from here, and live is left unused.
    void useLiveRecord(WizardPara& record)
    {
        live_ = &record;
        gpWPara = &record;
    }
    // The camera code reads the edit copy while the dialog is shown.
    void editCopyWhileShown()
    {
        host.editCopyInForce = [this] { return w && w->pageShown(); };
    }
    // As the window opens it: the edit copy refreshed, then shown.
    void show()
    {
        bak = *live_;
        w->show();
    }

private:
    WizardPara* live_ = &live;
};

using SettingsDialogRig = BasicSettingsDialogRig<FakeSettingsHost>;
