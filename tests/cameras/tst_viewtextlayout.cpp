// The camera view's own texts as painted: the verdict, the brightness and
// the top line (status, countdown, counters) of every view of the grid lie
// inside the view, apart from each other, and the top line stays readable,
// for every grid size, language and screen; and the text layout alone for
// what the grid does not show (the area page's column, a text too long for
// any line).
#include "cameraglobals.h"
#include "cyclecounters.h"
#include "fakeslothost.h"
#include "globalsguard.h"
#include "messages.h"
#include "testgeometry.h"
#include "viewpainter.h"
#include "viewtextlayout.h"
#include "viewtexts.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// A text's top line pixels must be at least this many high.
constexpr int kReadableHeight = 10;

// One view of a grid of cameras on a screen, with the longest texts the
// monitor gives it: the longest detection names and state word, a running
// countdown, a nine-digit total, an NG verdict and full brightness.
struct GridView {
    GridView(QSize screen, QSizeF frac)
    {
        // The image as the panel's cameras give it; the screen its scale.
        setTestGeometry(1280, 1024, screen.width() / 1280.0, screen.height() / 1024.0);
        gColorLen = gImageLen;
        numCamera = 1;
        gDNum = 2;
        slot.AllocateSlotBuffers(gImageW, gImageH, false, 4);
        slot.savedSet = &saved;
        slot.workSet = &saved;
        slot.isOK = 0;
        slot.brightness = 255;
        host.para.systemMode = 1;   // "Left prod" .. "Right mold"
        host.pageMode = PageModeOKShown;
        host.runState = RunStateTraining;
        host.delayTimerRunning[0] = true;
        host.delayCountdown[0] = 12.3f;
        host.cameraFps[0] = 100;
        gFailNum[0] = 98765;
        gAllNum[0] = 123456789;
        ViewState& v = host.view;
        v.viewCamera = frac.width() < 1 || frac.height() < 1 ? numCamera : 0;   // the grid, or one camera alone
        v.viewFracX = float(frac.width());
        v.viewFracY = float(frac.height());
        v.viewScaleX = float(gShowAW * frac.width());
        v.viewScaleY = float(gShowAH * frac.height());
        viewSize = QSize(int(screen.width() * frac.width()), int(screen.height() * frac.height()));
        words.assign(size_t(gImageLen), 0);
        image = QImage(reinterpret_cast<uchar*>(words.data()), gImageW, gImageH, gImageW * 4, QImage::Format_RGB32);
    }

    void paint()
    {
        QImage out(viewSize, QImage::Format_RGB32);
        QPainter p(&out);
        ViewPaintInput in;
        in.slot = &slot;
        in.host = &host;
        in.source = PictureSourceNone;
        in.viewSize = viewSize;
        in.buffer = ViewBuffer{words.data(), words.size()};
        in.viewImage = &image;
        in.texts = &texts;
        PaintCameraView(p, in);
    }

    const DrawnText* text(const QString& part) const
    {
        for (const DrawnText& t : texts)
            if (t.text.contains(part))
                return &t;
        return nullptr;
    }

    GlobalsGuard globals;
    CameraSlotState slot;
    CammerSingleton saved{0};
    FakeSlotHost host;
    std::vector<uint32_t> words;
    QImage image;
    QSize viewSize;
    std::vector<DrawnText> texts;
};

QString describe(const DrawnText& t)
{
    const QRect& r = t.rect;
    return QStringLiteral("\"%1\" at %2,%3 %4x%5").arg(t.text).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}   // namespace

class TestViewTextLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FillMessageTable(); }
    void cleanup() { gLan = LanEnglish; }

    void gridViewTextsApart_data();
    void gridViewTextsApart();
    void columnAndNarrowRoom_data();
    void columnAndNarrowRoom();
};

void TestViewTextLayout::gridViewTextsApart_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSizeF>("frac");   // the cell's share of the screen (cameragrid.h)
    const struct {
        int cameras;
        QSizeF frac;
    } grids[] = {{1, {1.0, 1.0}}, {2, {0.5, 1.0}}, {4, {0.5, 0.5}}, {8, {0.25, 0.5}}};
    for (int lan = 0; lan < 3; ++lan)
        for (const QSize screen : {QSize(1280, 800), QSize(1024, 600)})
            for (const auto& g : grids)
                QTest::addRow("lang %d %dx%d %d cameras", lan, screen.width(), screen.height(), g.cameras)
                    << lan << screen << g.frac;
}

