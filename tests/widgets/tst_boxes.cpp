// The modal boxes: WarnBox, ChooseBox, ModifyTimeWidget, ChooseCaliNumWidget.
#include "choosebox.h"
#include "choosecalinumwidget.h"
#include "colorbutton.h"
#include "combobox.h"
#include "editdatetime.h"
#include "globalsguard.h"
#include "kitfixture.h"
#include "kitlayout.h"
#include "modifytimewidget.h"
#include "testenv.h"
#include "touchcheck.h"
#include "warnbox.h"
// The product's shared boxes (tests/support has a header of the same name).
#include "../../widgets/sharedboxes.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include <QLabel>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {
// Picks the box under test by class name: "ModifyTimeWidget" and "ChooseCaliNumWidget" give those
// subclasses, and any other name, "ChooseBox" included, gives a plain ChooseBox. Both subclasses
// are returned through a ChooseBox pointer, so they derive from it, and the tests can reach
// yesButton, noButton and exec() the same way for all three.
std::unique_ptr<ChooseBox> makeChooser(const QString& kind)
{
    if (kind == QLatin1String("ModifyTimeWidget"))
        return std::make_unique<ModifyTimeWidget>();
    if (kind == QLatin1String("ChooseCaliNumWidget"))
        return std::make_unique<ChooseCaliNumWidget>();
    return std::make_unique<ChooseBox>();
}
}

// QtTest runs these slots in the order they are declared, and each slot with a _data partner runs
// once per row of its table.
class TestBoxes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void hookAnswers_data();
    void hookAnswers();
    void clickedAnswers_data();
    void clickedAnswers();
    void warnBoxConfirm();
    void geometry_data();
    void geometry();
    void recentredOnShow();
    void onTopOfWhatIsOpen_data();
    void onTopOfWhatIsOpen();
    void blocksTouchesUnderIt();
    void wakesScreen_data();
    void wakesScreen();
    void setTextDoesNotShow();
    void dialogContents();
    void paintsWithoutPictures();
    void longMessageFits_data();
    void longMessageFits();
    void calibrationQuestionLeftOfCombo_data();
    void calibrationQuestionLeftOfCombo();
    void sharedBoxesHaveOneOwner_data();
    void sharedBoxesHaveOneOwner();
};

// The messages are filled and the language set before any slot runs, because most slots compare
// text against Msg(n).
void TestBoxes::initTestCase()
{
    FillMessageTable();
    gLan = LanEnglish;
}

// Eight rows: each of the four box kinds, once answering 1 and once 0.
void TestBoxes::hookAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("answer");
    for (const char* kind : {"WarnBox", "ChooseBox", "ModifyTimeWidget", "ChooseCaliNumWidget"}) {
        QTest::addRow("%s yes", kind) << QString::fromLatin1(kind) << 1;
        QTest::addRow("%s no", kind) << QString::fromLatin1(kind) << 0;
    }
}

void TestBoxes::hookAnswers()
{
    QFETCH(QString, kind);
    QFETCH(int, answer);
    TestEnv env;
    KitScreen screen(1280, 800);
    // With an answer queued, exec() is expected to return it through the modal hook and record
    // exactly one request with the box's kind, message id and text, so no real dialog loop runs.
    env.modalAnswers = {answer};
    int result;
    if (kind == QLatin1String("WarnBox")) {
        WarnBox box;
        box.setText(Msg(39), 39);
        result = box.exec();
    } else {
        auto box = makeChooser(kind);
        box->setText(Msg(354), 354);
        result = box->exec();
    }
    QCOMPARE(result, answer);
    QCOMPARE(env.modalRequests.size(), size_t(1));
    QCOMPARE(env.modalRequests[0].kind, kind);
    // The WarnBox was given message 39 and the choosers 354, so the recorded id and text are
    // checked against the one each was given.
    const int id = kind == QLatin1String("WarnBox") ? 39 : 354;
    QCOMPARE(env.modalRequests[0].messageId, id);
    QCOMPARE(env.modalRequests[0].text, Msg(id));
}

