// The on-screen keypads, the touch field and the keypad target.
#include "editbox.h"
#include "globalsguard.h"
#include "kitfixture.h"
#include "testenv.h"

#include <QSignalSpy>
#include <QtTest>
#include <climits>

// Each test builds its own environment, screen and widgets, so rows share only the keypads reached
// through gpNumPad and gpNumCharPad; the tests move those keypads between parents, show and hide
// them, and even delete one.
class TestKeypads : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keypadLayout_data();
    void keypadLayout();
    void digitSequences_data();
    void digitSequences();
    void editBoxDigits_data();
    void editBoxDigits();
    void placement_data();
    void placement();
    void firstTouchOnAnInactiveWindow();
    void characterPages_data();
    void characterPages();
    void characterKeysAppend();
    void passwordField();
    void confirmMovesFocusAway();
    void characterConfirmKeepsFocus();
    void returnKeyTogglesKeypad();
    void focusOutHidesBothKeypads();
    void targetIsGuarded();
    void keysNeverTakeFocus();
    void keypadOutlivesItsContainer();
    void keypadsGoBeforeABoxThatHeldThem();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

// A full-screen page holding one field at (100, 100), with the keypads made.
struct FieldPage {
    // The field gets &page as parent in the initializer list; page is declared before field, so it
    // already exists, and env, host and screen, declared earlier still, are in place before either
    // widget. Destruction runs the other way, field first.
    explicit FieldPage(int flags) : field(flags, &page, 1)
    {
        page.resize(1280, 800);
        field.setGeometry(100, 100, 200, 50);
    }
    // Callers QVERIFY the result, because the focus checks that follow only hold once the page
    // really is the active window.
    bool showActive()
    {
        page.show();
        page.activateWindow();
        return QTest::qWaitForWindowActive(&page);
    }
    TestEnv env;
    TestKeypadHost host;
    KitScreen screen{1280, 800};
    QWidget page;
    Edit field;
};

// Runs once, before any test row, so every Msg label or placeholder compared below comes from one
// filled table in one language.
void TestKeypads::initTestCase()
{
    FillMessageTable();
    gLan = LanEnglish;
}

void TestKeypads::keypadLayout_data()
{
    QTest::addColumn<int>("screenW");
    QTest::addColumn<QSize>("numSize");
    QTest::addColumn<QRect>("key8");   // "9", row 2 column 0
    QTest::addColumn<QRect>("confirm");
    QTest::addColumn<QSize>("charSize");
    QTest::addColumn<QRect>("char12");   // row 1, column 1
    QTest::addColumn<QRect>("char21");   // row 2, column 0
    QTest::addColumn<QRect>("char30");   // row 3, column 0
    QTest::addColumn<QPoint>("symbol");
    QTest::addColumn<QPoint>("caps");
    QTest::addColumn<QPoint>("backspace");
    QTest::addColumn<QPoint>("charConfirm");
    QTest::newRow("large") << 1280 << QSize(427, 230) << QRect(5, 155, 100, 70) << QRect(320, 155, 100, 70)
                           << QSize(785, 295) << QRect(112, 80, 65, 65) << QRect(62, 150, 65, 65)
                           << QRect(106, 220, 65, 65) << QPoint(695, 150) << QPoint(10, 220)
                           << QPoint(605, 220) << QPoint(695, 220);
    QTest::newRow("small") << 1024 << QSize(345, 155) << QRect(5, 107, 80, 45) << QRect(263, 107, 80, 45)
                           << QSize(450, 165) << QRect(64, 46, 37, 37) << QRect(34, 86, 37, 37)
                           << QRect(60, 126, 37, 37) << QPoint(394, 86) << QPoint(6, 126)
                           << QPoint(338, 126) << QPoint(394, 126);
}

