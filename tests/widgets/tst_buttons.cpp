// ColorButton, CheckBox and ComboBox.
#include "checkbox.h"
#include "checkboxtarget.h"
#include "colorbutton.h"
#include "combobox.h"
#include "globalsguard.h"
#include "kitfixture.h"
#include "pixmaps.h"
#include "testenv.h"

#include <QAbstractItemView>
#include <QListView>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

// Each private slot is one Qt Test function, run in declaration order; a slot ending in _data
// supplies the rows for the slot of the same name. initTestCase runs once before the first
// function, and cleanup runs after every function.
class TestButtons : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void labelFont_data();
    void labelFont();
    void skins();
    void pictureButton();
    void nullSkinsAreHarmless();
    void repeat();
    void checkBoxValue();
    void checkBoxLook_data();
    void checkBoxLook();
    void mediumCheckBoxFitsItsText();
    void checkBoxIsAFingersTarget_data();
    void checkBoxIsAFingersTarget();
    void comboPressEmitsClicked();
    void comboItemHeight();
    void pixmapsLoad();
    void generatedPicturesLoad();

private:
    // As a member it outlives every test function, so cleanup itself puts back the button skins
    // and the language between functions.
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestButtons::initTestCase()
{
    FillMessageTable();
}

void TestButtons::cleanup()
{
    // The reference lets the null reach the global array itself, so the next test starts with no
    // skin and sees only the pictures it sets.
    for (QPixmap*& p : gpPixmapButton) {
        delete p;
        p = nullptr;
    }
    // labelFont sets gLan from its row, so the language goes back to English before the next
    // function.
    gLan = LanEnglish;
}

void TestButtons::labelFont_data()
{
    QTest::addColumn<int>("screenW");
    QTest::addColumn<int>("sizeClass");
    QTest::addColumn<int>("lan");
    QTest::addColumn<int>("px");
    // Columns: screen width, size class (3 normal, 4 big, as the row names say), language index (0
    // zh_CN, 1 en, 2 zh_TW), expected pixel size. For example, the large normal class gives 27 px
    // in zh_CN but 22 px in English.
    QTest::newRow("large normal zh_CN") << 1280 << 3 << 0 << 27;
    QTest::newRow("large normal en") << 1280 << 3 << 1 << 22;
    QTest::newRow("large normal zh_TW") << 1280 << 3 << 2 << 22;
    QTest::newRow("large big zh_CN") << 1280 << 4 << 0 << 33;
    QTest::newRow("large big en") << 1280 << 4 << 1 << 30;
    QTest::newRow("small big zh_CN") << 1024 << 4 << 0 << 16;
    QTest::newRow("small big en") << 1024 << 4 << 1 << 13;
    QTest::newRow("small normal zh_TW") << 1024 << 3 << 2 << 13;
}

void TestButtons::labelFont()
{
    TestEnv env;
    // The height is 600 in every row; only the width, 1280 or 1024, tells the large screen from
    // the small one.
    KitScreen screen(FETCHED(int, screenW), 600);
    gLan = FETCHED(int, lan);
    // labelFont is static: the font comes from the screen and language set just above, with no
    // button built.
    const QFont f = ColorButton::labelFont(FETCHED(int, sizeClass));
    QCOMPARE(f.pixelSize(), FETCHED(int, px));
    QCOMPARE(f.family(), QStringLiteral("wqy-microhei"));
}

namespace {
QPixmap solid(const QColor& c)
{
    // A 20x10 picture, far smaller than the buttons it is used on, so the checks below show
    // whether it is stretched.
    QPixmap p(20, 10);
    p.fill(c);
    return p;
}
}

void TestButtons::skins()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    // Slot 0 is the released skin and slot 1 the pressed one, as the checks below bear out.
    gpPixmapButton[0] = new QPixmap(solid(Qt::blue));
    gpPixmapButton[1] = new QPixmap(solid(Qt::darkGreen));
    // No text, so only the skin is painted at the sampled points.
    ColorButton b(QString(), nullptr, ColorButtonSizeNormal);
    b.resize(100, 50);
    QImage released = b.grab().toImage();
    // The 20x10 skin is sampled at the centre and near the corner of a 100x50 button; blue at both
    // shows it covers the whole button.
    QCOMPARE(released.pixelColor(50, 25), QColor(Qt::blue));
    QCOMPARE(released.pixelColor(2, 2), QColor(Qt::blue));
    // setDown swaps to the pressed skin without a click.
    b.setDown(true);
    QImage pressed = b.grab().toImage();
    QCOMPARE(pressed.pixelColor(50, 25), QColor(Qt::darkGreen));
    // The label is drawn in white over the skin.
    b.setDown(false);
    b.setText(QStringLiteral("MMMM"));
    QImage labelled = b.grab().toImage();
    bool white = false;
    // A scan along the middle row; one white pixel is enough to show the label is painted.
    for (int x = 0; x < 100 && !white; ++x)
        white = labelled.pixelColor(x, 25) == QColor(Qt::white);
    QVERIFY(white);
}

