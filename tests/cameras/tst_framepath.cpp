// The road of a frame from the camera bus to the painted view, driven as the
// main loop drives it: a 3 ms timer takes the newest frame over into the
// slot's processing frame, shows it and asks the view to repaint.  The bus's
// sequence source fills every byte of frame n with n & 0xFF, so the view's
// picture names the frame it shows.  Also: a frame crosses the hand-over
// without being copied, and a hidden view converts nothing.
#include "globalsguard.h"
#include "slotrig.h"

#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int kW = 64;
constexpr int kH = 48;
constexpr double kShowA = 10.0;   // a 640 x 480 screen
constexpr int kRunMs = 1000;

// Records, per view, the frame number the view was last asked to paint: the
// paint event passes here first, and nothing takes a frame over between this
// and the paint itself, both being on the GUI thread.
class PaintWatch : public QObject {
public:
    CammerWidget* view[kCameraSlots] = {};
    int lastTaken[kCameraSlots] = {};
    int painted[kCameraSlots] = {};   // frame number of the last paint, -1 none
    int paints[kCameraSlots] = {};

    PaintWatch() { std::fill(std::begin(painted), std::end(painted), -1); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            for (int k = 0; k < kCameraSlots; ++k)
                if (watched == view[k]) {
                    painted[k] = lastTaken[k];
                    ++paints[k];
                }
        return false;
    }
};

// Index of the first pixel the view painted last that does not show grey
// value n, or -1 when all do; word receives it.
int firstWrongWord(const CammerWidget& slot, int n, quint32* word)
{
    const QImage& painted = slot.viewScaler.image;
    const int w = std::min(painted.width(), slot.width());
    const int h = std::min(painted.height(), slot.height());
    const quint32 expected = quint32(n) * 0x010101u;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const quint32*>(painted.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if ((row[x] & 0x00FFFFFFu) != expected) {
                *word = row[x];
                return y * w + x;
            }
    }
    return -1;
}

QString sequenceCameras(int cameras, int w, int h, int fps, bool stalled = false)
{
    QString devices;
    for (int k = 0; k < cameras; ++k)
        devices += QStringLiteral("%1{\"family\":\"mindvision\",\"serial\":\"SEQ%2\",\"width\":%3,\"height\":%4,"
                                  "\"fps\":%5,\"source\":{\"kind\":\"sequence\"}%6}")
                       .arg(k ? QStringLiteral(",") : QString())
                       .arg(k)
                       .arg(w)
                       .arg(h)
                       .arg(fps)
                       .arg(stalled ? QStringLiteral(",\"faults\":{\"stall\":true}") : QString());
    return devices;
}

}   // namespace

class TestFramePath : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newestFrameShown_data();
    void newestFrameShown();
    void handOverWithoutCopies_data();
    void handOverWithoutCopies();
    void hiddenViewsConvertNothing();

private:
    std::unique_ptr<SlotRig> rig_;
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestFramePath::init()
{
    rig_ = std::make_unique<SlotRig>();
    gTempNum = 2;
    gDNum = 1;
}

void TestFramePath::cleanup() { rig_.reset(); }

void TestFramePath::newestFrameShown_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("isColor");
    QTest::addColumn<int>("fps");
    QTest::newRow("one camera alone, grey") << 1 << 0 << 60;
    QTest::newRow("two cameras in the grid, grey") << 2 << 0 << 60;
    QTest::newRow("one camera alone, colour") << 1 << 1 << 60;
    // Faster than the timer: most frames are replaced before they are taken.
    QTest::newRow("camera faster than the take-over") << 1 << 0 << 250;
}

