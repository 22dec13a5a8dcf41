// The hardware-configuration viewer: the line rules of conf.txt and
// confnext.txt, the live camera count, the second page and its button, the
// page kept between openings, damaged files, and the note of a page 1
// without entries.
#include "cameraglobals.h"
#include "colorbutton.h"
#include "globalsguard.h"
#include "hardwareconfigurationwidget.h"
#include "messages.h"
#include "projectmessages.h"
#include "settingspage.h"
#include "testenv.h"

#include <QLabel>
#include <QLayout>
#include <QtTest>

#include <memory>

namespace {

class FakeSettingsPage : public SettingsPage {
public:
    // Counts showPage calls, so a test can see each Confirm hand control back to settings: 1 after
    // the first Confirm, 2 after the second.
    int shows = 0;
    void showPage() override { ++shows; }
    void hidePage() override {}
    bool pageShown() const override { return false; }
    void acceptPage() override {}
    QWidget* pageWidget() override { return nullptr; }
};

using Entry = QPair<QString, QString>;

// The labels of a page, "name|value|colour" per row.
QStringList shownRows(QWidget* page)
{
    QStringList out;
    const QList<QLabel*> labels = page->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    // Labels are read in pairs (name, value) in child order, and i + 1 < size drops an unpaired
    // last label. Five labels give two rows.
    for (int i = 0; i + 1 < labels.size(); i += 2) {
        // The name label's text colour picks the row's kind: cyan marks a heading, yellow an
        // entry, and any other colour appears as its hex name.
        const QColor c = labels[i]->palette().color(QPalette::WindowText);
        out << QStringLiteral("%1|%2|%3")
                   .arg(labels[i]->text(), labels[i + 1]->text(),
                        c == QColor(Qt::cyan) ? "cyan" : c == QColor(Qt::yellow) ? "yellow"
                                                                                 : c.name());
    }
    return out;
}

struct Viewer {
    TestEnv env;
    FakeSettingsPage settings;
    QWidget window;
    std::unique_ptr<HardwareConfigurationWidget> w;
    GlobalsGuard globals;

    Viewer()
    {
        // Set before build() so the widget is laid out for a 1280x800 screen. Tests needing
        // another size change these after constructing the Viewer but before building.
        gShowW = 1280;
        gShowH = 800;
        window.resize(gShowW, gShowH);
        window.show();
    }
    ~Viewer()
    {
        // Destroys the widget in the destructor body, before any member is destroyed, so it goes
        // while globals, window and settings page still exist.
        w.reset();
    }
    HardwareConfigurationWidget& build()
    {
        // A second call replaces and deletes the previous widget.
        w = std::make_unique<HardwareConfigurationWidget>(&window, &settings);
        return *w;
    }
};

}   // namespace

class TestHardwareConfig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FillMessageTable(); }

    void lineRules_data();
    void lineRules();
    void pagesShowNamesValuesAndColours();
    void countShowsTheCamerasInUse();
    void secondPageOnlyWithEntries();
    void pageShownIsKeptAndConfirmReturns();
    void damagedFilesShowNothing();
    void fitsTheScreen();
    void withoutEntriesThePageSaysSo_data();
    void withoutEntriesThePageSaysSo();
};

void TestHardwareConfig::lineRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<Entry>>("entries");
    // A tab splits name from value, and underscores in both become spaces.
    QTest::newRow("underscores") << "CPU_Type\tQuad_Core\n"
                                 << QList<Entry>{{"CPU Type", "Quad Core"}};
    // A line without a tab is a heading with an empty value.
    QTest::newRow("no tab: heading") << "Cameras" << QList<Entry>{{"Cameras", ""}};
    QTest::newRow("empty value") << "Disk\t\n"
                                 << QList<Entry>{{"Disk", ""}};
    // Fields after the second tab are dropped.
    QTest::newRow("three fields") << "A\tB\tC" << QList<Entry>{{"A", "B"}};
    // An empty name still yields an entry, unlike an empty line.
    QTest::newRow("empty name kept") << "\tX" << QList<Entry>{{"", "X"}};
    QTest::newRow("empty lines") << "\n\nA\t1\n\n\nB\t2\n"
                                 << QList<Entry>{{"A", "1"}, {"B", "2"}};
    QTest::newRow("CRLF") << "A\t1\r\nB\t2\r\n\r\n"
                          << QList<Entry>{{"A", "1"}, {"B", "2"}};
    // Control characters are stripped: \x01 and ESC go, the printable "[2J" stays.
    QTest::newRow("control characters") << QString("A\x01\x1b[2J\t1") << QList<Entry>{{"A[2J", "1"}};
    QTest::newRow("UTF-8") << QString::fromUtf8("内存\t8_GB") << QList<Entry>{{QString::fromUtf8("内存"), "8 GB"}};
    QTest::newRow("nothing") << "" << QList<Entry>{};
}

