// The password prompts: the login box and the one-shot dialog answered
// through the modal hook's text script as if typed and confirmed, their
// hints, which events submit which prompt, their sizes, and that nothing
// typed is kept or shown anywhere.
#include "colorbutton.h"
#include "edit.h"
#include "globals.h"
#include "globalsguard.h"
#include "keypadhost.h"
#include "messages.h"
#include "modalhook.h"
#include "numberinput.h"
#include "passwordbox.h"
#include "testenv.h"
#include "wizardpara.h"

#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// The window's answer to the keypad: the login prompt shows while
// gpPasswordBox is visible.
class LoginKeypadHost : public StandaloneKeypadHost {
public:
    bool passwordBoxVisible() const override { return gpPasswordBox && gpPasswordBox->isVisible(); }
};

// The login prompt gpPasswordBox over a level of its own, with the keypad,
// live parameters whose password is "1234" and passwords switched on.
struct Prompts {
    // Screen size, passwords and the keypad host are set before any widget is built, because the
    // geometry test expects the new box's size to follow gShowW and gShowH. The keypad is created
    // before the box that uses it.
    explicit Prompts(int width = 1280, int height = 800)
    {
        gShowW = width;
        gShowH = height;
        para.passwordEnabled = 1;
        WizardPara::SetText(para.password, QStringLiteral("1234"));
        gpWPara = &para;
        setKeypadHost(&host);
        gpNumPad = new NumberInput(nullptr);
        box = std::make_unique<PasswordBox>(nullptr);
        // The box writes each login result into accessLevel, so tests read t.accessLevel to see
        // who is logged in. Zero means logged out.
        box->bindAccessLevel(&accessLevel);
        gpPasswordBox = box.get();
    }
    // Teardown runs in reverse order: the box goes first, then the keypad it types into, then the
    // host. Only after that do the members below, ending with globals, restore the rest.
    ~Prompts()
    {
        box.reset();
        delete gpNumPad;
        setKeypadHost(nullptr);
    }
    // The code is "5962" followed by the test clock's month, day and hour as two digits each, so
    // it is ten characters long. It is built at the moment of use because it follows the clock.
    QString serviceCode() const
    {
        return QStringLiteral("5962") + env.clock->now().toString(QStringLiteral("MMddhh"));
    }
    // Each request whose kind matches adds one, because the bool comparison counts as 0 or 1.
    int prompts(const QString& kind) const
    {
        int n = 0;
        for (const ModalRequest& r : env.modalRequests)
            n += r.kind == kind;
        return n;
    }

    // This is declared first so it is destroyed last, putting the globals back after every other
    // member is gone.
    GlobalsGuard globals;
    // This holds the queue of modal answers (modalTexts), the log of every request (modalRequests)
    // and the controllable clock.
    TestEnv env;
    WizardPara para;
    int accessLevel = 0;
    LoginKeypadHost host;
    std::unique_ptr<PasswordBox> box;
};

// What a prompt shows when the hook is asked again.
struct Seen {
    // This is the hint the empty field showed when the hook was asked.
    QString placeholder;
    QString field;
    // This is the access level at the moment of asking, before the answer is given.
    int level;
};

}   // namespace

// Qt Test runs each private slot as a test, calls initTestCase once, and calls init before every
// test. A slot with a _data twin runs once per row.
class TestPasswordBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void wrongEntriesThenCancel_data();
    void wrongEntriesThenCancel();
    void noLockOut();
    void placeholderSequence_data();
    void placeholderSequence();
    void dialogReportsWithoutLoggingIn_data();
    void dialogReportsWithoutLoggingIn();
    void dialogReportsNoneAfterShowAndCancel();
    void keypadConfirmSubmitsOnlyTheLoginBox();
    void hiddenPromptsIgnoreTheKeypad();
    void releaseOnTheLoginBoxSubmitsIt();
    void fieldEmptyAfterClose_data();
    void fieldEmptyAfterClose();
    void geometry_data();
    void geometry();
    void keypadLeavesTheButtonsFree_data();
    void keypadLeavesTheButtonsFree();
    void requestsAndMessagesCarryNoSecret();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

