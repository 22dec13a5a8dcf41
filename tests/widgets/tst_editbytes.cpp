// A text field never takes more UTF-8 bytes than the record's buffer holds:
// typed on the keypad or a keyboard, pasted or set, the text stops at the
// last whole character that fits, and input inside the text never pushes
// out what is already there.
#include "kitfixture.h"
#include "wizardpara.h"

#include <QtTest>

class TestEditBytes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void setTextStopsAtWholeCharacter_data();
    void setTextStopsAtWholeCharacter();
    void keypadStopsAtTheLimit();
    void inputInsideTheTextStopsAtTheLimit_data();
    void inputInsideTheTextStopsAtTheLimit();
};

void TestEditBytes::initTestCase()
{
    FillMessageTable();
}

void TestEditBytes::setTextStopsAtWholeCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    const QString zh33 = QString::fromUtf8("张").repeated(33);   // 99 bytes
    QTest::newRow("99 bytes fit") << QString(99, 'a') << QString(99, 'a');
    QTest::newRow("100 bytes") << QString(100, 'a') << QString(99, 'a');
    QTest::newRow("34 Chinese characters") << zh33 + QString::fromUtf8("张") << zh33;
    QTest::newRow("character across the limit") << QString(98, 'a') + QString::fromUtf8("张")
                                                << QString(98, 'a');
    QTest::newRow("four-byte character") << QString(96, 'a') + QString::fromUtf8("\xF0\x9F\x98\x80")
                                         << QString(96, 'a');
}

void TestEditBytes::setTextStopsAtWholeCharacter()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    Edit field(EditFlagCharPad, nullptr);
    field.setMaxBytes(kParamTextLen - 1);
    field.setText(text);
    QCOMPARE(field.text(), kept);
    QVERIFY(field.text().toUtf8().size() <= kParamTextLen - 1);
    // What the field holds fits the record unchanged.
    char buffer[kParamTextLen] = {};
    QVERIFY(WizardPara::SetText(buffer, field.text()));
    QCOMPARE(WizardPara::Text(buffer), kept);
}

void TestEditBytes::keypadStopsAtTheLimit()
{
    TestKeypadHost host;
    NumCharInput pad(nullptr);
    Edit field(EditFlagCharPad, nullptr);
    field.setMaxBytes(10);
    host.target = &field;
    for (int i = 0; i < 15; ++i)
        pad.setContent(1);
    QCOMPARE(field.text().toUtf8().size(), 10);
    pad.eraseContent();
    QCOMPARE(field.text().toUtf8().size(), 9);
}

void TestEditBytes::inputInsideTheTextStopsAtTheLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("typed");   // else pasted
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("keptCursor");
    const QString zh = QString::fromUtf8("张");
    QTest::newRow("typed into a full field") << "abcdefghij" << 3 << "X" << true << "abcdefghij" << 3;
    QTest::newRow("typed at the end of a full field") << "abcdefghij" << 10 << "X" << true << "abcdefghij" << 10;
    QTest::newRow("Chinese typed with two bytes free") << "abcdefgh" << 2 << zh << true << "abcdefgh" << 2;
    QTest::newRow("typed with room") << "abcdefgh" << 2 << "XY" << true << "abXYcdefgh" << 4;
    QTest::newRow("pasted: what fits") << "abcdefgh" << 4 << "XYZ" << false << "abcdXYefgh" << 6;
    QTest::newRow("pasted Chinese: whole characters")
        << "abcd" << 1 << zh.repeated(3) << false << "a" + zh.repeated(2) + "bcd" << 3;
}

// Wherever the cursor stands, input that does not fit is not taken and the
// text already there stays whole.
void TestEditBytes::inputInsideTheTextStopsAtTheLimit()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QString, input);
    QFETCH(bool, typed);
    QFETCH(QString, kept);
    QFETCH(int, keptCursor);
    Edit field(EditFlagCharPad, nullptr);
    field.setMaxBytes(10);
    field.setText(text);
    field.setCursorPosition(cursor);
    if (typed) {
        // One key per character, as a keyboard sends it (QTest's clicks
        // carry Latin-1 only).
        for (const QChar c : input) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&field, &press);
        }
    } else
        field.insert(input);
    QCOMPARE(field.text(), kept);
    QCOMPARE(field.cursorPosition(), keptCursor);
}

QTEST_MAIN(TestEditBytes)
#include "tst_editbytes.moc"