void TestKeypads::keypadLayout()
{
    QFETCH(int, screenW);
    // Only the width differs between rows, with the height fixed at 600: 1280 gives the large
    // keypads and 1024 the small ones. The sizes are read before any field is touched.
    TestEnv env;
    KitScreen screen(screenW, 600);
    QCOMPARE(gpNumPad->size(), FETCHED(QSize, numSize));
    // digitKeys follows key order, not digit value: index 8 carries "9" and index 9 carries "0".
    QCOMPARE(gpNumPad->digitKeys[8]->geometry(), FETCHED(QRect, key8));
    QCOMPARE(gpNumPad->digitKeys[8]->text(), QStringLiteral("9"));
    QCOMPARE(gpNumPad->digitKeys[9]->text(), QStringLiteral("0"));
    QCOMPARE(gpNumPad->confirmKey->geometry(), FETCHED(QRect, confirm));
    QCOMPARE(gpNumCharPad->size(), FETCHED(QSize, charSize));
    QCOMPARE(gpNumCharPad->charKeys[12]->geometry(), FETCHED(QRect, char12));
    QCOMPARE(gpNumCharPad->charKeys[21]->geometry(), FETCHED(QRect, char21));
    QCOMPARE(gpNumCharPad->charKeys[30]->geometry(), FETCHED(QRect, char30));
    QCOMPARE(gpNumCharPad->symbolKey->pos(), FETCHED(QPoint, symbol));
    QCOMPARE(gpNumCharPad->capsKey->pos(), FETCHED(QPoint, caps));
    QCOMPARE(gpNumCharPad->backspaceKey->pos(), FETCHED(QPoint, backspace));
    QCOMPARE(gpNumCharPad->confirmKey->pos(), FETCHED(QPoint, charConfirm));
    // Both keypads start hidden; a touch on a field is what shows one.
    QVERIFY(gpNumPad->isHidden());
    QVERIFY(gpNumCharPad->isHidden());
}

// Keys: digits, B backspace, T a new touch on the field.
void TestKeypads::digitSequences_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<bool>("firstKey");
    QTest::newRow("first key replaces") << "123"
                                        << "123" << 3 << false;
    // After "12", T touches the field again, which empties it, so only "3" is left.
    QTest::newRow("second touch empties") << "12T3"
                                          << "3" << 1 << false;
    // Backspace drops the last digit, and the cursor is expected at 1, not at the end of "12".
    QTest::newRow("backspace") << "123B"
                               << "12" << 1 << false;
    // Emptying the field by backspace puts the pad back into its first-key state, hence firstKey
    // true.
    QTest::newRow("backspace to empty") << "12BB"
                                        << "" << 0 << true;
    QTest::newRow("backspace on empty") << "B"
                                        << "" << 0 << true;
    // 1, backspace to empty, then 2 gives "2". firstKey turns false again because a digit was
    // typed.
    QTest::newRow("empty restarts first key") << "1B2"
                                              << "2" << 1 << false;
    QTest::newRow("zeros") << "007"
                           << "007" << 3 << false;
}

void TestKeypads::digitSequences()
{
    QFETCH(QString, keys);
    TestEnv env;
    TestKeypadHost host;
    KitScreen screen(1280, 800);
    QWidget page;
    page.resize(1280, 800);
    Edit field(5, &page, 1);
    field.setGeometry(100, 100, 200, 50);
    // The preset "77" shows that the opening touch clears a number field.
    field.setText(QStringLiteral("77"));
    touchField(&field);
    QVERIFY(field.text().isEmpty());
    for (QChar k : keys) {
        if (k == QLatin1Char('B'))
            gpNumPad->backspaceKey->click();
        else if (k == QLatin1Char('T'))
            touchField(&field);
        else
            pressDigit(k.digitValue());
    }
    QCOMPARE(field.text(), FETCHED(QString, text));
    QCOMPARE(field.cursorPosition(), FETCHED(int, cursor));
    QCOMPARE(gpNumPad->firstKey, FETCHED(bool, firstKey));
}

