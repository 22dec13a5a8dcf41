// Every text of the side bar, the area page's column, the help page's
// buttons and the settings dialog's page buttons fits its widget, and every
// one of those widgets lies on the screen, in the three languages at both
// layouts (1280 x 800 and 1024 x 600).  A button's label is measured in the
// font it paints with, a combo entry in the field's font beside the arrow.
#include "cammerwidget.h"
#include "colorbutton.h"
#include "combobox.h"
#include "drawroiwidget.h"
#include "fakeareapagehost.h"
#include "fakesettingshost.h"
#include "globalsguard.h"
#include "helpwidget.h"
#include "indexbutton.h"
#include "kitfonts.h"
#include "messages.h"
#include "mojuwizard.h"
#include "mojuwizardsettingshost.h"
#include "relaylink.h"
#include "settingslayout.h"
#include "sharedboxes.h"
#include "testenv.h"
#include "wizardpara.h"
#include "windowtest.h"
#include "wizardparawidget.h"

#include <QFontMetrics>
#include <QtTest>

namespace {

// What does not fit in `root`'s widgets, one line each.
QStringList misfits(QWidget* root, const QRect& screen)
{
    QStringList out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (w->isHidden() || w->isWindow())
            continue;
        const QRect onScreen(w->mapTo(w->window(), QPoint(0, 0)), w->size());
        const QString name = QString::fromLatin1(w->metaObject()->className());
        if (auto* b = qobject_cast<ColorButton*>(w)) {
            if (b->pictureOnly || b->text().isEmpty())
                continue;
            const QRect all(0, 0, b->width(), b->height());
            const QRect need = QFontMetrics(b->paintFont()).boundingRect(all, Qt::AlignCenter, b->text());
            if (need.width() > b->width() - 4 || need.height() > b->height())
                out << QStringLiteral("%1 \"%2\": %3x%4 in %5x%6")
                           .arg(name, b->text())
                           .arg(need.width())
                           .arg(need.height())
                           .arg(b->width())
                           .arg(b->height());
        } else if (auto* c = qobject_cast<ComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i) {
                const int need = QFontMetrics(c->font()).horizontalAdvance(c->itemText(i));
                if (need > c->textRoom())
                    out << QStringLiteral("%1 \"%2\": %3 in %4").arg(name, c->itemText(i)).arg(need).arg(c->textRoom());
            }
        } else {
            continue;
        }
        if (!screen.contains(onScreen))
            out << QStringLiteral("%1 \"%2\" off the screen at %3,%4 %5x%6")
                       .arg(name, qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text() : QString())
                       .arg(onScreen.x())
                       .arg(onScreen.y())
                       .arg(onScreen.width())
                       .arg(onScreen.height());
    }
    return out;
}

}   // namespace

class TestTextFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        FillMessageTable();
        RegisterKitFonts();
    }
    void cleanup()
    {
        gLan = LanEnglish;
        gShowW = 1280;
        gShowH = 800;
        gpWPara = gpWParaBak = nullptr;
        gSource = PictureSourceNone;
        resetSettingsMetrics();
    }
    void everyTextFits_data();
    void everyTextFits();
    void zoomButtonsUnderTheSettingsDialog();
};

void TestTextFit::everyTextFits_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QSize>("screen");
    const char* names[3] = {"Simplified", "English", "Traditional"};
    for (int language = 0; language < 3; ++language)
        for (const QSize screen : {QSize(1280, 800), QSize(1024, 600)})
            QTest::addRow("%s %dx%d", names[language], screen.width(), screen.height()) << language << screen;
}