void TestButtons::pictureButton()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    gpPixmapButton[1] = new QPixmap(solid(Qt::darkGreen));
    // Built from a picture: no text, the normal size class, and pictureOnly set.
    ColorButton b(solid(Qt::red), nullptr);
    QVERIFY(b.pictureOnly);
    QVERIFY(b.text().isEmpty());
    QCOMPARE(b.sizeClass, int(ColorButtonSizeNormal));
    b.resize(40, 40);
    // Pressed with the dark green skin present, yet the centre is red: the picture shows over the
    // pressed state.
    b.setDown(true);
    QCOMPARE(b.grab().toImage().pixelColor(20, 20), QColor(Qt::red));
}

void TestButtons::nullSkinsAreHarmless()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    // cleanup left both skin slots null, so this paints with no skin at all.
    ColorButton b(QStringLiteral("OK"), nullptr, ColorButtonSizeLarge);
    b.resize(100, 50);
    QVERIFY(!b.grab().isNull());
    // The second case: the pointer is set, but the picture it points to is null.
    gpPixmapButton[0] = new QPixmap;   // a picture that failed to load
    QVERIFY(!b.grab().isNull());
}

void TestButtons::repeat()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    ColorButton b(QStringLiteral("+ 1"), nullptr);
    QVERIFY(!b.autoRepeat());
    // SetRepeat turns on auto repeat with a 300 ms delay and then a 50 ms interval, the values
    // EditBox's step buttons are also checked for.
    b.SetRepeat();
    QVERIFY(b.autoRepeat());
    QCOMPARE(b.autoRepeatDelay(), 300);
    QCOMPARE(b.autoRepeatInterval(), 50);
}

void TestButtons::checkBoxValue()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    CheckBox box(nullptr, QStringLiteral("Beep"));
    QSignalSpy state(&box, &QCheckBox::stateChanged);
    // Any nonzero value is stored as 1, so value() never returns anything but 0 or 1 here.
    box.setValue(5);
    QCOMPARE(box.value(), 1);
    QVERIFY(box.isChecked());
    box.setValue(0);
    QCOMPARE(box.value(), 0);
    // One stateChanged per change: 2 is Qt::Checked and 0 is Qt::Unchecked.
    QCOMPARE(state.count(), 2);
    QCOMPARE(state.at(0).at(0).toInt(), 2);
    QCOMPARE(state.at(1).at(0).toInt(), 0);
}

void TestButtons::checkBoxLook_data()
{
    QTest::addColumn<int>("screenW");
    QTest::addColumn<int>("fontPx");
    QTest::addColumn<int>("indicator");
    QTest::addColumn<int>("size");   // KitRowSize; Layout is what every caller without one gets
    // Layout follows the screen (1280 gives a 28 px font and a 32 px indicator, 1024 gives 14 and
    // 24); Medium is 20 and 28 on both screens; Small and Large give their own look whatever the
    // screen.
    QTest::newRow("large") << 1280 << 28 << 32 << int(KitRowSize::Layout);
    QTest::newRow("small") << 1024 << 14 << 24 << int(KitRowSize::Layout);
    QTest::newRow("medium on a large screen") << 1280 << 20 << 28 << int(KitRowSize::Medium);
    QTest::newRow("medium on a small screen") << 1024 << 20 << 28 << int(KitRowSize::Medium);
    QTest::newRow("small asked for on a large screen") << 1280 << 14 << 24 << int(KitRowSize::Small);
    QTest::newRow("large asked for on a small screen") << 1024 << 28 << 32 << int(KitRowSize::Large);
}