// The message table is filled once so that Msg(n) returns real text to compare hints against.
void TestPasswordBox::initTestCase() { FillMessageTable(); }

// Each test starts in English so that hint and request texts compare equal.
void TestPasswordBox::init() { gLan = LanEnglish; }

void TestPasswordBox::wrongEntriesThenCancel_data()
{
    QTest::addColumn<int>("levelBefore");
    QTest::newRow("logged out") << 0;
    QTest::newRow("primary before") << 1;
    QTest::newRow("advanced before") << 2;
}

// The hook records the field before answering. So seen[0] is the untouched first ask and
// seen[1..3] follow the refusals of "0000", "5962" and an empty entry. Four asks give three
// refusals and then Cancel.
void TestPasswordBox::wrongEntriesThenCancel()
{
    // Each refusal logs out, empties the field and shows the hint; the box
    // stays open (asks again) until Cancel.
    QFETCH(int, levelBefore);
    Prompts t;
    t.accessLevel = levelBefore;
    // std::nullopt is the hook's Cancel, so exec ends Rejected after it.
    const std::vector<std::optional<QString>> script{QStringLiteral("0000"), QStringLiteral("5962"), QString(),
                                                     std::nullopt};
    std::vector<Seen> seen;
    size_t next = 0;
    modal::setTextHook([&](const ModalRequest&) -> std::optional<QString> {
        seen.push_back({t.box->passwordEdit->placeholderText(), t.box->passwordEdit->text(), t.accessLevel});
        // The index only moves forward, so each ask takes the next scripted answer.
        return script[next++];
    });

    QCOMPARE(t.box->exec(), int(QDialog::Rejected));

    QCOMPARE(seen.size(), size_t(4));
    QCOMPARE(seen[0].level, levelBefore);   // nothing changes before the first entry
    for (size_t k = 1; k < seen.size(); ++k) {
        QCOMPARE(seen[k].placeholder, Msg(357));
        QVERIFY(seen[k].field.isEmpty());
        QCOMPARE(seen[k].level, 0);
    }
    QCOMPARE(t.accessLevel, 0);
    QVERIFY(t.box->passwordEdit->text().isEmpty());
}

void TestPasswordBox::noLockOut()
{
    // Fifty refusals in a row, then the right entry is accepted at once.
    Prompts t;
    // This writes four-digit, zero-padded entries: k=7 gives "0007". The entries run from "0000"
    // to "0049", and none is "1234".
    for (int k = 0; k < 50; ++k)
        t.env.modalTexts.push_back(QStringLiteral("%1").arg(k, 4, 10, QLatin1Char('0')));
    t.env.modalTexts.push_back(QStringLiteral("1234"));
    // The 51st ask is accepted. Level 1 comes from the parameter password, errorState returns to
    // 0, and no sleep is recorded between tries.
    QCOMPARE(t.box->exec(), int(QDialog::Accepted));
    QCOMPARE(t.accessLevel, 1);
    QCOMPARE(t.prompts("PasswordBox"), 51);
    QCOMPARE(t.box->errorState, 0);
    QCOMPARE(t.env.clock->sleptMs(), qint64(0));
}

void TestPasswordBox::placeholderSequence_data()
{
    QTest::addColumn<bool>("refusedFirst");
    QTest::addColumn<QStringList>("edits");
    // Zero in this column means an empty placeholder, which is what a non-empty field shows.
    QTest::addColumn<QList<int>>("hints");   // message shown after each edit, 0 none
    QTest::addColumn<QList<int>>("errorStates");
    QTest::newRow("after a refusal: typed and deleted twice")
        << true << QStringList{"1", "", "2", ""} << QList<int>{0, 357, 0, 125} << QList<int>{2, 0, 0, 0};
    QTest::newRow("after a refusal: typed two, deleted one")
        << true << QStringList{"1", "12", "1"} << QList<int>{0, 0, 0} << QList<int>{2, 2, 2};
    QTest::newRow("fresh: typed and deleted") << false << QStringList{"7", ""} << QList<int>{0, 125}
                                              << QList<int>{0, 0};
}