void TestFramePath::newestFrameShown()
{
    QFETCH(int, cameras);
    QFETCH(int, isColor);
    QFETCH(int, fps);

    gisColor = isColor;
    QVERIFY(rig_->build(sequenceCameras(cameras, kW, kH, fps), kW, kH, kShowA));
    CammerWidget* const* slot = rig_->slot;
    QCOMPARE(numCamera, cameras);

    // One camera alone on the screen, or the cameras side by side.
    ViewState& view = rig_->host.view;
    view.viewCamera = cameras == 1 ? 0 : numCamera;
    view.viewFracX = cameras == 1 ? 1.0f : 0.5f;
    view.viewFracY = 1.0f;
    view.viewScaleX = static_cast<float>(gShowAW * view.viewFracX);
    view.viewScaleY = static_cast<float>(gShowAH);
    const int cellW = gShowW / (cameras == 1 ? 1 : 2);
    for (int k = 0; k < cameras; ++k) {
        slot[k]->setGeometry(k * cellW, 0, cellW, gShowH);
        slot[k]->show();
    }
    PaintWatch watch;
    for (int k = 0; k < cameras; ++k) {
        watch.view[k] = slot[k];
        slot[k]->installEventFilter(&watch);
    }
    rig_->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig_->window.get()));

    int taken[kCameraSlots] = {};
    int wentBack = 0, torn = 0, wrongPaint = 0;
    QString firstFault;
    auto fault = [&](int* counter, const QString& what) {
        ++*counter;
        if (firstFault.isEmpty())
            firstFault = what;
    };
    // What the last paint of each view showed must be the frame taken last
    // before it.
    auto checkPainted = [&] {
        for (int k = 0; k < cameras; ++k) {
            if (watch.painted[k] < 0)
                continue;
            quint32 word = 0;
            const int wrong = firstWrongWord(*slot[k], watch.painted[k] & 0xFF, &word);
            if (wrong >= 0) {
                fault(&wrongPaint, QStringLiteral("camera %1 painted grey %2 at word %3, the frame taken was %4").arg(k).arg(word & 0xFF).arg(wrong).arg(watch.painted[k] & 0xFF));
            }
        }
    };

    QTimer takeOver;
    takeOver.setInterval(3);
    connect(&takeOver, &QTimer::timeout, this, [&] {
        checkPainted();
        for (int k = 0; k < cameras; ++k) {
            CammerWidget& s = *slot[k];
            if (!s.takeNewFrame())
                continue;
            const uchar n = s.procFrame[0];
            if (std::any_of(s.procFrame.begin(), s.procFrame.end(),
                            [&](uchar b) { return b != n && !(isColor && b == 255); }))
                fault(&torn, QStringLiteral("camera %1 took a mixed frame").arg(k));
            if (taken[k] > 0) {
                // Frame numbers count up by one per frame; a step of 128
                // or more (modulo 256) is a step back.
                const int step = (n - (watch.lastTaken[k] & 0xFF)) & 0xFF;
                if (step == 0 || step >= 128)
                    fault(&wentBack, QStringLiteral("camera %1 took frame %2 after %3").arg(k).arg(n).arg(watch.lastTaken[k] & 0xFF));
            }
            s.showTakenFrame();
            watch.lastTaken[k] = n;
            ++taken[k];
            s.update();
        }
    });
    takeOver.start();
    QTest::qWait(kRunMs);
    takeOver.stop();
    QCoreApplication::processEvents();
    checkPainted();

    QVERIFY2(firstFault.isEmpty(), qPrintable(firstFault));
    QCOMPARE(wentBack, 0);
    QCOMPARE(torn, 0);
    QCOMPARE(wrongPaint, 0);
    for (int k = 0; k < cameras; ++k) {
        // Some frames may be lost on a loaded machine; a handful must come.
        QVERIFY2(taken[k] >= 10, qPrintable(QStringLiteral("camera %1 took %2 frames").arg(k).arg(taken[k])));
        QVERIFY2(watch.paints[k] >= taken[k] / 2,
                 qPrintable(QStringLiteral("camera %1: %2 paints for %3 frames")
                                .arg(k)
                                .arg(watch.paints[k])
                                .arg(taken[k])));
        // The last frame taken is on the screen.
        QCOMPARE(watch.painted[k], watch.lastTaken[k]);
    }
}

void TestFramePath::handOverWithoutCopies_data()
{
    QTest::addColumn<int>("isColor");
    QTest::newRow("grey processing") << 0;
    QTest::newRow("colour processing") << 1;
}