void TestButtons::checkBoxLook()
{
    TestEnv env;
    KitScreen screen(FETCHED(int, screenW), 600);
    const auto size = KitRowSize(FETCHED(int, size));
    std::unique_ptr<CheckBox> made;
    // The Layout rows use the two-argument constructor, so the default that callers without a size
    // get is what gets checked.
    if (size == KitRowSize::Layout)
        made = std::make_unique<CheckBox>(nullptr, QStringLiteral("Beep"));
    else
        made = std::make_unique<CheckBox>(nullptr, QStringLiteral("Beep"), size);
    CheckBox& box = *made;
    QCOMPARE(box.font().pixelSize(), FETCHED(int, fontPx));
    QCOMPARE(box.palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::yellow));
    const int side = FETCHED(int, indicator);
    // %1 appears twice, so the style sheet must make the indicator's width and height both equal
    // to side.
    QVERIFY(box.styleSheet().contains(QStringLiteral("width: %1px; height: %1px;").arg(side)));
    QVERIFY(box.styleSheet().contains(QStringLiteral("url(images/check.png)")));
    QCOMPARE(box.indicatorSide, side);
}

// The medium box is a finger's square high and shows its caption
// whole: the size it asks for holds the indicator and the text.
void TestButtons::mediumCheckBoxFitsItsText()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    const QString text = QStringLiteral("Clamp pulse when NG in mold, don't alarm");
    CheckBox medium(nullptr, text, KitRowSize::Medium);
    CheckBox small(nullptr, text, KitRowSize::Small);
    CheckBox large(nullptr, text);
    medium.show();
    const QSize hint = medium.sizeHint();
    const QFontMetrics fm(medium.font());
    // A lower bound only: the indicator plus the text's advance, with no spacing counted between
    // them.
    QVERIFY2(hint.width() >= medium.indicatorSide + fm.horizontalAdvance(text),
             qPrintable(QString("%1 < %2").arg(hint.width()).arg(medium.indicatorSide + fm.horizontalAdvance(text))));
    QVERIFY(hint.height() >= fm.height());
    QVERIFY(hint.height() >= medium.indicatorSide);
    // The finger's square, no taller: the medium rows fit it.
    QCOMPARE(hint.height(), 40);
    // The same caption at three sizes: the widths rise from small through medium to large.
    QVERIFY(small.sizeHint().width() < hint.width());
    QVERIFY(hint.width() < large.sizeHint().width());
}

void TestButtons::checkBoxIsAFingersTarget_data()
{
    QTest::addColumn<int>("screenW");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("text");
    // 2 screens x 4 sizes x 2 captions give 16 rows.
    for (int w : {1024, 1280})
        for (int size : {int(KitRowSize::Layout), int(KitRowSize::Small), int(KitRowSize::Medium), int(KitRowSize::Large)}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 size %2 one line").arg(w).arg(size)))
                << w << size << QStringLiteral("Use Log");
            // With no caption the box is only its indicator, and it must still make the whole
            // target.
            QTest::newRow(qPrintable(QStringLiteral("%1 size %2 no caption").arg(w).arg(size))) << w << size << QString();
        }
}

// A gloved finger aimed at the indicator lands up to 20 px beside it: every
// such touch toggles the box, in its own size (what a layout gives it).
void TestButtons::checkBoxIsAFingersTarget()
{
    TestEnv env;
    KitScreen screen(FETCHED(int, screenW), 600);
    QWidget page;
    page.resize(400, 300);
    CheckBox box(&page, FETCHED(QString, text), KitRowSize(FETCHED(int, size)));
    box.move(100, 100);
    // Resized to its own size hint, the size a layout gives it.
    box.resize(box.sizeHint());
    page.show();
    // Waits until the page is exposed, so the clicks below reach a mapped widget.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The minimum size hint is checked too, so a layout cannot squeeze the box below 40 px high.
    QVERIFY(box.sizeHint().height() >= 40);
    QVERIFY(box.minimumSizeHint().height() >= 40);
    // An empty string means the box passes; otherwise the string is the failure message.
    const QString fault = checkboxtarget::Fault(&box);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const QRect square = checkboxtarget::FingerSquare(&box);
    bool ticked = box.isChecked();
    // Each corner of the finger square must toggle the box; ticked tracks the state expected after
    // each click.
    for (const QPoint p : {square.topLeft(), square.topRight(), square.bottomLeft(), square.bottomRight()}) {
        QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, p);
        ticked = !ticked;
        QCOMPARE(box.isChecked(), ticked);
        QCOMPARE(box.value(), ticked ? 1 : 0);
    }
}