void TestKeypads::editBoxDigits_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("shown");   // after each key
    QTest::addColumn<int>("value");
    // Each digit is appended to the value shown so far and then clamped: 5, then 50, then 500
    // falls to the max 100.
    QTest::newRow("limited to max") << 0 << 100 << "500" << QStringList{"5", "50", "100"} << 100;
    QTest::newRow("backspace drops a digit of the value")
        << 0 << 1000 << "50B3" << QStringList{"5", "50", "5", "53"} << 53;
    // 7 is below min and shows 10. The 3 appends to that shown value, and 103 clamps to 100.
    // Backspace then gives 10.
    QTest::newRow("backspace to below min") << 10 << 100 << "73B" << QStringList{"10", "100", "10"} << 10;
    // 3 shows 20. Backspace would leave 2, below 20, so the box starts anew at 20. Then 4, below
    // min, again shows 20.
    QTest::newRow("minimum 20: backspace below it starts anew")
        << 20 << 500 << "3B4" << QStringList{"20", "20", "20"} << 20;
    // 2 shows 10, 5 makes 105, and B gives 10. The second B would leave 1, below min, so the box
    // starts anew. Then 2 shows 10 and 5 makes 105 again.
    QTest::newRow("minimum 10: second backspace starts anew")
        << 10 << 1000 << "25BB25" << QStringList{"10", "105", "10", "10", "10", "105"} << 105;
    // Backspace on 5 empties the entry and shows the min 1. The 3 that follows replaces it rather
    // than making 13.
    QTest::newRow("backspace of the last digit starts anew")
        << 1 << 100 << "5B3" << QStringList{"5", "1", "3"} << 3;
    // The tenth 9 would give 9999999999, past INT_MAX, so the value clamps to 2147483647, and the
    // eleventh 9 keeps it there.
    QTest::newRow("long digit string stays in range")
        << 0 << INT_MAX << "99999999999"
        << QStringList{"9", "99", "999", "9999", "99999", "999999", "9999999", "99999999", "999999999",
                       "2147483647", "2147483647"}
        << INT_MAX;
}

void TestKeypads::editBoxDigits()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QString, keys);
    QFETCH(QStringList, shown);
    TestEnv env;
    TestKeypadHost host;
    KitScreen screen(1280, 800);
    QWidget page;
    page.resize(1280, 800);
    EditBox box(min, max, &page, QStringLiteral("x"));
    box.setValue(7);
    QSignalSpy changed(&box, &EditBox::valueChanged);
    touchField(box.valueField);
    for (int i = 0; i < keys.size(); ++i) {
        if (keys.at(i) == QLatin1Char('B'))
            gpNumPad->backspaceKey->click();
        else
            pressDigit(keys.at(i).digitValue());
        QCOMPARE(box.valueField->text(), shown.at(i));
    }
    QCOMPARE(box.value(), FETCHED(int, value));
    // One valueChanged per key, even when the shown value stays put, as in the "20", "20", "20"
    // row.
    QCOMPARE(changed.count(), keys.size());
}

void TestKeypads::placement_data()
{
    QTest::addColumn<int>("screenW");
    QTest::addColumn<int>("screenH");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QSize>("container");
    QTest::addColumn<QRect>("parentRect");   // the field's parent inside the container (flag 8 only)
    QTest::addColumn<QRect>("field");
    QTest::addColumn<QPoint>("pos");
    // The pad goes 5 pixels below the field at its left edge: y = 100 + 50 + 5 = 155.
    QTest::newRow("below the field") << 1280 << 800 << 5 << QSize(1280, 800) << QRect() << QRect(100, 100, 200, 50)
                                     << QPoint(100, 155);
    // The pad is moved left so the 427-wide large number pad ends at the container's edge: 1280 -
    // 427 = 853.
    QTest::newRow("right edge") << 1280 << 800 << 5 << QSize(1280, 800) << QRect() << QRect(1000, 100, 200, 50)
                                << QPoint(853, 155);
    QTest::newRow("bottom goes above") << 1280 << 800 << 5 << QSize(1280, 800) << QRect() << QRect(100, 600, 200, 50)
                                       << QPoint(100, 380);
    // Below the field the pad would reach 255 + 230 = 485, past the 400-high container, so it sits
    // at 400 - 230 = 170.
    QTest::newRow("container bottom") << 1280 << 800 << 5 << QSize(1280, 400) << QRect() << QRect(100, 200, 200, 50)
                                      << QPoint(100, 170);
    // A window smaller than the keypad would cut it off at its edge: the
    // keypad is a window of its own below the field, whole on the screen.
    QTest::newRow("window smaller than the keypad")
        << 1280 << 800 << 5 << QSize(300, 200) << QRect() << QRect(10, 10, 100, 30) << QPoint(10, 45);
    // The 450-wide small character pad does not fit the 420-wide window, so it becomes a window.
    // Below the field it would end at 545 + 165 = 710, past the 600-high screen, so it goes above:
    // 500 - 165 - 5 = 330.
    QTest::newRow("small window at the screen's bottom")
        << 1024 << 600 << 6 << QSize(420, 590) << QRect() << QRect(10, 500, 150, 40) << QPoint(10, 330);
    // The position is mapped through the field's parent into container coordinates: x = 50 + 10 =
    // 60, y = 300 + 20 + 50 + 5 = 375.
    QTest::newRow("grandparent") << 1280 << 800 << 9 << QSize(1280, 800) << QRect(50, 300, 600, 200)
                                 << QRect(10, 20, 137, 50) << QPoint(60, 375);
    // The large character pad is 785 wide, so its x is 1280 - 785 = 495.
    QTest::newRow("character keyboard") << 1280 << 800 << 6 << QSize(1280, 800) << QRect()
                                        << QRect(700, 100, 200, 50) << QPoint(495, 155);
    // With the 30-high field the pad lands at 100 + 30 + 5 = 135.
    QTest::newRow("small below") << 1024 << 600 << 5 << QSize(1024, 600) << QRect() << QRect(100, 100, 200, 30)
                                 << QPoint(100, 135);
    QTest::newRow("small bottom goes above") << 1024 << 600 << 5 << QSize(1024, 600) << QRect()
                                             << QRect(100, 450, 200, 30) << QPoint(100, 285);
    // The small character pad is 450 wide, so its x is 1024 - 450 = 574.
    QTest::newRow("small right edge") << 1024 << 600 << 6 << QSize(1024, 600) << QRect()
                                      << QRect(800, 100, 200, 30) << QPoint(574, 135);
}