// Six rows over the three yes/no boxes; WarnBox is left out here because warnBoxConfirm covers its
// single OK button.
void TestBoxes::clickedAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("result");
    for (const char* kind : {"ChooseBox", "ModifyTimeWidget", "ChooseCaliNumWidget"}) {
        QTest::addRow("%s yes", kind) << QString::fromLatin1(kind) << true << 1;
        QTest::addRow("%s no", kind) << QString::fromLatin1(kind) << false << 0;
    }
}

void TestBoxes::clickedAnswers()
{
    QFETCH(bool, yes);
    TestEnv env;
    modal::setHook({});   // the real dialog loop, ended by a click
    KitScreen screen(1280, 800);
    // The kind column is read in place through FETCHED rather than with QFETCH.
    auto box = makeChooser(FETCHED(QString, kind));
    ColorButton* button = yes ? box->yesButton : box->noButton;
    // A zero-delay timer fires only once exec() has started its own event loop, so the click lands
    // on a box that is already modal. The expected result is 1 for yes and 0 for no, and the box
    // must be hidden afterwards.
    QTimer::singleShot(0, button, &QPushButton::click);
    QCOMPARE(box->exec(), FETCHED(int, result));
    QVERIFY(!box->isVisible());
}

void TestBoxes::warnBoxConfirm()
{
    TestEnv env;
    modal::setHook({});
    KitScreen screen(1280, 800);
    WarnBox box;
    box.setText(QStringLiteral("Check the camera"));
    QTimer::singleShot(0, box.okButton, &QPushButton::click);
    // Clicking OK ends the real loop with 1.
    QCOMPARE(box.exec(), 1);
}

// The box is centred on the screen. At 1280x800 a 750x370 box sits at ((1280-750)/2, (800-370)/2)
// = (265, 215), and at 1025x600 it sits at (137, 115), still in the large layout. At 1024 wide the
// small 420x180 box sits at (302, 210). Button, date-time and combo positions are relative to the
// box, so they are the same for both large rows.
void TestBoxes::geometry_data()
{
    QTest::addColumn<int>("screenW");
    QTest::addColumn<int>("screenH");
    QTest::addColumn<QRect>("box");
    QTest::addColumn<QRect>("ok");
    QTest::addColumn<QRect>("yes");
    QTest::addColumn<QRect>("no");
    QTest::addColumn<QPoint>("dateTime");
    QTest::addColumn<QRect>("combo");
    QTest::newRow("1280x800") << 1280 << 800 << QRect(265, 215, 750, 370) << QRect(265, 220, 220, 100)
                              << QRect(100, 220, 220, 100) << QRect(430, 220, 220, 100) << QPoint(0, 50)
                              << QRect(475, 62, 200, 50);
    QTest::newRow("1025 wide") << 1025 << 600 << QRect(137, 115, 750, 370) << QRect(265, 220, 220, 100)
                               << QRect(100, 220, 220, 100) << QRect(430, 220, 220, 100) << QPoint(0, 50)
                               << QRect(475, 62, 200, 50);
    QTest::newRow("1024 wide") << 1024 << 600 << QRect(302, 210, 420, 180) << QRect(140, 105, 140, 60)
                               << QRect(30, 105, 140, 60) << QRect(240, 105, 140, 60) << QPoint(0, 0)
                               << QRect(310, 15, 100, 40);
}

void TestBoxes::geometry()
{
    TestEnv env;
    KitScreen screen(FETCHED(int, screenW), FETCHED(int, screenH));
    const QRect boxRect = FETCHED(QRect, box);
    WarnBox warn;
    QCOMPARE(warn.geometry(), boxRect);
    QCOMPARE(warn.okButton->geometry(), FETCHED(QRect, ok));
    // Apart from the window type, the only flag allowed is CustomizeWindowHint.
    QCOMPARE(warn.windowFlags() & ~Qt::WindowType_Mask, Qt::CustomizeWindowHint);
    ChooseBox choose;
    QCOMPARE(choose.geometry(), boxRect);
    QCOMPARE(choose.yesButton->geometry(), FETCHED(QRect, yes));
    QCOMPARE(choose.noButton->geometry(), FETCHED(QRect, no));
    // A ChooseBox is expected to be hidden once it is made.
    QVERIFY(choose.isHidden());
    ModifyTimeWidget time;
    QCOMPARE(time.geometry(), boxRect);
    QCOMPARE(time.dateTimeEdit->pos(), FETCHED(QPoint, dateTime));
    ChooseCaliNumWidget cali;
    QCOMPARE(cali.pointsCombo->geometry(), FETCHED(QRect, combo));
}