void TestPasswordBox::placeholderSequence()
{
    QFETCH(bool, refusedFirst);
    QFETCH(QStringList, edits);
    QFETCH(QList<int>, hints);
    QFETCH(QList<int>, errorStates);
    Prompts t;
    t.box->show();
    QCOMPARE(t.box->passwordEdit->placeholderText(), Msg(125));
    if (refusedFirst) {
        t.box->passwordEdit->setText(QStringLiteral("99"));
        // A wrong entry does not close the box. It stays visible with errorState 2 and the refusal
        // hint.
        t.box->accept();
        QVERIFY(t.box->isVisible());
        QCOMPARE(t.box->errorState, 2);
        QCOMPARE(t.box->passwordEdit->placeholderText(), Msg(357));
    }
    for (int k = 0; k < edits.size(); ++k) {
        t.box->passwordEdit->setText(edits[k]);
        QCOMPARE(t.box->passwordEdit->placeholderText(), hints[k] ? Msg(hints[k]) : QString());
        QCOMPARE(t.box->errorState, errorStates[k]);
    }
}

void TestPasswordBox::dialogReportsWithoutLoggingIn_data()
{
    QTest::addColumn<int>("passwordEnabled");
    QTest::addColumn<QStringList>("entries");   // then Cancel
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("level");
    // The service code gives level 2 even with passwords switched off. The parameter password
    // gives level 1 only when they are on. "5962" alone is refused.
    QTest::newRow("service code") << 0 << QStringList{"service"} << int(QDialog::Accepted) << 2;
    QTest::newRow("parameter password") << 1 << QStringList{"1234"} << int(QDialog::Accepted) << 1;
    QTest::newRow("stored code, then Cancel") << 0 << QStringList{"5962"} << int(QDialog::Rejected) << 0;
    QTest::newRow("wrong, then right") << 1 << QStringList{"1", "1234"} << int(QDialog::Accepted) << 1;
    QTest::newRow("Cancel") << 1 << QStringList{} << int(QDialog::Rejected) << 0;
}

void TestPasswordBox::dialogReportsWithoutLoggingIn()
{
    QFETCH(int, passwordEnabled);
    QFETCH(QStringList, entries);
    QFETCH(int, result);
    QFETCH(int, level);
    // Every row runs from each starting level to show that the dialog reports only through its own
    // level and never touches the shared access level.
    for (int before : {0, 1, 2}) {
        Prompts t;
        t.para.passwordEnabled = passwordEnabled;
        t.accessLevel = before;
        PasswordDialog dialog;
        dialog.level = 2;   // left from an earlier use
        for (const QString& e : entries)
            t.env.modalTexts.push_back(e == "service" ? t.serviceCode() : e);
        QCOMPARE(dialog.exec(), result);
        QCOMPARE(dialog.level, level);
        QCOMPARE(t.accessLevel, before);
        // Rejected rows have one extra ask, the one answered with Cancel. For example, "stored
        // code, then Cancel" gives 1 + 1 = 2, and "wrong, then right" gives 2.
        QCOMPARE(t.prompts("PasswordDialog"), int(entries.size()) + (result == QDialog::Rejected ? 1 : 0));
        QCOMPARE(t.prompts("PasswordBox"), 0);
    }
}