void TestKeypads::placement()
{
    QFETCH(int, flags);
    QFETCH(QRect, parentRect);
    TestEnv env;
    TestKeypadHost host;
    KitScreen screen(FETCHED(int, screenW), FETCHED(int, screenH));
    QWidget container;
    container.resize(FETCHED(QSize, container));
    QWidget* fieldParent = &container;
    // A default QRect is invalid, which puts the field straight into the container.
    if (parentRect.isValid()) {
        fieldParent = new QWidget(&container);
        fieldParent->setGeometry(parentRect);
    }
    Edit field(flags, fieldParent, 1);
    field.setGeometry(FETCHED(QRect, field));
    touchField(&field);
    // Rows whose flags include EditFlagCharPad measure the character pad, and all others the
    // number pad.
    QWidget* pad = (flags & EditFlagCharPad) ? static_cast<QWidget*>(gpNumCharPad) : gpNumPad;
    QVERIFY(pad->isVisibleTo(&container));
    // Even as a separate window, the pad's parent must be the container, never the intermediate
    // fieldParent.
    QCOMPARE(pad->parentWidget(), &container);
    QCOMPARE(pad->pos(), FETCHED(QPoint, pos));
    // Inside its window whenever the window holds it whole.
    const bool fits = container.width() >= pad->width() && container.height() >= pad->height();
    QCOMPARE(pad->isWindow(), !fits);
}

// The first touch on a field of a window that is not active yet (a dialog
// just shown: the window system activates it only after the touch) opens
// the keypad; the focus-in that follows changes nothing.
void TestKeypads::firstTouchOnAnInactiveWindow()
{
    TestEnv env;
    TestKeypadHost host;
    KitScreen screen(1280, 800);
    QWidget dialog;
    dialog.resize(600, 400);
    Edit field(5, &dialog, 1);
    field.setGeometry(100, 100, 200, 50);
    dialog.show();
    // A second window takes activation, so the dialog is shown but stays inactive.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    QVERIFY(!dialog.isActiveWindow());

    // QTest::mouseClick delivers the events to the field directly, so the touch is handled
    // although the dialog is not active.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!field.hasFocus());   // the case at hand: no focus-in yet
    QCOMPARE(host.target.data(), &field);
    QVERIFY(gpNumPad->isVisibleTo(&dialog));
    QCOMPARE(gpNumPad->parentWidget(), &dialog);

    // The focus-in that arrives later must neither retarget nor close the pad that the touch
    // opened.
    dialog.activateWindow();
    QTRY_VERIFY(field.hasFocus());
    QCOMPARE(host.target.data(), &field);
    QVERIFY(gpNumPad->isVisibleTo(&dialog));
}