// Each box is given a child's position and parent, yet showing it must put it back in the screen's
// centre, (265, 215) at 1280x800, whatever move() set.
void TestBoxes::recentredOnShow()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    auto* warn = new WarnBox;
    auto* choose = new ChooseBox;
    for (QDialog* box : {static_cast<QDialog*>(warn), static_cast<QDialog*>(choose)}) {
        box->setParent(&window);   // as the main window takes the shared boxes
        box->move(3, 4);
        box->setVisible(true);
        QCOMPARE(box->geometry(), QRect(265, 215, 750, 370));
        // A window again, on top of the window's pages (a child would be
        // drawn under a page raised after it).
        QVERIFY(box->isWindow());
        box->setVisible(false);
    }
}

// Eight rows: two kinds, two screen sizes, and for each either a page raised inside the window or
// a separate window shown after it.
void TestBoxes::onTopOfWhatIsOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("laterWindow");
    QTest::addColumn<QSize>("screen");
    for (const char* kind : {"WarnBox", "ChooseBox"})
        for (QSize size : {QSize(1280, 800), QSize(1024, 600)}) {
            QTest::addRow("%s over a raised page %dx%d", kind, size.width(), size.height())
                << QString::fromLatin1(kind) << false << size;
            QTest::addRow("%s over a later window %dx%d", kind, size.width(), size.height())
                << QString::fromLatin1(kind) << true << size;
        }
}

// The settings dialog is a page raised over the main window, the statistics
// page a window of its own shown after it: a box the main window owns must
// be what a finger meets at each of its buttons, and modal.
void TestBoxes::onTopOfWhatIsOpen()
{
    QFETCH(QString, kind);
    QFETCH(bool, laterWindow);
    QFETCH(QSize, screen);
    TestEnv env;
    KitScreen kit(screen.width(), screen.height());
    QWidget window;
    window.setGeometry(QRect(QPoint(0, 0), screen));
    window.show();
    auto* page = new QWidget(&window);
    page->setGeometry(window.rect());
    page->show();
    // WarnBox and ChooseBox are both held as KitBox, so KitBox is a base class of both.
    std::unique_ptr<KitBox> box;
    if (kind == QLatin1String("WarnBox"))
        box = std::make_unique<WarnBox>();
    else
        box = std::make_unique<ChooseBox>();
    // The box is parented before the page is raised, so a box that stayed a child would end up
    // under the page.
    box->setParent(&window);   // as the main window takes the shared boxes
    page->raise();
    std::unique_ptr<QWidget> later;
    if (laterWindow) {
        later = std::make_unique<QWidget>();
        later->setGeometry(QRect(QPoint(0, 0), screen));
        later->show();
        later->raise();
    }
    // The reason starts non-empty, so the check below fails if the hook never runs.
    QString reason = QStringLiteral("the hook was not asked");
    bool modalInFront = false;
    // The hook runs while exec() is in progress. UntouchableReason gives an empty string when
    // nothing covers the box's buttons, and the active modal widget must be this box at that
    // moment. Returning 1 ends exec() with 1.
    modal::setHook([&](const ModalRequest& r) {
        reason = r.box ? UntouchableReason(r.box, r.text) : QStringLiteral("the request names no box");
        modalInFront = QApplication::activeModalWidget() == box.get();
        return 1;
    });
    box->setText(Msg(39), 39);
    QCOMPARE(box->exec(), 1);
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
    QVERIFY(modalInFront);
    QVERIFY(!box->isVisible());
    QVERIFY(box->isWindow());
}