void TestTextFit::everyTextFits()
{
    QFETCH(int, language);
    QFETCH(QSize, screen);
    TestEnv env;
    SharedBoxes boxes;
    gLan = language;
    gShowW = screen.width();
    gShowH = screen.height();
    resetSettingsMetrics();
    WizardPara live = FirstStartParameters();
    live.statisticsEnabled = 1;
    live.skipDetectEnabled = 1;
    live.showCaptureModeButton = 1;
    live.showManualSnapshot = 1;
    WizardPara bak = live;
    gpWPara = &live;
    gpWParaBak = &bak;
    gisUseStatistics = true;
    numCamera = 2;
    gDNum = 2;
    const QRect all(QPoint(0, 0), screen);
    QStringList found;

    QWidget window;
    window.setFixedSize(screen);
    window.show();

    // The side bar unfolded.
    {
        IndexButton bar(&window);
        bar.show();
        bar.ShowHide(1);
        found << misfits(&bar, all);
        // Stopped and skipping: the other labels of the same buttons.
        bar.startStopButton->setText(Msg(136));
        bar.skipButton->setText(Msg(576));
        bar.captureModeButton->setText(Msg(650));
        found << misfits(&bar, all);
    }
    // The area page's column, docked right and at the left, on each source.
    {
        FakeAreaPageHost host;
        host.para = live;
        host.pageMode = PageModeArea;
        DrawROIWidget page(&host, &window);
        host.page = &page;
        page.show();
        for (int source : {int(PictureSourceTemplate), int(PictureSourceLive), int(PictureSourceNGRecord)}) {
            for (bool left : {false, true}) {
                gSource = source;
                page.pageAtLeft = left;
                page.SlotChangePage();
                page.setVisible(true);
                // Both tool sets of the template source.
                for (int tools : {0, 1}) {
                    page.areaToolsShown = tools;
                    page.SlotChangePage();
                    page.adjustSize();
                    found << misfits(&page, all);
                }
            }
        }
        // The labels the sources and the polygon tool give the same buttons.
        for (int id : {559, 560})
            page.previousButton->setMessage(id), found << misfits(&page, all);
        page.drawPolygonButton->setMessage(33);
        found << misfits(&page, all);
    }
    // The help page's buttons.
    {
        HelpWidget help(&window);
        help.show();
        found << misfits(&help, all);
    }
    // The settings dialog's page buttons.
    {
        FakeSettingsHost host;
        host.cameras = 2;
        WizardParaWidget dialog(&host, false, &window);
        dialog.show();
        for (ColorButton* b : dialog.pageButtons)
            found << misfits(b, all);
    }
    found.removeDuplicates();
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1String("\n"))));
}

// The zoom column shows over the single view, never over the settings
// dialog (hidden while it is shown, and stacked under it and any page made
// after the views).
void TestTextFit::zoomButtonsUnderTheSettingsDialog()
{
    using namespace windowtest;
    TestEnv env;
    RecordingRelayLink relay;
    GlobalsGuard globals;
    WindowCloser closer;
    gpNet = &relay;
    CreateSharedLocks();
    keepLogsInside(env);
    writeFloor(env);
    writeParams(env, [](WizardPara& p) {
        p.passwordEnabled = 0;
        p.imageAdjustEnabled = 1;
    });
    loadBus(1, "ZB");
    setSettingsPageFactory(MakeSettingsDialog);
    auto* w = new MoJuWizard;
    w->show();
    QWidget* dialog = w->settingsPage->pageWidget();
    w->settingsPage->showPage();
    w->ChangeCammer();   // the single view, under the dialog
    ColorButton* zoom = w->zoomButtons[0];
    // Hidden while the dialog lies over the views: it could not be tapped,
    // and the simple display's see-through page would show it.
    QVERIFY(zoom && !zoom->isVisible());
    w->settingsPage->hidePage();
    QVERIFY(zoom->isVisible());   // the single view's column is back
    w->settingsPage->showPage();
    w->CoverZoomColumn(false);   // as if shown: stacked under the dialog
    QVERIFY(zoom->isVisible());
    const QObjectList& kids = w->children();
    QVERIFY(kids.indexOf(zoom) > kids.indexOf(w->cameraViews[0]));
    QVERIFY(kids.indexOf(zoom) < kids.indexOf(dialog));
    // Where the dialog lies over the column, a touch reaches the dialog.
    const QPoint centre = zoom->geometry().center();
    if (dialog->geometry().contains(centre))
        QVERIFY(w->childAt(centre) != zoom);
    setSettingsPageFactory({});
}

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