// Keys: S symbol key, C caps key, R the keyboard is closed and opened again.
void TestKeypads::characterPages_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("row1");
    QTest::addColumn<int>("symbolLabel");
    QTest::addColumn<int>("capsLabel");
    // row1 is the 26 keys with ids 11 to 36, read in order. The upper-case page is the one a fresh
    // opening shows.
    const QString upper = QStringLiteral("QWERTYUIOPASDFGHJKLZXCVBNM");
    const QString lower = upper.toLower();
    const QString symbols = QStringLiteral("-=[]\\;',./@#$%^?*()`~!{}:\"");
    // symbolLabel and capsLabel are message ids. Each key's label flips between two ids as its
    // page opens or closes.
    QTest::newRow("opens upper") << "" << upper << 441 << 158;
    QTest::newRow("caps") << "C" << lower << 441 << 159;
    QTest::newRow("caps twice") << "CC" << upper << 441 << 158;
    QTest::newRow("symbol") << "S" << symbols << 442 << 158;
    QTest::newRow("symbol twice") << "SS" << upper << 441 << 158;
    // Caps on the symbol page gives lower-case letters. Symbol on the lower-case page gives
    // symbols, with the caps label back at its first id.
    QTest::newRow("caps on symbols") << "SC" << lower << 441 << 159;
    QTest::newRow("symbol on lower") << "CS" << symbols << 442 << 158;
    // Closing and reopening returns to the upper-case page with both labels reset, whatever page
    // was open before.
    QTest::newRow("reopens upper") << "SR" << upper << 441 << 158;
    QTest::newRow("reopens upper from lower") << "CR" << upper << 441 << 158;
}

void TestKeypads::characterPages()
{
    QFETCH(QString, keys);
    TestEnv env;
    TestKeypadHost host;
    KitScreen screen(1280, 800);
    QWidget page;
    page.resize(1280, 800);
    Edit field(6, &page, 1);
    field.setGeometry(10, 10, 200, 40);
    page.show();
    touchField(&field);
    for (QChar k : keys) {
        if (k == QLatin1Char('S')) {
            gpNumCharPad->symbolKey->click();
        } else if (k == QLatin1Char('C')) {
            gpNumCharPad->capsKey->click();
        } else {
            // R: HideUpdate closes the pad, and the next touch opens it afresh.
            gpNumCharPad->HideUpdate();
            touchField(&field);
        }
    }
    QString row;
    for (int id = 11; id < 37; ++id)
        row += gpNumCharPad->charKeys[id]->text();
    QCOMPARE(row, FETCHED(QString, row1));
    QCOMPARE(gpNumCharPad->symbolKey->text(), Msg(FETCHED(int, symbolLabel)));
    QCOMPARE(gpNumCharPad->capsKey->text(), Msg(FETCHED(int, capsLabel)));
    // Keys 0 to 10 must hold the digits and underscore on every page.
    QString digits;
    for (int id = 0; id < 11; ++id)
        digits += gpNumCharPad->charKeys[id]->text();
    QCOMPARE(digits, QStringLiteral("1234567890_"));
}

void TestKeypads::characterKeysAppend()
{
    TestEnv env;
    TestKeypadHost host;
    KitScreen screen(1280, 800);
    QWidget page;
    page.resize(1280, 800);
    Edit field(6, &page, 1);
    field.setText(QStringLiteral("ab"));
    // Unlike the number pad, the character pad keeps the existing text and appends at its end,
    // which is why the cursor ends at 4.
    touchField(&field);
    QCOMPARE(field.text(), QStringLiteral("ab"));   // no first-key rule
    gpNumCharPad->charKeys[11]->click();            // Q
    gpNumCharPad->charKeys[10]->click();            // _
    QCOMPARE(field.text(), QStringLiteral("abQ_"));
    QCOMPARE(field.cursorPosition(), 4);
    gpNumCharPad->backspaceKey->click();
    QCOMPARE(field.text(), QStringLiteral("abQ"));
}