void TestPasswordBox::dialogReportsNoneAfterShowAndCancel()
{
    Prompts t;
    t.accessLevel = 2;
    PasswordDialog dialog;
    dialog.level = 2;
    dialog.show();
    // Showing the dialog clears the stale level 2 to 0, so a later Cancel cannot report an old
    // result.
    QCOMPARE(dialog.level, 0);
    dialog.passwordEdit->setText(QStringLiteral("1"));
    dialog.reject();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.level, 0);
    QCOMPARE(t.accessLevel, 2);
}

// Both prompts hold the right password. Only the login box, the one LoginKeypadHost reports, may
// act on the keypad's Confirm.
void TestPasswordBox::keypadConfirmSubmitsOnlyTheLoginBox()
{
    Prompts t;
    PasswordDialog dialog;
    t.box->show();
    dialog.show();
    t.box->passwordEdit->setText(QStringLiteral("1234"));
    dialog.passwordEdit->setText(QStringLiteral("1234"));

    gpNumPad->confirmKey->click();

    QVERIFY(!t.box->isVisible());
    QCOMPARE(t.box->result(), int(QDialog::Accepted));
    QCOMPARE(t.accessLevel, 1);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.level, 0);
    // The dialog keeps its typed text, which shows that Confirm did not check it at all.
    QCOMPARE(dialog.passwordEdit->text(), QStringLiteral("1234"));

    // With the login box gone the keypad's Confirm leaves the dialog alone.
    gpNumPad->confirmKey->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.level, 0);

    // Its OK button submits it.
    dialog.okButton->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.level, 1);
    QCOMPARE(t.accessLevel, 1);
}

void TestPasswordBox::hiddenPromptsIgnoreTheKeypad()
{
    // An empty parameter password would let a hidden prompt's empty field
    // through if it checked.
    Prompts t;
    // Only the parameter password is emptied. The service code still applies.
    WizardPara::SetText(t.para.password, QString());
    PasswordBox other;
    int otherLevel = 0;
    other.bindAccessLevel(&otherLevel);
    PasswordDialog dialog;
    // The keypad's check signal is emitted directly while no prompt is shown. None of the three
    // prompts may act on it.
    emit gpNumPad->chkpassword();
    QCOMPARE(t.accessLevel, 0);
    QCOMPARE(otherLevel, 0);
    QCOMPARE(dialog.level, 0);
    // errorState 0 shows the login box did not even count this as a refusal.
    QCOMPARE(t.box->errorState, 0);
}

void TestPasswordBox::releaseOnTheLoginBoxSubmitsIt()
{
    // The dialog lives in its own block, so it is destroyed before the login box is shown and
    // cannot take the later clicks.
    Prompts t;
    {
        // A release on the dialog only closes the keypad.
        PasswordDialog dialog;
        dialog.show();
        dialog.passwordEdit->setText(QStringLiteral("1234"));
        QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.level, 0);
    }
    t.box->show();
    t.box->passwordEdit->setText(QStringLiteral("1234"));
    QTest::mouseClick(t.box.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!t.box->isVisible());
    // The release on the login box checked "1234", closed the box and logged in.
    QCOMPARE(t.accessLevel, 1);

    // A release with nothing typed is a refused entry: logged out, box open.
    t.box->show();
    QTest::mouseClick(t.box.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(t.box->isVisible());
    QCOMPARE(t.accessLevel, 0);
    QCOMPARE(t.box->passwordEdit->placeholderText(), Msg(357));
}

void TestPasswordBox::fieldEmptyAfterClose_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("accepted") << "1234" << false;
    QTest::newRow("cancelled") << "12" << true;
    QTest::newRow("refused, then cancelled") << "9" << true;
}

