// The settings pages built alone, without the dialog: each page from a
// context only (host, size class, tuned camera, the shared switches), its
// fields loaded from and read back into the edit copy, its live setters and
// the switches one page publishes for the others.
#include "advancedpage.h"
#include "camerapage.h"
#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "commonpage.h"
#include "editbox.h"
#include "iopage.h"
#include "networkpage.h"
#include "recordpage.h"
#include "settingsdialogrig.h"
#include "settingspagecontext.h"
#include "wizardpara.h"

#include <QtTest>

#include <memory>

namespace {

// The globals a page reads (records, screen, link) from the dialog rig,
// which makes no dialog here, and one context over its host.
struct PageRig : SettingsDialogRig {
    explicit PageRig(QSize screen = QSize(1280, 800)) : SettingsDialogRig(screen)
    {
        bak = live;
        context.host = &host;
        context.metrics = settingsMetrics();
        context.repaint = [this] { ++repaints; };
        context.open = [this](int page) { opened << page; };
    }
    // A page of type P, built, with its fields loaded from the edit copy.
    template <class P>
    P& make()
    {
        auto page = std::make_unique<P>(context, nullptr);
        P& p = *page;
        pages.push_back(std::move(page));
        p.build();
        p.loadFields(bak);
        p.load(bak);
        return p;
    }
    SettingsPageContext context;
    std::vector<std::unique_ptr<OptionsPage>> pages;
    int repaints = 0;
    QList<int> opened;
};

}   // namespace

class TestSettingsPage : public QObject {
    Q_OBJECT
private slots:
    // Every page builds from a context alone in both size classes: the
    // fields of the table it holds and its captions are its own.
    void eachPageBuildsAlone_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1024x600") << QSize(1024, 600);
    }
    void eachPageBuildsAlone()
    {
        QFETCH(QSize, screen);
        PageRig r(screen);
        const std::vector<OptionsPage*> built = {&r.make<CommonPage>(), &r.make<CameraPage>(), &r.make<IOPage>(),
                                                 &r.make<AdvancedPage>(), &r.make<NetworkPage>(),
                                                 &r.make<RecordPage>()};
        for (OptionsPage* page : built) {
            QVERIFY(!page->parentWidget());
            for (const SettingsControl& c : page->controls()) {
                QCOMPARE(c.page, page->index());
                QVERIFY(c.row);
                QVERIFY(page->isAncestorOf(c.row));
            }
            for (PaintedText& t : page->texts())
                QVERIFY(!t.anchor || page->isAncestorOf(t.anchor));
        }
        // The record page has no table fields; every other one has some.
        for (OptionsPage* page : built)
            QCOMPARE(page->controls().empty(), page->index() == SettingsPageRecord);
    }

    // A number of the common page: changed on the page, read back into the
    // edit copy at Confirm's reading step; nothing reaches the live record.
    void fieldChangedAndRead()
    {
        PageRig r;
        r.live.moldRecheckCount = 1;
        r.bak = r.live;
        CommonPage& page = r.make<CommonPage>();
        QCOMPARE(page.recheckBox->value(), 1);
        page.recheckBox->setValue(4);
        page.readFields(r.bak, r.live.systemMode);
        QCOMPARE(r.bak.moldRecheckCount, 4);
        QCOMPARE(r.live.moldRecheckCount, 1);
    }

    // The camera page follows the context's tuned camera: it loads that
    // camera's values, writes a typed value into its slot of the edit copy
    // and applies it to that camera; switching moves the context on.
    void cameraPageFollowsTunedCamera()
    {
        PageRig r;
        r.setCameras(3);
        r.bak.exposure[1] = 20;
        r.bak.exposure[2] = 30;
        r.context.tunedCamera = 2;
        r.host.editCopyInForce = [] { return true; };   // as while the dialog shows
        CameraPage& page = r.make<CameraPage>();
        QCOMPARE(page.exposureBox->value(), 30);
        r.host.calls.clear();
        page.exposureBox->setValue(45);
        QCOMPARE(r.bak.exposure[2], 45);
        QCOMPARE(r.bak.exposure[1], 20);
        QVERIFY(r.host.calls.contains(QStringLiteral("apply 2 %1 45").arg(int(CameraSetting::Exposure))));
        QCOMPARE(r.context.detailsBox, static_cast<const CheckBox*>(page.showDetailsBox));

        page.SlotChangeCamera();   // 2 -> 0 of three
        QCOMPARE(r.context.tunedCamera, 0);
        QCOMPARE(page.exposureBox->value(), r.bak.exposure[0]);
        QVERIFY(r.repaints > 0);
    }

    // The factory switch is published by the advanced page and read by the
    // network page's serial-port row through the shared context only.
    void factorySwitchSharedThroughContext()
    {
        PageRig r;
        NetworkPage& network = r.make<NetworkPage>();
        SettingsControl* serial = network.ControlOf(network.serialCombo);
        QVERIFY(serial && serial->shown);
        QVERIFY(!serial->shown());   // no advanced page: the switch reads off
        AdvancedPage& advanced = r.make<AdvancedPage>();
        QCOMPARE(r.context.factoryBox, static_cast<const CheckBox*>(advanced.factoryBox));
        advanced.factoryBox->setValue(1);
        QVERIFY(serial->shown());
        QVERIFY(r.context.visibility().factory);
        advanced.factoryBox->setValue(0);
        QVERIFY(!serial->shown());
    }

    // One page's action button reaches another page through the context:
    // the advanced page's "record" entry opens the record page.
    void actionButtonsAcrossPages()
    {
        PageRig r;
        AdvancedPage& advanced = r.make<AdvancedPage>();
        r.context.actionButton = [&](int id) { return advanced.ActionButton(id); };
        RecordPage& record = r.make<RecordPage>();
        record.Wire();
        ColorButton* opener = advanced.ActionButton(206);
        QVERIFY(opener);
        opener->click();
        QCOMPARE(r.opened, QList<int>{SettingsPageRecord});
        QVERIFY(!record.ActionButton(206));
    }
};

QTEST_MAIN(TestSettingsPage)
#include "tst_settingspage.moc"
