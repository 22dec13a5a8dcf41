// The texts the boxes show for real: the stores' notices with their file
// names, the alarms and the questions, in every language on both screens.
// Each must be drawn whole (nothing clipped at its rectangle), a margin
// inside the box's frame, above the buttons and no smaller than readable;
// and what the box paints lies where its layout says.
#include "choosebox.h"
#include "colorbutton.h"
#include "kitfixture.h"
#include "pagefit.h"
#include "projectmessages.h"
#include "testenv.h"
#include "warnbox.h"

#include <QImage>
#include <QtTest>

#include <memory>

namespace {

// Between the frame's outer edge and the text, at least.
constexpr int kMargin = 8;

struct BoxText {
    const char* name;
    int messageId;
    const char* detail;   // on a line of its own, as a store tells it; null: none
    bool question;        // asked in the Yes/No box
};

const BoxText kTexts[] = {
    {"store set aside", kMsgStoreSetAside, "ResStatistics.db → ResStatistics.db.broken_20261213_101010_2", false},
    {"store not written", kMsgStoreNotWritten, "ResStatistics.db", false},
    {"changes not saved", kMsgStoreChangesNotSaved, "CavityDatabase.db", false},
    {"store damaged kept", kMsgStoreDamagedKept, "DetectCycle.db", false},
    {"counts set aside", kMsgCountsSetAside, "count.txt → count.txt.broken_20261213_101010", false},
    {"templates unusable", kMsgTemplatesUnusable,
     "CAM8/template/mould_8_template_12.bmp\nCAM8/template/mould_8_template_13.bmp\n"
     "CAM8/template/mould_8_template_14.bmp\n… (24)",
     false},
    {"ignore points of unloaded parameters", kMsgIgnorePointsOfUnloadedParams,
     "CAM8/ignore/mould_8_ignore_1.bmp\nCAM8/ignore/mould_8_ignore_2.bmp\nCAM8/ignore/mould_8_ignore_3.bmp\n… (8)",
     false},
    {"pictures not saved", kMsgPicturesNotSaved, nullptr, false},
    {"clock floor damaged", kMsgClockFloorDamaged, nullptr, false},
    {"group awaits restart", kMsgGroupAwaitsRestart, nullptr, false},
    {"parameters not guarded", kMsgParamsNotGuarded, nullptr, false},
    {"camera unavailable", 39, nullptr, false},
    {"camera link lost", 587, nullptr, false},
    {"camera reconnected", 588, nullptr, false},
    {"I/O link lost", 589, nullptr, false},
    {"I/O reconnected", 590, nullptr, false},
    {"switch to the alarm camera", 107, nullptr, false},
    {"do not detect this mould", 105, nullptr, true},
    {"start on unloaded parameters", kMsgStartOnUnloadedParams, nullptr, true},
};

QString textOf(const BoxText& t, int language)
{
    QString text = Msg(t.messageId, language);
    if (t.messageId == 105)
        text = text.arg(8);
    if (t.detail)
        text += QLatin1Char('\n') + QString::fromUtf8(t.detail);
    return text;
}

// The red pixels' bounding rectangle (the message is the box's only red).
QRect redExtent(const QImage& img)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 80 && c.blue() < 80)
                r |= QRect(x, y, 1, 1);
        }
    return r;
}

QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}   // namespace

class TestBoxTexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FillMessageTable(); }

    void textsFitTheirBox_data();
    void textsFitTheirBox();
};

void TestBoxTexts::textsFitTheirBox_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("row");
    for (int lan = 0; lan < 3; ++lan)
        for (const QSize screen : {QSize(1280, 800), QSize(1024, 600)})
            for (int k = 0; k < int(std::size(kTexts)); ++k)
                QTest::addRow("lang %d %dx%d %s", lan, screen.width(), screen.height(), kTexts[k].name)
                    << lan << screen << k;
}

void TestBoxTexts::textsFitTheirBox()
{
    QFETCH(int, language);
    QFETCH(QSize, screen);
    QFETCH(int, row);
    TestEnv env;
    KitScreen kit(screen.width(), screen.height());
    GlobalsGuard globals;
    gLan = language;
    const BoxText& t = kTexts[row];
    std::unique_ptr<KitBox> box;
    std::vector<QWidget*> buttons;
    if (t.question) {
        auto* choose = new ChooseBox;
        buttons = {choose->yesButton, choose->noButton};
        box.reset(choose);
    } else {
        auto* warn = new WarnBox;
        buttons = {warn->okButton};
        box.reset(warn);
    }
    box->setText(textOf(t, language), t.messageId);
    box->show();   // placed and sized as it is shown
    int buttonsTop = box->height();
    for (QWidget* b : buttons) {
        QVERIFY(box->rect().contains(b->geometry()));
        buttonsTop = std::min(buttonsTop, b->y());
    }
    QVERIFY(QRect(0, 0, gShowW, gShowH).contains(box->geometry()));

    const BoxMessage m = box->messageLayout();
    const QString where = QStringLiteral("covers %1 of %2 in a box of %3x%4, %5 px")
                              .arg(rectText(m.covered), rectText(m.rect))
                              .arg(box->width())
                              .arg(box->height())
                              .arg(m.font.pixelSize());
    QVERIFY2(m.font.pixelSize() >= PageFit::kMinFontPx, qPrintable(where));
    QVERIFY2(m.rect.contains(m.covered), qPrintable(QStringLiteral("clipped: ") + where));
    QVERIFY2(box->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin).contains(m.covered), qPrintable(where));
    QVERIFY2(m.covered.bottom() < buttonsTop, qPrintable(QStringLiteral("over the buttons: ") + where));

    // What is painted is what the layout says.
    const QRect red = redExtent(box->grab().toImage());
    QVERIFY2(!red.isEmpty(), "no message painted");
    QVERIFY2(m.covered.adjusted(-1, -1, 1, 1).contains(red), qPrintable(rectText(red) + QStringLiteral(" painted; ") + where));
}

QTEST_MAIN(TestBoxTexts)
#include "tst_boxtexts.moc"