// While a box runs, a touch on the page under it does nothing.
void TestBoxes::blocksTouchesUnderIt()
{
    TestEnv env;
    modal::setHook({});   // the real dialog loop
    KitScreen kit(1280, 800);
    QWidget window;
    window.setGeometry(0, 0, 1280, 800);
    window.show();
    // The page button covers the whole window, so a touch at (20, 20) would hit it if the box did
    // not block input.
    auto* pageButton = new QPushButton(QStringLiteral("page"), &window);
    pageButton->setGeometry(window.rect());
    pageButton->show();
    auto* box = new ChooseBox;
    box->setParent(&window);
    int pageTouched = 0;
    connect(pageButton, &QPushButton::clicked, [&] { ++pageTouched; });
    // The second timer is started inside the first, so the touch always comes before the No click
    // that ends the loop with 0.
    QTimer::singleShot(50, pageButton, [&] {
        // Through the window system's input, as a touch arrives.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        QTimer::singleShot(50, box->noButton, &QPushButton::click);
    });
    QCOMPARE(box->exec(), 0);
    QCOMPARE(pageTouched, 0);
    // The box is deleted here, before the window it was parented to is destroyed.
    delete box;
}

void TestBoxes::wakesScreen_data()
{
    // Only a WarnBox on a dark screen is expected to wake it. It then restarts the screen-off
    // timer in milliseconds (30 s gives 30000), and with 0 seconds (never off) it does not restart
    // the timer. A ChooseBox is expected to wake nothing.
    QTest::addColumn<bool>("warnBox");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("wakes");
    QTest::addColumn<QList<int>>("restarts");
    QTest::newRow("warn dark 30 s") << true << true << 30 << 1 << QList<int>{30000};
    QTest::newRow("warn dark never off") << true << true << 0 << 1 << QList<int>{};
    QTest::newRow("warn lit") << true << false << 30 << 0 << QList<int>{};
    QTest::newRow("choose dark") << false << true << 30 << 0 << QList<int>{};
    QTest::newRow("choose lit") << false << false << 0 << 0 << QList<int>{};
}

void TestBoxes::wakesScreen()
{
    TestEnv env;
    // TestKeypadHost registers itself as the keypad host in its constructor, so it must exist
    // before the box is shown.
    TestKeypadHost host;
    KitScreen screen(1280, 800);
    host.dark = FETCHED(bool, dark);
    host.seconds = FETCHED(int, seconds);
    std::unique_ptr<QDialog> box;
    if (FETCHED(bool, warnBox))
        box = std::make_unique<WarnBox>();
    else
        box = std::make_unique<ChooseBox>();
    // Showing the box is enough; exec() is never called.
    box->setVisible(true);
    QCOMPARE(host.wakes, FETCHED(int, wakes));
    QCOMPARE(host.timerRestarts, FETCHED(QList<int>, restarts));
}

void TestBoxes::setTextDoesNotShow()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    WarnBox warn;
    warn.setText(QStringLiteral("a"));
    QVERIFY(!warn.isVisible());
    QCOMPARE(warn.message, QStringLiteral("a"));
    ChooseBox choose;
    choose.setText(QStringLiteral("b"));
    QVERIFY(!choose.isVisible());
    QCOMPARE(choose.message, QStringLiteral("b"));

    // On a box already shown the new text waits for the next repaint.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    warn.setVisible(true);
    QVERIFY(QTest::qWaitForWindowExposed(&warn));
    // Pending paints from the first showing are drained before the filter goes in, so only paints
    // that follow setText are counted.
    QCoreApplication::processEvents();
    warn.installEventFilter(&counter);
    warn.setText(QStringLiteral("c"));
    QCoreApplication::processEvents();
    // setText alone queues no paint, yet the stored message is already the new one.
    QCOMPARE(counter.paints, 0);
    QCOMPARE(warn.message, QStringLiteral("c"));
    warn.update();
    // QTRY_VERIFY keeps processing events until the paint queued by update() arrives or its
    // timeout runs out.
    QTRY_VERIFY(counter.paints > 0);
}