void TestPasswordBox::fieldEmptyAfterClose()
{
    QFETCH(QString, typed);
    QFETCH(bool, cancel);
    Prompts t;
    PasswordDialog dialog;
    // Both prompts run the same steps through PasswordBox pointers, since PasswordDialog is used
    // as one.
    for (PasswordBox* prompt : {static_cast<PasswordBox*>(t.box.get()), static_cast<PasswordBox*>(&dialog)}) {
        prompt->show();
        prompt->passwordEdit->setText(typed);
        // For the "9" row, the first OK is refused and empties the field. The entry is then typed
        // again before Cancel.
        if (typed == "9")
            prompt->okButton->click();
        prompt->passwordEdit->setText(typed);
        if (cancel)
            prompt->cancelButton->click();
        else
            prompt->okButton->click();
        QVERIFY(!prompt->isVisible());
        // Whether the prompt was accepted, cancelled or refused and then cancelled, nothing typed
        // stays in the field.
        QVERIFY(prompt->passwordEdit->text().isEmpty());
    }
}

void TestPasswordBox::geometry_data()
{
    QTest::addColumn<int>("screenW");
    QTest::addColumn<int>("screenH");
    QTest::addColumn<QRect>("made");
    QTest::addColumn<QRect>("shown");
    QTest::addColumn<QRect>("field");
    QTest::addColumn<QRect>("ok");
    QTest::addColumn<QRect>("cancel");
    // Only the sizes of made and shown are compared. Their positions are the centred ones, for
    // example (1024 − 420) / 2 = 302 and (600 − 180) / 2 = 210. On the small screen the box grows
    // from 180 to 240 high when shown.
    QTest::newRow("small") << 1024 << 600 << QRect(302, 210, 420, 180) << QRect(302, 180, 420, 240)
                           << QRect(140, 40, 160, 40) << QRect(30, 125, 140, 60) << QRect(240, 125, 140, 60);
    QTest::newRow("large") << 1280 << 800 << QRect(265, 215, 750, 370) << QRect(265, 215, 750, 370)
                           << QRect(245, 70, 350, 50) << QRect(100, 220, 220, 100) << QRect(430, 220, 220, 100);
}

void TestPasswordBox::geometry()
{
    QFETCH(int, screenW);
    QFETCH(int, screenH);
    QFETCH(QRect, made);
    QFETCH(QRect, shown);
    QFETCH(QRect, field);
    QFETCH(QRect, ok);
    QFETCH(QRect, cancel);
    Prompts t(screenW, screenH);
    QCOMPARE(t.box->geometry().size(), made.size());
    QCOMPARE(t.box->passwordEdit->geometry(), field);
    QCOMPARE(t.box->okButton->geometry(), ok);
    QCOMPARE(t.box->cancelButton->geometry(), cancel);
    // The field masks what is typed.
    QCOMPARE(t.box->passwordEdit->echoMode(), QLineEdit::Password);
    t.box->show();
    QCOMPARE(t.box->size(), shown.size());
    // Every control inside the box.
    for (QWidget* w : {static_cast<QWidget*>(t.box->passwordEdit), static_cast<QWidget*>(t.box->okButton),
                       static_cast<QWidget*>(t.box->cancelButton)})
        QVERIFY(QRect(QPoint(0, 0), t.box->size()).contains(w->geometry()));
}

void TestPasswordBox::keypadLeavesTheButtonsFree_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("dialog");
    // This gives four rows: each screen size with each prompt, named like "1024x600 dialog".
    for (const QSize screen : {QSize(1024, 600), QSize(1280, 800)})
        for (bool dialog : {false, true})
            QTest::addRow("%dx%d %s", screen.width(), screen.height(), dialog ? "dialog" : "login box")
                << screen << dialog;
}