// The buffer a producer writes a frame into is the one the consumer ends up
// with: deliver and take swap buffers, and showing a taken frame copies
// nothing either.  The camera is stalled, so the test is the only producer.
void TestFramePath::handOverWithoutCopies()
{
    QFETCH(int, isColor);
    gisColor = isColor;
    QVERIFY(rig_->build(sequenceCameras(1, kW, kH, 60, true), kW, kH, kShowA));
    CammerWidget& s = *rig_->slot[0];
    FrameHandOver& frames = s.frames();
    const size_t colorBytes = size_t(gColorLen);

    for (uchar grey : {uchar(30), uchar(200)}) {
        // Grey processing: written straight into the next receive buffer;
        // colour: converted into it from the scratch.
        uint8_t* const written = frames.greyBuffer();
        std::fill_n(written, gImageLen, grey);
        const uint8_t* const handed = isColor ? nullptr : written;
        frames.deliverGrey(written);
        const uint8_t* const before = s.procFrame.data();
        QVERIFY(s.takeNewFrame());
        QCOMPARE(s.procFrame.size(), colorBytes);
        if (handed)
            QCOMPARE(static_cast<const void*>(s.procFrame.data()), static_cast<const void*>(handed));
        QVERIFY(s.procFrame.data() != before);
        QCOMPARE(int(s.procFrame[0]), int(grey));
        QCOMPARE(int(s.procFrame[colorBytes - (isColor ? 2 : 1)]), int(grey));
        QVERIFY(!s.takeNewFrame());   // taken once

        // Shown without a copy: the view reads procFrame until the next take
        // moves that very buffer into shownFrame.
        s.showTakenFrame();
        const uint8_t* const shownBuffer = s.procFrame.data();
        QCOMPARE(static_cast<const void*>(s.shownPicture().data()), static_cast<const void*>(shownBuffer));
        std::fill_n(frames.greyBuffer(), gImageLen, uchar(grey + 1));
        frames.deliverGrey(frames.greyBuffer());
        QVERIFY(s.takeNewFrame());
        QCOMPARE(static_cast<const void*>(s.shownFrame.data()), static_cast<const void*>(shownBuffer));
        QCOMPARE(static_cast<const void*>(s.shownPicture().data()), static_cast<const void*>(shownBuffer));
        QCOMPARE(int(s.shownFrame[0]), int(grey));
        QCOMPARE(int(s.procFrame[0]), int(grey + 1));
        QCOMPARE(s.shownFrame.size(), colorBytes);
    }
    QCOMPARE(frames.delivered(), uint64_t(4));
}

// A view converts only what it paints: a hidden view nothing, however many
// frames its camera delivers; a shown one no more often than it is painted.
void TestFramePath::hiddenViewsConvertNothing()
{
    QVERIFY(rig_->build(sequenceCameras(2, kW, kH, 60), kW, kH, kShowA));
    CammerWidget* const* slot = rig_->slot;
    ViewState& view = rig_->host.view;
    view.viewCamera = 0;
    view.viewFracX = view.viewFracY = 1.0f;
    view.viewScaleX = static_cast<float>(gShowAW);
    view.viewScaleY = static_cast<float>(gShowAH);
    slot[0]->setGeometry(0, 0, gShowW, gShowH);
    slot[0]->show();
    slot[1]->setGeometry(0, 0, gShowW, gShowH);
    slot[1]->hide();
    PaintWatch watch;
    for (int k = 0; k < 2; ++k) {
        watch.view[k] = slot[k];
        slot[k]->installEventFilter(&watch);
    }
    rig_->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig_->window.get()));

    int taken[2] = {};
    const uint64_t before[2] = {slot[0]->viewScaler.conversions, slot[1]->viewScaler.conversions};
    QTimer takeOver;
    takeOver.setInterval(3);
    connect(&takeOver, &QTimer::timeout, this, [&] {
        for (int k = 0; k < 2; ++k) {
            if (!slot[k]->takeNewFrame())
                continue;
            ++taken[k];
            slot[k]->showTakenFrame();
            slot[k]->repaintView();
        }
    });
    takeOver.start();
    QTest::qWait(500);
    takeOver.stop();
    QCoreApplication::processEvents();

    QVERIFY2(taken[1] >= 5, qPrintable(QStringLiteral("the hidden camera delivered %1 frames").arg(taken[1])));
    QCOMPARE(slot[1]->viewScaler.conversions, before[1]);
    QCOMPARE(watch.paints[1], 0);
    const uint64_t converted = slot[0]->viewScaler.conversions - before[0];
    QVERIFY2(converted > 0 && converted <= uint64_t(watch.paints[0]),
             qPrintable(QStringLiteral("%1 conversions for %2 paints").arg(converted).arg(watch.paints[0])));
    // Nothing but the painted part: the view's pixels, not the picture's.
    QVERIFY(slot[0]->viewScaler.image.width() <= gShowW && slot[0]->viewScaler.image.height() <= gShowH);
}

QTEST_MAIN(TestFramePath)
#include "tst_framepath.moc"