void TestHardwareConfig::lineRules()
{
    QFETCH(QString, text);
    QFETCH(QList<Entry>, entries);
    QCOMPARE(ParseConfiguration(text), entries);
}

void TestHardwareConfig::pagesShowNamesValuesAndColours()
{
    Viewer v;
    v.env.writeFile("conf.txt", "System\nCPU_Type\tQuad_Core\nMemory\t4_GB\tspare\n");
    HardwareConfigurationWidget& w = v.build();
    // The heading shows cyan with no value, and "spare" after Memory's second tab is dropped.
    QCOMPARE(shownRows(w.page1), (QStringList{"System||cyan", "CPU Type|Quad Core|yellow", "Memory|4 GB|yellow"}));
    // No confnext.txt: no second page and no way to it.
    QVERIFY(!w.nextButton2);
    QVERIFY(w.nextButton1->isHidden());
    QCOMPARE(w.confirmButton1->text(), Msg(121));
}

void TestHardwareConfig::countShowsTheCamerasInUse()
{
    Viewer v;
    // The Count value in the file is not what is shown; the count label starts empty and is filled
    // on each showing.
    v.env.writeFile("conf.txt", "Camera\nCount\t2\nModel\tX\n");
    v.env.writeFile("confnext.txt", "Count\t5\n");
    HardwareConfigurationWidget& w = v.build();
    QVERIFY(w.countLabel1);
    QVERIFY(w.countLabel1->text().isEmpty());
    struct Case {
        int kind, cameras;
        QString shown;
    };
    for (const Case& k : {Case{CameraKindMindVision, 3, "3"}, Case{CameraKindMindVision, 1, "1"},
                          Case{CameraKindNone, 4, "0"}}) {
        gCameraID = k.kind;
        numCamera = k.cameras;
        w.show();   // every showing reads the count again
        QCOMPARE(w.countLabel1->text(), k.shown);
        w.hide();
    }
    // Page 2's entry stays empty.
    QVERIFY(w.countLabel2);
    QVERIFY(w.countLabel2->text().isEmpty());
}

void TestHardwareConfig::secondPageOnlyWithEntries()
{
    {
        Viewer v;
        v.env.writeFile("conf.txt", "A\t1\n");
        // An empty confnext.txt still builds page 2, but Next on page 1 stays hidden because page
        // 2 has no entries.
        v.env.writeFile("confnext.txt", "");
        HardwareConfigurationWidget& w = v.build();
        QVERIFY(!w.emptyNote);                // page 1 has its entry
        QVERIFY(w.nextButton2);               // the page exists ...
        QVERIFY(w.nextButton1->isHidden());   // ... but cannot be reached
    }
    {
        Viewer v;
        // Page 1 is empty yet Next is shown, because page 2 has an entry to reach.
        v.env.writeFile("confnext.txt", "Board\tIO-8\n");   // no conf.txt at all
        HardwareConfigurationWidget& w = v.build();
        QCOMPARE(shownRows(w.page1), QStringList());
        QVERIFY(!w.nextButton1->isHidden());
        QCOMPARE(shownRows(w.page2), QStringList{"Board|IO-8|yellow"});
    }
}

void TestHardwareConfig::pageShownIsKeptAndConfirmReturns()
{
    Viewer v;
    v.env.writeFile("conf.txt", "A\t1\n");
    v.env.writeFile("confnext.txt", "B\t2\n");
    HardwareConfigurationWidget& w = v.build();
    w.show();
    QVERIFY(w.page1->isVisible());
    QVERIFY(!w.page2->isVisible());
    w.nextButton1->click();
    // Pages are numbered from 1.
    QCOMPARE(w.currentPage, 2);
    QVERIFY(w.page2->isVisible());
    QVERIFY(!w.page1->isVisible());
    w.confirmButton2->click();
    QVERIFY(!w.isVisible());
    // Confirm hides the viewer and shows the settings page exactly once.
    QCOMPARE(v.settings.shows, 1);
    // Reopened on page 2; its button leads back to page 1.
    w.show();
    // currentPage survived the hide, so the viewer reopens on page 2.
    QVERIFY(w.page2->isVisible());
    w.nextButton2->click();
    QCOMPARE(w.currentPage, 1);
    QVERIFY(w.page1->isVisible());
    w.confirmButton1->click();
    QCOMPARE(v.settings.shows, 2);
}