// The keypad a touch on the prompt's field opens covers neither the field
// nor Confirm and Cancel, lies on the screen, and its keys are what a touch
// there meets; typed and confirmed on it, the entry is checked.
void TestPasswordBox::keypadLeavesTheButtonsFree()
{
    QFETCH(QSize, screen);
    QFETCH(bool, dialog);
    Prompts t(screen.width(), screen.height());
    PasswordDialog oneShot;
    PasswordBox* prompt = dialog ? static_cast<PasswordBox*>(&oneShot) : t.box.get();
    prompt->show();
    // The window must be exposed so that mapToGlobal and widgetAt report real screen positions.
    QVERIFY(QTest::qWaitForWindowExposed(prompt));
    // A mouse-reason focus followed by a release on the field is how a touch on it is delivered
    // here. That release is what opens the keypad.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(prompt->passwordEdit, &in);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), prompt->passwordEdit->mapToGlobal(QPointF(1, 1)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(prompt->passwordEdit, &release);
    QVERIFY(gpNumPad->isVisible());

    const auto onScreen = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    const QRect pad = onScreen(gpNumPad);
    QVERIFY2(QRect(QPoint(0, 0), screen).contains(pad), qPrintable(QStringLiteral("keypad at %1,%2").arg(pad.x()).arg(pad.y())));
    for (const QWidget* w : {static_cast<const QWidget*>(prompt->passwordEdit),
                             static_cast<const QWidget*>(prompt->okButton),
                             static_cast<const QWidget*>(prompt->cancelButton)}) {
        QVERIFY2(!pad.intersects(onScreen(w)), w->metaObject()->className());
        // The widget found at each control's centre is the control itself, so no window, the
        // keypad included, lies over it.
        QCOMPARE(QApplication::widgetAt(onScreen(w).center()), w);
    }
    // The keypad must not become the focused window, so its keys keep typing into the prompt's
    // field.
    QVERIFY(!QApplication::focusWindow() || QApplication::focusWindow() != gpNumPad->windowHandle());
    for (int id : {0, 1, 2, 3})
        gpNumPad->digitKeys[id]->click();
    QCOMPARE(prompt->passwordEdit->text(), QStringLiteral("1234"));
    QVERIFY(gpNumPad->isVisible());
    // The dialog is submitted through its own OK, since the keypad's Confirm submits only the
    // login box. Either way both the prompt and the keypad close.
    if (dialog) {
        prompt->okButton->click();
        QCOMPARE(oneShot.level, 1);
    } else {
        gpNumPad->confirmKey->click();
        QCOMPARE(t.accessLevel, 1);
    }
    QVERIFY(!prompt->isVisible());
    QVERIFY(!gpNumPad->isVisible());
}

namespace {
// These are file-scope so that the plain function installed as the Qt message handler can collect
// every log line while it is active.
QStringList gMessages;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text) { gMessages << text; }
}

void TestPasswordBox::requestsAndMessagesCarryNoSecret()
{
    Prompts t;
    // The password is changed so the stored secret differs from every queued entry except the
    // last.
    WizardPara::SetText(t.para.password, QStringLiteral("73915"));
    gMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    PasswordDialog dialog;
    // The login box refuses "864208" and accepts the service code. The dialog then refuses
    // "555111" and accepts "73915", making four asks in all.
    t.env.modalTexts = {QStringLiteral("864208"), t.serviceCode(), QStringLiteral("555111"), QStringLiteral("73915")};
    QCOMPARE(t.box->exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    // The previous handler is put back before the checks, so Qt Test's own output is not captured.
    qInstallMessageHandler(previous);

    QCOMPARE(t.env.modalRequests.size(), size_t(4));
    for (const ModalRequest& r : t.env.modalRequests) {
        // Every ask carries only message 356, never anything typed or stored.
        QCOMPARE(r.messageId, 356);
        QCOMPARE(r.text, Msg(356));
    }
    const QString all = gMessages.join('\n');
    for (const QString& secret : {QStringLiteral("864208"), t.serviceCode(), QStringLiteral("555111"),
                                  QStringLiteral("73915"), QStringLiteral("5962")})
        QVERIFY2(!all.contains(secret), qPrintable(secret));
    QVERIFY(t.box->passwordEdit->text().isEmpty());
    QVERIFY(dialog.passwordEdit->text().isEmpty());
}

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because this
// Q_OBJECT class is defined in the .cpp file.
QTEST_MAIN(TestPasswordBox)
#include "tst_passwordbox.moc"
