// The help pages: the ones the program ships (drawn by tools/help from its
// own buttons and texts) load in the viewer and fit both screens; without
// pictures the viewer says so instead of showing a blank page; a language
// change without a restart shows the new language's pages.
#include "colorbutton.h"
#include "globalsguard.h"
#include "helppages.h"
#include "helpwidget.h"
#include "imagemaker.h"
#include "kitfonts.h"
#include "languageswitch.h"
#include "messages.h"
#include "mojuwizard.h"
#include "pixmaps.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QtTest>

namespace {

// Whether the page, painted, shows anything but its background inside r.
bool paintsIn(QWidget& page, const QRect& r)
{
    const QImage shot = page.grab().toImage();
    const QRgb ground = shot.pixel(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            if (shot.pixel(x, y) != ground)
                return true;
    return false;
}

void writePictures(const QString& folder, int count, QColor colour)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QImage page(200, 100, QImage::Format_RGB32);
        page.fill(colour);
        QVERIFY(page.save(QStringLiteral("%1/%2.png").arg(folder).arg(i)));
    }
}

}   // namespace

class TestHelpPages : public QObject {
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
        gHelpC = 0;
    }
    void shippedPages_data();
    void shippedPages();
    void withoutPicturesThePageSaysSo_data();
    void withoutPicturesThePageSaysSo();
    void languageChangeLoadsTheNewFolder();
    void everyButtonIsExplained();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestHelpPages::shippedPages_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("folder");
    QTest::newRow("Simplified") << 0 << "help";
    QTest::newRow("English") << 1 << "help-en";
    QTest::newRow("Traditional reads the English") << 2 << "help-en";
}

void TestHelpPages::shippedPages()
{
    QFETCH(int, language);
    QFETCH(QString, folder);
    TestEnv env;
    MakeInterfaceImages(env.path("images"));
    LoadPixmaps(env.path("images") + QLatin1Char('/'));
    QString error;
    QVERIFY2(helppages::WriteHelpFolders(env.path(QString()), QSize(1024, 600), &error), qPrintable(error));
    QCOMPARE(HelpWidget::Folder(language), QStringLiteral("./%1/").arg(folder));
    const QFileInfoList files = QDir(env.path(folder)).entryInfoList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    QCOMPARE(files.size(), helppages::kPages);
    for (const QFileInfo& f : files) {
        QVERIFY2(f.size() < 64 * 1024, qPrintable(f.fileName()));   // small enough to ship
        const QImage page(f.filePath());
        QCOMPARE(page.size(), QSize(1024, 600));   // whole on either screen
    }
    // The pages differ by language, and page 6 is the alarm's.
    QVERIFY(QImage(env.path("help/00.png")) != QImage(env.path("help-en/00.png")));
    QList<int> alarmButtons;
    for (const helppages::Entry& e : helppages::PageEntries(helppages::kAlarmPage))
        alarmButtons << e.button;
    QVERIFY(alarmButtons.contains(47) && alarmButtons.contains(61));   // Don't Detect, Re-detected

    // The viewer loads them all in that language, Alarm shows page 6.
    gLan = language;
    for (const QSize screen : {QSize(1280, 800), QSize(1024, 600)}) {
        gShowW = screen.width();
        gShowH = screen.height();
        QWidget window;
        HelpWidget help(&window);
        QCOMPARE(help.pictureCount, helppages::kPages);
        help.SlotAlarm();
        QCOMPARE(gHelpC, helppages::kAlarmPage);
    }
}

void TestHelpPages::withoutPicturesThePageSaysSo_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QSize>("screen");
    for (int language = 0; language < 3; ++language)
        for (const QSize screen : {QSize(1280, 800), QSize(1024, 600)})
            QTest::addRow("lang %d %dx%d", language, screen.width(), screen.height()) << language << screen;
}

void TestHelpPages::withoutPicturesThePageSaysSo()
{
    QFETCH(int, language);
    QFETCH(QSize, screen);
    TestEnv env;
    gLan = language;
    gShowW = screen.width();
    gShowH = screen.height();
    QWidget window;
    window.resize(screen);
    HelpWidget help(&window);
    QCOMPARE(help.pictureCount, 0);
    window.show();
    const QRect box = HelpWidget::NoPicturesRect(help.size());
    QVERIFY(QRect(QPoint(0, 0), screen).contains(box));
    QVERIFY(!box.intersects(help.returnButton->geometry()));
    QVERIFY(paintsIn(help, box));
    QVERIFY(!Msg(3030, language).isEmpty());
}

void TestHelpPages::languageChangeLoadsTheNewFolder()
{
    TestEnv env;
    writePictures(env.path("help"), 3, Qt::red);
    writePictures(env.path("help-en"), 5, Qt::blue);
    gLan = LanSimplifiedChinese;
    QWidget window;
    HelpWidget help(&window);
    QCOMPARE(help.pictureCount, 3);
    gHelpC = 2;
    gLan = LanEnglish;
    AnnounceLanguageChange(LanSimplifiedChinese);
    QCOMPARE(help.pictureCount, 5);
    QCOMPARE(help.nextButton->text(), Msg(340, LanEnglish));
    QCOMPARE(help.pictures[0].toImage().pixel(0, 0), QColor(Qt::blue).rgb());
    QCOMPARE(gHelpC, 2);
    // Back, with fewer pictures: the chapter is kept within them.
    gHelpC = 4;
    gLan = LanSimplifiedChinese;
    AnnounceLanguageChange(LanEnglish);
    QCOMPARE(help.pictureCount, 3);
    QCOMPARE(gHelpC, 2);
}

// Each button gets a sentence of the program's own, in every language, that
// says more than its caption; a page keeps to the rows it has room for.
void TestHelpPages::everyButtonIsExplained()
{
    for (int page = 0; page < helppages::kPages; ++page) {
        const QList<helppages::Entry> entries = helppages::PageEntries(page);
        QVERIFY(!entries.isEmpty());
        QVERIFY(entries.size() <= helppages::kRowsPerPage);
        QVERIFY(helppages::PageTitle(page) >= kProjectMessageBase);
        for (const helppages::Entry& e : entries) {
            QVERIFY2(e.description >= kProjectMessageBase, qPrintable(QString::number(e.description)));
            for (int language = 0; language < 3; ++language) {
                // A picture-only button has no caption; its row shows the picture.
                const bool picture = e.look == helppages::Look::Picture;
                const QString caption = picture ? QStringLiteral("-") : helppages::Captions(e, language).value(0).trimmed();
                const QString sentence = Msg(e.description, language).trimmed();
                const QString where = QStringLiteral("page %1, button %2, language %3").arg(page).arg(e.button).arg(language);
                QVERIFY2(!picture || !helppages::Pictures(e).isEmpty(), qPrintable(where));
                QVERIFY2(!caption.isEmpty() && !sentence.isEmpty(), qPrintable(where));
                QVERIFY2(sentence.compare(caption, Qt::CaseInsensitive) != 0, qPrintable(where));
                QVERIFY2(sentence.size() > caption.size() + 5, qPrintable(where));
                QVERIFY2(!Msg(helppages::PageTitle(page), language).isEmpty(), qPrintable(where));
            }
        }
    }
}

QTEST_MAIN(TestHelpPages)
#include "tst_helppages.moc"