void TestKeypads::passwordField()
{
    FieldPage p(5);
    Edit& field = p.field;
    TestKeypadHost& host = p.host;
    // On a password field in an active window, setFocus leaves the field unfocused. Instead the
    // field clears its text, shows message 125 as its placeholder and becomes the host's target.
    field.setEchoMode(QLineEdit::Password);
    field.setText(QStringLiteral("secret"));
    QVERIFY(p.showActive());
    field.setFocus();
    QVERIFY(!field.hasFocus());
    QVERIFY(field.text().isEmpty());
    QCOMPARE(field.placeholderText(), Msg(125));
    QCOMPARE(host.target.data(), &field);

    // A bare release event, sent without any press, is enough to open the number pad.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), field.mapToGlobal(QPointF(1, 1)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &release);
    QVERIFY(gpNumPad->isVisible());
    pressDigit(4);
    pressDigit(2);
    QCOMPARE(field.text(), QStringLiteral("42"));

    // With passwordVisible set, confirm emits chkpassword, hides the pad and repaints the host
    // once, while the target stays the field.
    host.passwordVisible = true;
    QSignalSpy check(gpNumPad, &NumberInput::chkpassword);
    gpNumPad->confirmKey->click();
    QCOMPARE(check.count(), 1);
    QVERIFY(!gpNumPad->isVisible());
    QCOMPARE(host.repaints, 1);
    QCOMPARE(host.target.data(), &field);
    // Closing an already hidden keypad still answers the prompt.
    gpNumPad->HideUpdate();
    QCOMPARE(check.count(), 2);
    // The second answer brings no second repaint.
    QCOMPARE(host.repaints, 1);
}

void TestKeypads::confirmMovesFocusAway()
{
    FieldPage p(5);
    Edit& field = p.field;
    QVERIFY(p.showActive());
    field.setFocus();
    QVERIFY(field.hasFocus());
    touchField(&field);
    QVERIFY(gpNumPad->isVisible());
    QSignalSpy check(gpNumPad, &NumberInput::chkpassword);
    // For a plain number field, confirm drops focus and clears the host's target, and here no
    // chkpassword is emitted.
    gpNumPad->confirmKey->click();
    QVERIFY(!field.hasFocus());
    QVERIFY(p.host.target.isNull());
    QVERIFY(!gpNumPad->isVisible());
    QCOMPARE(check.count(), 0);
}

void TestKeypads::characterConfirmKeepsFocus()
{
    FieldPage p(6);
    Edit& field = p.field;
    QVERIFY(p.showActive());
    field.setFocus();
    touchField(&field);
    QVERIFY(gpNumCharPad->isVisible());
    // The character pad's confirm only hides the pad: focus and target stay on the field, unlike
    // the number pad's confirm.
    gpNumCharPad->confirmKey->click();
    QVERIFY(!gpNumCharPad->isVisible());
    QVERIFY(field.hasFocus());
    QCOMPARE(p.host.target.data(), &field);
}

void TestKeypads::returnKeyTogglesKeypad()
{
    FieldPage p(6);
    Edit& chars = p.field;
    QVERIFY(p.showActive());
    chars.setFocus();
    QVERIFY(!gpNumCharPad->isVisible());
    // On a focused field, Return opens the character pad, and a second Return closes it with focus
    // kept.
    QTest::keyClick(&chars, Qt::Key_Return);
    QVERIFY(gpNumCharPad->isVisible());
    QTest::keyClick(&chars, Qt::Key_Return);
    QVERIFY(!gpNumCharPad->isVisible());
    QVERIFY(chars.hasFocus());

    // Period is passed on as sig_Dot, once per key press.
    QSignalSpy dot(&chars, &Edit::sig_Dot);
    QTest::keyClick(&chars, Qt::Key_Period);
    QCOMPARE(dot.count(), 1);
}

void TestKeypads::focusOutHidesBothKeypads()
{
    TestEnv env;
    TestKeypadHost host;
    KitScreen screen(1280, 800);
    QWidget page;
    page.resize(1280, 800);
    Edit field(5, &page, 1);
    page.show();
    touchField(&field);
    // The character pad is shown by hand, not through this number field, to check that focus-out
    // closes it too.
    gpNumCharPad->setParent(&page);
    gpNumCharPad->show();
    QVERIFY(gpNumPad->isVisible());
    focusOut(&field);
    QVERIFY(!gpNumPad->isVisible());
    QVERIFY(!gpNumCharPad->isVisible());
    QVERIFY(host.target.isNull());
}