void TestHardwareConfig::damagedFilesShowNothing()
{
    Viewer v;
    QByteArray binary("A\t1\n");
    // A NUL byte marks conf.txt as damaged, so even its valid first line is not shown.
    binary.append('\0');
    binary.append("\xff\xfe garbage");
    v.env.writeFile("conf.txt", binary);
    // One byte over kMaxFileBytes: confnext.txt is rejected, so page 2 and its button are never
    // made.
    v.env.writeFile("confnext.txt", QByteArray(HardwareConfigurationWidget::kMaxFileBytes + 1, 'x'));
    HardwareConfigurationWidget& w = v.build();
    QCOMPARE(shownRows(w.page1), QStringList());
    QVERIFY(!w.nextButton2);
    QVERIFY(w.nextButton1->isHidden());
    // Invalid UTF-8 without NUL bytes is still shown, as replacement characters.
    ConfigurationEntries e = ParseConfiguration(QString::fromUtf8("A\t\xff\xfe"));
    // Invalid UTF-8 without NUL still gives one entry with its name intact.
    QCOMPARE(e.size(), 1);
    QCOMPARE(e[0].first, QString("A"));
}

void TestHardwareConfig::fitsTheScreen()
{
    for (QSize screen : {QSize(1920, 1080), QSize(1280, 800), QSize(1024, 600)}) {
        Viewer v;
        gShowW = screen.width();
        gShowH = screen.height();
        v.env.writeFile("conf.txt", "A\t1\n");
        HardwareConfigurationWidget& w = v.build();
        // The whole widget must lie within the screen rectangle given by gShowW x gShowH.
        QVERIFY(QRect(0, 0, gShowW, gShowH).contains(w.geometry()));
        // At 1920 wide the viewer is 1500x800; smaller screens are only required to contain it.
        if (screen.width() >= 1500)
            QCOMPARE(w.size(), QSize(1500, 800));
        // Forces the layout so Confirm's geometry is final before it is checked.
        w.page1->layout()->activate();
        QVERIFY(w.rect().contains(w.confirmButton1->geometry()));
    }
}

void TestHardwareConfig::withoutEntriesThePageSaysSo_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QSize>("screen");
    // Two variants per language and screen: no conf.txt, or a file of only blank lines; both leave
    // page 1 without entries.
    QTest::addColumn<QByteArray>("conf");   // empty: no conf.txt at all
    for (int language = 0; language < 3; ++language)
        for (const QSize screen : {QSize(1280, 800), QSize(1024, 600)}) {
            QTest::addRow("lang %d %dx%d missing", language, screen.width(), screen.height())
                << language << screen << QByteArray();
            QTest::addRow("lang %d %dx%d blank lines", language, screen.width(), screen.height())
                << language << screen << QByteArray("\n\r\n\n");
        }
}

void TestHardwareConfig::withoutEntriesThePageSaysSo()
{
    QFETCH(int, language);
    QFETCH(QSize, screen);
    QFETCH(QByteArray, conf);
    GlobalsGuard globals;
    gLan = language;
    Viewer v;
    gShowW = screen.width();
    gShowH = screen.height();
    // Viewer sized the window to 1280x800, so it is resized to this row's screen.
    v.window.resize(screen);
    if (!conf.isEmpty())
        v.env.writeFile("conf.txt", conf);
    HardwareConfigurationWidget& w = v.build();
    w.show();
    // Waits for a real exposure so visibility and mapped geometry reflect the final layout.
    QVERIFY(QTest::qWaitForWindowExposed(&v.window));
    QVERIFY(w.emptyNote);
    QVERIFY(w.emptyNote->isVisible());
    QCOMPARE(w.emptyNote->text(), Msg(kMsgNoConfiguration, language).arg("conf.txt"));
    QVERIFY(!Msg(kMsgNoConfiguration, language).isEmpty());
    // Inside the viewer, clear of its Confirm, and its lines fit the label.
    const QRect note(w.emptyNote->mapTo(&w, QPoint(0, 0)), w.emptyNote->size());
    const QRect confirm(w.confirmButton1->mapTo(&w, QPoint(0, 0)), w.confirmButton1->size());
    QVERIFY(w.rect().contains(note));
    QVERIFY(!note.intersects(confirm));
    // Measures the wrapped text within the note's own size; a result larger than the note means
    // lines are cut off.
    const QRect needed = QFontMetrics(w.emptyNote->font())
                             .boundingRect(QRect(QPoint(0, 0), note.size()), Qt::AlignCenter | Qt::TextWordWrap,
                                           w.emptyNote->text());
    QVERIFY2(needed.height() <= note.height() && needed.width() <= note.width(),
             qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(needed.width()).arg(needed.height()).arg(note.width()).arg(note.height())));
    // A language switch without a restart renews it.
    const int next = (language + 1) % 3;
    gLan = next;
    QEvent change(QEvent::LanguageChange);
    // Sends the LanguageChange event directly to the widget; the note must then be rebuilt from
    // the new gLan without rebuilding the widget.
    QCoreApplication::sendEvent(&w, &change);
    QCOMPARE(w.emptyNote->text(), Msg(kMsgNoConfiguration, next).arg("conf.txt"));
}

QTEST_MAIN(TestHardwareConfig)
#include "tst_hardwareconfig.moc"