void TestViewTextLayout::gridViewTextsApart()
{
    QFETCH(int, language);
    QFETCH(QSize, screen);
    QFETCH(QSizeF, frac);
    gLan = language;
    GridView g(screen, frac);
    g.paint();

    const DrawnText* status = g.text(Msg(313, language).left(2));
    const DrawnText* countdown = g.text(CountdownText(12.3));
    const DrawnText* counter = g.text(QStringLiteral("98765"));
    const DrawnText* verdict = nullptr;   // the counters hold "NG" too
    for (const DrawnText& t : g.texts)
        if (t.text == QLatin1String("NG"))
            verdict = &t;
    const DrawnText* bright = g.text(QStringLiteral("255"));
    QVERIFY(status && countdown && counter && verdict && bright);

    const QRect view(QPoint(0, 0), g.viewSize);
    const DrawnText* all[] = {status, countdown, counter, verdict, bright};
    for (const DrawnText* t : all)
        QVERIFY2(view.contains(t->rect), qPrintable(describe(*t) + QStringLiteral(" out of the view")));
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b)
            QVERIFY2(!all[a]->rect.intersects(all[b]->rect),
                     qPrintable(describe(*all[a]) + QStringLiteral(" over ") + describe(*all[b])));
    // The top line is readable, and a countdown tick repaints all of it.
    const QRect band = StatusLineBand(gShowW, g.host.view.viewFracY);
    for (const DrawnText* t : {status, countdown, counter}) {
        QVERIFY2(t->rect.height() >= kReadableHeight, qPrintable(describe(*t)));
        QVERIFY2(band.contains(t->rect), qPrintable(describe(*t) + QStringLiteral(" out of the repainted band")));
    }
    // Nothing shortened: the longest counters fit the narrowest view.
    for (const DrawnText* t : all)
        QVERIFY2(!t->text.contains(QChar(0x2026)), qPrintable(describe(*t)));
}

void TestViewTextLayout::columnAndNarrowRoom_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<bool>("large");
    QTest::addColumn<float>("cellScale");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<bool>("shortened");
    const QString counts = QStringLiteral("NG 98765 / Total 123456789      FPS 100");
    const QString endless = QString(40, QLatin1Char('W'));
    QTest::newRow("column at the right, large") << QSize(1280, 800) << true << 1.0f << 0 << 1040 << counts << false;
    QTest::newRow("column at the left, small") << QSize(512, 600) << false << 0.5f << 120 << 512 << counts << false;
    QTest::newRow("column at the right, eighth") << QSize(256, 300) << false << 0.25f << 0 << 136 << counts << true;
    QTest::newRow("one word wider than the view") << QSize(256, 300) << false << 0.25f << 0 << 256 << endless << true;
}

// Texts keep between the free edges, and a text no line can hold is
// shortened, never drawn over its neighbours.
void TestViewTextLayout::columnAndNarrowRoom()
{
    QFETCH(QSize, view);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(QString, counter);
    QFETCH(bool, large);
    QFETCH(float, cellScale);
    QFETCH(bool, shortened);
    ViewTextRoom room;
    room.view = view;
    room.large = large;
    room.cellScale = cellScale;
    room.left = left;
    room.right = right;
    ViewTexts texts;
    texts.status = QStringLiteral("Cam 8 Right mold resampling");
    texts.countdown = QStringLiteral("12.3");
    texts.counter = counter;
    texts.verdict = QStringLiteral("NG");
    texts.brightness = QStringLiteral("Aver 255");
    const ViewTextLayout l = LayOutViewTexts(room, texts);
    const PlacedText* all[] = {&l.status, &l.countdown, &l.counter, &l.verdict, &l.brightness};
    const QRect free(left, 0, right - left, view.height());
    for (const PlacedText* t : all) {
        QVERIFY2(t->px >= kViewTextMinPx, qPrintable(t->text));
        QVERIFY2(free.contains(t->rect), qPrintable(t->text));
    }
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b)
            QVERIFY2(!all[a]->rect.intersects(all[b]->rect), qPrintable(all[a]->text + QLatin1String(" / ") + all[b]->text));
    QCOMPARE(l.counter.text != counter, shortened);
}

QTEST_MAIN(TestViewTextLayout)
#include "tst_viewtextlayout.moc"