void TestKeypads::targetIsGuarded()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    QWidget page;
    page.resize(1280, 800);
    // This test uses the real keypadHost() rather than a TestKeypadHost. The field is made on the
    // heap so it can be deleted while it is the target.
    auto* field = new Edit(5, &page, 1);
    touchField(field);
    QCOMPARE(keypadHost().keypadTarget(), field);
    // Deleting the field must clear the target by itself, with no call to the host.
    delete field;
    QVERIFY(keypadHost().keypadTarget() == nullptr);
    // Keys with no target change nothing and do not crash.
    pressDigit(3);
    gpNumPad->backspaceKey->click();
    gpNumPad->HideUpdate();
    gpNumCharPad->charKeys[0]->click();
    gpNumCharPad->backspaceKey->click();
}

void TestKeypads::keysNeverTakeFocus()
{
    TestEnv env;
    KitScreen screen(1280, 800);
    // Neither pad nor any button inside it may take focus, so pressing a key leaves focus on the
    // field being edited.
    for (QWidget* pad : {static_cast<QWidget*>(gpNumPad), static_cast<QWidget*>(gpNumCharPad)}) {
        QCOMPARE(pad->focusPolicy(), Qt::NoFocus);
        for (auto* key : pad->findChildren<QPushButton*>())
            QCOMPARE(key->focusPolicy(), Qt::NoFocus);
    }
    // The counts are 12 and 41. 41 is the 37 character keys with ids 0 to 36, as read in
    // characterPages, plus symbol, caps, backspace and confirm.
    QCOMPARE(gpNumPad->findChildren<QPushButton*>().size(), 12);
    QCOMPARE(gpNumCharPad->findChildren<QPushButton*>().size(), 41);
}

void TestKeypads::keypadOutlivesItsContainer()
{
    TestEnv env;
    TestKeypadHost host;
    KitScreen screen(1280, 800);
    // A QPointer turns null if its pad is deleted, so the checks after the dialog goes tell a
    // reparented pad from a destroyed one.
    QPointer<NumberInput> pad = gpNumPad;
    QPointer<NumCharInput> chars = gpNumCharPad;
    {
        QWidget dialog;
        dialog.resize(800, 600);
        auto* field = new Edit(5, &dialog, 1);
        auto* name = new Edit(6, &dialog, 1);
        touchField(field);
        touchField(name);
        // Touching a field moves each pad into the field's window, here the dialog.
        QCOMPARE(gpNumPad->parentWidget(), &dialog);
        QCOMPARE(gpNumCharPad->parentWidget(), &dialog);
    }
    QVERIFY(!pad.isNull());
    QVERIFY(!chars.isNull());
    // Once the dialog is gone, the number pad has no parent and is hidden, yet it still serves a
    // field on a new page.
    QVERIFY(gpNumPad->parentWidget() == nullptr);
    QVERIFY(gpNumPad->isHidden());
    QWidget page;
    page.resize(1280, 800);
    Edit next(5, &page, 1);
    touchField(&next);
    pressDigit(8);
    QCOMPARE(next.text(), QStringLiteral("8"));
    QCOMPARE(gpNumPad->parentWidget(), &page);
}

// At the program's end the window deletes its children in turn: here the
// character keypad first, then a box that holds the number keypad and hands
// keypads back as it goes.  The box must find no keypad that is gone.
void TestKeypads::keypadsGoBeforeABoxThatHeldThem()
{
    TestEnv env;
    TestKeypadHost host;
    KitScreen screen(1280, 800);
    auto* window = new QWidget;
    window->resize(1280, 800);
    // Both pads start as children of the window. The touch then moves the number pad into box,
    // while the character pad stays on the window.
    gpNumPad->setParent(window);
    gpNumCharPad->setParent(window);
    auto* box = new QWidget(window);
    box->resize(800, 600);
    touchField(new Edit(5, box, 1));
    QCOMPARE(gpNumPad->parentWidget(), box);
    QCOMPARE(gpNumCharPad->parentWidget(), window);
    // The window deletes the character pad with it, which must reset gpNumCharPad to nullptr,
    // before box goes and hands the number pad back.
    delete window;
    QVERIFY(gpNumCharPad == nullptr);
    QVERIFY(gpNumPad != nullptr);   // handed back by the box
    QCOMPARE(gpNumPad->parentWidget(), nullptr);
}

QTEST_MAIN(TestKeypads)
#include "tst_keypads.moc"