void TestButtons::comboPressEmitsClicked()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    QWidget page;
    page.resize(400, 300);
    ComboBox combo(&page);
    combo.addItems({" 4 ", " 9 ", " 25 "});
    combo.setGeometry(10, 10, 200, 50);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // NoFocus: a press does not take the keyboard focus.
    QCOMPARE(combo.focusPolicy(), Qt::NoFocus);
    // The popup's view is the box's own listView.
    QCOMPARE(combo.view(), static_cast<QAbstractItemView*>(combo.listView));
    QSignalSpy clicked(&combo, &ComboBox::clicked);
    // A press alone, with no release, must emit clicked exactly once.
    QTest::mousePress(&combo, Qt::LeftButton, Qt::NoModifier, QPoint(100, 25));
    QCOMPARE(clicked.count(), 1);
    // QTRY_VERIFY polls, because the popup may not be visible at once.
    QTRY_VERIFY(combo.view()->isVisible());
    // The popup is closed before the box and page go out of scope.
    combo.hidePopup();
}

void TestButtons::comboItemHeight()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    ComboBox combo(nullptr);
    combo.setItemHeight(50);
    // setItemHeight writes the whole style sheet, so the full string is compared, not a part of
    // it.
    QCOMPARE(combo.styleSheet(),
             QStringLiteral("QComboBox QAbstractItemView::item{height:50px;}QComboBox::tab-bar{border-width:0px;}"));
}

void TestButtons::pixmapsLoad()
{
    TestEnv env;
    // The list holds 18 file names.
    QCOMPARE(PixmapFileNames().size(), 18);
    // Only two pictures present: the others load as null pictures.
    QDir().mkpath(env.path("images"));
    solid(Qt::blue).save(env.path("images/buttonu.png"));
    solid(Qt::green).save(env.path("images/OUT1.png"));
    // Only buttonu.png and OUT1.png exist, yet every pointer is set; the pictures without a file
    // load as null pixmaps.
    LoadPixmaps();
    QVERIFY(gpPixmapButton[0] && !gpPixmapButton[0]->isNull());
    QVERIFY(gpPixmapOUT[0] && !gpPixmapOUT[0]->isNull());
    QVERIFY(gpPixmapBG && gpPixmapBG->isNull());
    QVERIFY(gpPixmapMove[6] && gpPixmapMove[6]->isNull());
    // Loading again keeps the pointers others hold.
    QPixmap* bg = gpPixmapBG;
    solid(Qt::black).save(env.path("images/background.png"));
    LoadPixmaps();
    QCOMPARE(gpPixmapBG, bg);
    QVERIFY(!gpPixmapBG->isNull());
}

// The pictures drawn by the build's generator are all there and readable.
void TestButtons::generatedPicturesLoad()
{
    // The generator is looked for relative to the test binary; without it the test is skipped, not
    // failed.
    const QString tool = QDir(QCoreApplication::applicationDirPath()).filePath("../tools/images/mm_make_images");
    if (!QFileInfo(tool).isExecutable())
        QSKIP("picture generator not built");
    TestEnv env;
    QProcess gen;
    gen.start(tool, {env.path("images")});
    // waitForFinished returns false if the generator is still running after 30 s.
    QVERIFY(gen.waitForFinished(30000));
    QCOMPARE(gen.exitCode(), 0);
    LoadPixmaps();
    QPixmap* all[] = {gpPixmapBG, gpPixmapTitle, gpPixmapLine, gpPixmapEdit, gpPixmapSlideru, gpPixmapSliderd,
                      gpPixmapSlidert, gpPixmapButton[0], gpPixmapButton[1], gpPixmapOUT[0], gpPixmapOUT[1]};
    for (QPixmap* p : all)
        QVERIFY(p && !p->isNull());
    for (QPixmap* p : gpPixmapMove)
        QVERIFY(p && !p->isNull());
    // These three pictures are read from disk directly, since they are not among the pointers
    // filled by LoadPixmaps.
    for (const char* extra : {"images/left.png", "images/right.png", "images/check.png"})
        QVERIFY2(!QPixmap(env.path(extra)).isNull(), extra);
}

QTEST_MAIN(TestButtons)
#include "tst_buttons.moc"