void TestBoxes::dialogContents()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    ChooseBox choose;
    QCOMPARE(choose.yesButton->text(), Msg(122));
    QCOMPARE(choose.noButton->text(), Msg(123));
    ModifyTimeWidget time;
    QCOMPARE(time.yesButton->text(), Msg(121));
    QCOMPARE(time.noButton->text(), Msg(124));
    // The date-time editor in ModifyTimeWidget is expected to show an empty caption.
    QVERIFY(time.dateTimeEdit->captionLabel->text().isEmpty());
    ChooseCaliNumWidget cali;
    QCOMPARE(cali.yesButton->text(), Msg(122));
    QCOMPARE(cali.pointsCombo->count(), 3);
    // The point counts carry a space on each side.
    QCOMPARE(cali.pointsCombo->itemText(0), QStringLiteral(" 4 "));
    QCOMPARE(cali.pointsCombo->itemText(1), QStringLiteral(" 9 "));
    QCOMPARE(cali.pointsCombo->itemText(2), QStringLiteral(" 25 "));
    QCOMPARE(cali.pointsCombo->font().pixelSize(), 33);
    QVERIFY(cali.pointsCombo->styleSheet().contains(QStringLiteral("height:50px")));
    WarnBox warn;
    QCOMPARE(warn.okButton->text(), Msg(121));
}

void TestBoxes::paintsWithoutPictures()
{
    TestEnv env;
    KitScreen screen(1024, 600);
    WarnBox warn;
    warn.setText(QStringLiteral("line one\r\nline two"));
    const QImage img = warn.grab().toImage();
    // At 1024x600 the grab is the small 420x180 box.
    QCOMPARE(img.size(), QSize(420, 180));
    // The white frame.
    QCOMPARE(img.pixelColor(1, 90), QColor(Qt::white));
    // Both "\r\n" and a lone "\r" become "\n": "a\r\nb\rc" gives "a\nb\nc".
    QCOMPARE(DrawableMessage(QStringLiteral("a\r\nb\rc")), QStringLiteral("a\nb\nc"));
}

// Long texts (other languages) are drawn smaller, and wrapped only as a
// last resort, so that they stay inside their rectangle.
void TestBoxes::longMessageFits_data()
{
    QTest::addColumn<int>("screenW");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("px");   // 0: smaller than the base size
    QTest::addColumn<bool>("wrapped");
    QTest::newRow("fits") << 1280 << "OK" << 400 << 40 << false;
    QTest::newRow("shrinks") << 1280 << "Release hand into TS calibration" << 415 << 0 << false;
    QTest::newRow("small shrinks") << 1024 << "Release hand into TS calibration" << 250 << 0 << false;
    // The spaces at indices 20 and 40 make three words of 20, 19 and 19 letters, none of which
    // fits 250 px at a readable size. This row expects 12 px and wrapping.
    QTest::newRow("wraps") << 1024 << QString(60, QLatin1Char('W')).replace(20, 1, " ").replace(40, 1, " ") << 250
                           << 12 << true;
}

void TestBoxes::longMessageFits()
{
    TestEnv env;
    KitScreen screen(FETCHED(int, screenW), 600);
    const QFont base = MicroHei(IsLargeLayout() ? 40 : 20);
    const QRect rect(50, 0, FETCHED(int, width), 90);
    const QString text = FETCHED(QString, text);
    int align = Qt::AlignLeft | Qt::AlignVCenter;
    // FitMessageFont may add Qt::TextWordWrap to align through the pointer, and the test reads
    // that flag back.
    const QFont f = FitMessageFont(base, text, rect, &align);
    const int px = FETCHED(int, px);
    if (px)
        QCOMPARE(f.pixelSize(), px);
    else
        QVERIFY(f.pixelSize() < base.pixelSize());
    QCOMPARE(bool(align & Qt::TextWordWrap), FETCHED(bool, wrapped));
    // When the text is not wrapped, it must fit the rectangle's width in the chosen font.
    if (!(align & Qt::TextWordWrap))
        QVERIFY(QFontMetrics(f).boundingRect(rect, align, text).width() <= rect.width());
}

void TestBoxes::calibrationQuestionLeftOfCombo_data()
{
    QTest::addColumn<int>("screenW");
    QTest::addColumn<int>("lan");
    for (int w : {1280, 1024})
        for (int lan : {0, 1, 2})
            QTest::addRow("%d lan %d", w, lan) << w << lan;
}

void TestBoxes::calibrationQuestionLeftOfCombo()
{
    TestEnv env;
    KitScreen screen(FETCHED(int, screenW), 600);
    // A second guard, so the language set below is restored when the test ends.
    GlobalsGuard globals;
    gLan = FETCHED(int, lan);
    ChooseCaliNumWidget cali;
    cali.setText(Msg(370), 370);
    // The combo is hidden so that its own pixels are left out of the grab.
    cali.pointsCombo->hide();
    const QImage img = cali.grab().toImage();
    int reddest = -1;
    // Scans the upper half, 5 px in from the edges, for strongly red pixels (red above 150, green
    // and blue below 80), which the test takes to be the question, and keeps the rightmost x
    // found.
    for (int y = 5; y < img.height() / 2; ++y)
        for (int x = 5; x < img.width() - 5; ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 80 && c.blue() < 80)
                reddest = qMax(reddest, x);
        }
    QVERIFY(reddest > 50);   // the question is drawn
    QVERIFY2(reddest < cali.pointsCombo->x(), qPrintable(QString::number(reddest)));
}

// The shared boxes are made on first use; the window that adopts them
// deletes them, and one no window adopted goes at the application's end.
// Either way exactly once, and the global never points at a deleted box.
void TestBoxes::sharedBoxesHaveOneOwner_data()
{
    QTest::addColumn<bool>("adopted");
    QTest::addColumn<bool>("windowGoesFirst");
    QTest::addColumn<bool>("globalRepointed");   // as a test's guard does
    QTest::newRow("adopted, window deleted") << true << true << false;
    QTest::newRow("adopted, window outlives the end") << true << false << false;
    QTest::newRow("never adopted") << false << false << false;
    QTest::newRow("never adopted, global repointed") << false << false << true;
}

void TestBoxes::sharedBoxesHaveOneOwner()
{
    QFETCH(bool, adopted);
    QFETCH(bool, windowGoesFirst);
    QFETCH(bool, globalRepointed);
    GlobalsGuard globals;
    // The globals are cleared so that the Shared functions make new boxes rather than return ones
    // left from before.
    gpChooseBox = nullptr;
    gpWarnBox = nullptr;
    auto window = std::make_unique<QWidget>();
    // The QPointers become null when a box is deleted, whoever deletes it.
    const QPointer<ChooseBox> choose = &SharedChooseBox();
    const QPointer<WarnBox> warn = &SharedWarnBox();
    QCOMPARE(&SharedChooseBox(), choose.data());   // made once
    if (adopted) {
        choose->setParent(window.get());
        warn->setParent(window.get());
    }
    if (globalRepointed) {
        gpChooseBox = nullptr;
        gpWarnBox = nullptr;
    }
    // Deleting the window deletes the adopted boxes, and both globals must already be null by
    // then.
    if (windowGoesFirst) {
        window.reset();
        QVERIFY(!choose && !warn);
        QVERIFY(!gpChooseBox);
        QVERIFY(!gpWarnBox);
    }
    // Afterwards a box survives only if it was adopted and its window still exists. Each global
    // must equal its tracker: null when the box is gone, the box when it is alive.
    DeleteUnadoptedSharedBoxes();   // what the application's end runs
    QCOMPARE(bool(choose), adopted && !windowGoesFirst);
    QCOMPARE(bool(warn), adopted && !windowGoesFirst);
    QCOMPARE(gpChooseBox, choose.data());
    QCOMPARE(gpWarnBox, warn.data());
    // Destroying the window now deletes the surviving adopted boxes and clears the globals.
    window.reset();
    QVERIFY(!gpChooseBox);
    QVERIFY(!gpWarnBox);
}

// QTEST_MAIN makes the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestBoxes)
#include "tst_boxes.moc"
