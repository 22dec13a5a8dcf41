// The area parameter panel's rules: packed values, the sliders and defaults
// per function, the function search, visibility, captions, the step and move
// buttons on a work set, the removal of an area, and the panel's placement
// in both layouts, clear of the page column.
#include "areamethods.h"
#include "areapanel.h"
#include "globalsguard.h"
#include "messages.h"
#include "screenstates.h"
#include "slotlayout.h"
#include "testenv.h"
#include "testgeometry.h"

#include <QtTest>

#include <memory>

namespace {

// Builds an OfferedFunctions flag set that marks each listed method code as offered and leaves the
// rest false. A code listed twice only sets the same flag again. Each code indexes the set
// directly, so it must lie inside the set's size.
OfferedFunctions offered(std::initializer_list<int> methods)
{
    OfferedFunctions o{};
    for (int m : methods)
        o[static_cast<size_t>(m)] = true;
    return o;
}

// Copies the polygon's vertices into a QPolygon. QCOMPARE can then compare whole outlines, and
// QPolygon::translated can build the expected outline after a move.
QPolygon points(const RePolygon& p) { return QPolygon(QList<QPoint>(p.points().begin(), p.points().end())); }

// Makes area i of detection d a rectangle with outline r. It then calls setImageRect, so the
// image-side rectangle that AreaImageRect and the mask code later read comes from the new outline.
void setRect(CammerSingleton& set, int d, int i, const QRect& r)
{
    set.roiShape[d][i] = RoiShapeRect;
    set.roiRect[d][i] = ClustomRect(r);
    set.roiRect[d][i].setImageRect();
}

// Makes area i of detection d a circle. The stepButtons rows treat r1 as the outer radius and r2
// as the inner one. UpdateRect runs before setImageRect, so the outline rectangle is derived from
// centre and radii before the image rectangle is derived from it.
void setCircle(CammerSingleton& set, int d, int i, int cx, int cy, int r1, int r2)
{
    set.roiShape[d][i] = RoiShapeCircle;
    Circle& c = set.roiCircle[d][i];
    c.cx = cx;
    c.cy = cy;
    c.r1 = r1;
    c.r2 = r2;
    c.UpdateRect();
    c.setImageRect();
}

// Makes area i of detection d a polygon holding p's vertices in order, then derives its image
// rectangle as the other two helpers do.
void setPolygon(CammerSingleton& set, int d, int i, const QPolygon& p)
{
    set.roiShape[d][i] = RoiShapePolygon;
    set.roiPolygon[d][i].setPoints(p.size(), p.constData());
    set.roiPolygon[d][i].setImageRect();
}

}   // namespace

// Qt Test runs each private slot as a test. Each xxx_data slot feeds its rows to the slot xxx of
// the same name. init and cleanup run around every test function, so every row starts from a fresh
// environment and geometry.
class TestAreaPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FillMessageTable(); }
    void init();
    void cleanup();
    void packedValues();
    void sliders_data();
    void sliders();
    void functionSearch_data();
    void functionSearch();
    void defaults();
    void panelValuesDecode();
    void visibility_data();
    void visibility();
    void adjustPartCaptions();
    void stepButtons_data();
    void stepButtons();
    void polygonStepBeyondPoints();
    void moveGroup_data();
    void moveGroup();
    void removeArea_data();
    void removeArea();
    void placement_data();
    void placement();
    void placementClearOfPage_data();
    void placementClearOfPage();

private:
    // Recreated for every test in init and destroyed in cleanup, so no settings carry over between
    // tests.
    std::unique_ptr<TestEnv> env_;
    std::optional<GlobalsGuard> globals_;   // the geometry the shapes read, put back after each test
};

// setTestGeometry(64, 40, 10.0) pairs a 64 x 40 image with a view scale of 10. This is why
// stepButtons bounds the image rectangle by 64 and 40, and why image x values are view x divided
// by 10.
void TestAreaPanel::init()
{
    env_ = std::make_unique<TestEnv>();
    globals_.emplace();
    setTestGeometry(64, 40, 10.0);   // a 640 x 400 screen
}

// Tears down in the reverse of init's order: the guard restores the globals first, then the
// environment goes.
void TestAreaPanel::cleanup()
{
    globals_.reset();
    env_.reset();
}

// Checks the bit layout that the slider code packs two values into. The expected values below are
// worked out in the comments on the checks that follow.
void TestAreaPanel::packedValues()
{
    // Spot: minimum grey in byte 0, maximum in byte 1, higher bits kept.
    QCOMPARE(SpotGray(12800, false), 0);
    // 12800 is 0x3200: byte 0 is 0 (the minimum grey) and byte 1 is 0x32 = 50 (the maximum grey).
    QCOMPARE(SpotGray(12800, true), 50);
    // Writing 60 into byte 1 gives 60 * 256 = 15360, with byte 0 still 0.
    QCOMPARE(WithSpotGray(12800, 60, true), 15360);
    QCOMPARE(WithSpotGray(0x7A0000 | 12800, 60, true), 0x7A0000 | 15360);
    // 0x1FF is cut to its low 8 bits, so byte 0 becomes 0xFF and byte 1 keeps 50.
    QCOMPARE(WithSpotGray(12800, 0x1FF, false), 12800 | 0xFF);
    // White count: minimum number in the low half, maximum in the high one.
    QCOMPARE(WhiteCountNumber(131073, false), 1);
    // 131073 is 0x20001: the low half holds 1 (the minimum count) and the high half holds 2 (the
    // maximum).
    QCOMPARE(WhiteCountNumber(131073, true), 2);
    // 7 << 16 is 458752, plus the low half's 1 gives 458753.
    QCOMPARE(WithWhiteCountNumber(131073, 7, true), 458753);
    QCOMPARE(WithWhiteCountNumber(131073, 30000, false), (2 << 16) | 30000);
    // 40000 << 16 does not fit a positive int. This row checks that the high half still reads back
    // whole as 40000.
    QCOMPARE(WhiteCountNumber(WithWhiteCountNumber(0, 40000, true), true), 40000);
}

// Each slider list is {used, min, max, captionId, value}. A list of just {0} means the slider must
// be unused, and nothing else about it is checked. B is always passed as 7, so B's expected value
// is 7 in every row.
void TestAreaPanel::sliders_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("paraSwitch");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("funcCaption");
    // used, min, max, caption, value for A, B and C (B's value is always 7).
    QTest::addColumn<QList<int>>("sliderA");
    QTest::addColumn<QList<int>>("sliderB");
    QTest::addColumn<QList<int>>("sliderC");

    // Code 12 expects the same layout as defect (code 0), so an unknown code falls back to the
    // defect sliders.
    QTest::newRow("defect") << 0 << false << 3 << 100 << 25 << QList<int>{1, 1, 10, 22, 3}
                            << QList<int>{1, 0, 255, 23, 7} << QList<int>{1, 0, 1000, 24, 100};
    QTest::newRow("code 12 as defect") << 12 << false << 3 << 100 << 25 << QList<int>{1, 1, 10, 22, 3}
                                       << QList<int>{1, 0, 255, 23, 7} << QList<int>{1, 0, 1000, 24, 100};
    // A is the packed spot value 12800. With paraSwitch off, A shows byte 0 (0) under caption 10.
    // With it on, A shows byte 1 (50) under caption 11.
    QTest::newRow("spot minimum") << 1 << false << 12800 << 500 << 15 << QList<int>{1, 0, 255, 10, 0}
                                  << QList<int>{1, 0, 99999, 13, 7} << QList<int>{1, 0, 99999, 14, 500};
    QTest::newRow("spot maximum") << 1 << true << 12800 << 500 << 15 << QList<int>{1, 0, 255, 11, 50}
                                  << QList<int>{1, 0, 99999, 13, 7} << QList<int>{1, 0, 99999, 14, 500};
    QTest::newRow("ignore") << 2 << false << 3 << 100 << 17 << QList<int>{1, 0, 255, 16, 3}
                            << QList<int>{1, 0, 255, 16, 7} << QList<int>{1, 0, 255, 16, 100};
    QTest::newRow("position") << 3 << false << 10 << 10 << 21 << QList<int>{1, 1, 100, 20, 10}
                              << QList<int>{1, 1, 32, 16, 7} << QList<int>{1, 1, 100, 16, 10};
    QTest::newRow("black area") << 4 << false << 3 << 100 << 392 << QList<int>{0} << QList<int>{1, 0, 255, 11, 7}
                                << QList<int>{1, 0, 50000, 24, 100};
    QTest::newRow("white area") << 5 << false << 3 << 100 << 393 << QList<int>{0} << QList<int>{1, 0, 255, 10, 7}
                                << QList<int>{1, 0, 50000, 24, 100};
    QTest::newRow("similarity") << 6 << false << 3 << 100 << 398 << QList<int>{0}
                                << QList<int>{1, 0, 100, 362, 7} << QList<int>{0};
    // C is the packed white count 131073. The switch picks the low half (1, caption 522) or the
    // high half (2, caption 649). C's range of 0 to 30000 holds in both rows.
    QTest::newRow("white count minimum") << 7 << false << 1 << 131073 << 521 << QList<int>{1, 1, 100, 22, 1}
                                         << QList<int>{1, 0, 255, 10, 7} << QList<int>{1, 0, 30000, 522, 1};
    QTest::newRow("white count maximum") << 7 << true << 1 << 131073 << 521 << QList<int>{1, 1, 100, 22, 1}
                                         << QList<int>{1, 0, 255, 10, 7} << QList<int>{1, 0, 30000, 649, 2};
    QTest::newRow("direction") << 8 << false << 1 << 10000 << 561 << QList<int>{1, 0, 1, 22, 1}
                               << QList<int>{1, 0, 50000, 13, 7} << QList<int>{1, 0, 50000, 14, 10000};
    QTest::newRow("distance") << 9 << false << 1 << 50 << 581 << QList<int>{1, 0, 1, 584, 1}
                              << QList<int>{1, 0, 255, 582, 7} << QList<int>{1, 0, 5000, 583, 50};
}

// PanelSlidersFor is called with B fixed at 7. The row's paraSwitch picks which half of a packed A
// or C is shown.
void TestAreaPanel::sliders()
{
    QFETCH(int, method);
    QFETCH(bool, paraSwitch);
    QFETCH(int, a);
    QFETCH(int, c);
    QFETCH(int, funcCaption);
    QFETCH(QList<int>, sliderA);
    QFETCH(QList<int>, sliderB);
    QFETCH(QList<int>, sliderC);

    const PanelSliders s = PanelSlidersFor(method, a, 7, c, paraSwitch);
    QCOMPARE(s.funcCaptionId, funcCaption);
    auto check = [](const PanelSlider& got, const QList<int>& want) {
        // Returns early for an unused slider, because a {0} list has no entries 1 to 4 to index.
        if (!want[0])
            return !got.used;
        return got.used && got.min == want[1] && got.max == want[2] && got.captionId == want[3] && got.value == want[4];
    };
    QVERIFY(check(s.a, sliderA));
    QVERIFY(check(s.b, sliderB));
    QVERIFY(check(s.c, sliderC));
}

// The rows pin down NextFunction. It searches codes 0 to 9 upward from the one after current,
// wrapping from 9 to 0. It returns the first offered code, returns current itself if that is the
// only one offered, and returns -1 if none is offered. A code above 9 continues at 0, so 14 with
// {0, 5} gives 0. A negative code starts the search at 0.
void TestAreaPanel::functionSearch_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("offeredMethods");
    QTest::addColumn<int>("next");

    QTest::newRow("defect to spot") << 0 << QList<int>{0, 1} << 1;
    QTest::newRow("spot back to defect") << 1 << QList<int>{0, 1} << 0;
    // From 8, the search reaches 9 before it wraps.
    QTest::newRow("wraps past 9") << 8 << QList<int>{2, 9} << 9;
    // From 9, the search wraps to 0, skips 0 and 1, and lands on 2.
    QTest::newRow("9 to the lowest") << 9 << QList<int>{2, 9} << 2;
    QTest::newRow("code above 9 continues at 0") << 14 << QList<int>{0, 5} << 0;
    QTest::newRow("negative code starts at 0") << -3 << QList<int>{4} << 4;
    QTest::newRow("only the current one") << 3 << QList<int>{3} << 3;
    QTest::newRow("nothing offered ends") << 3 << QList<int>{} << -1;
    QTest::newRow("nothing offered, code 40") << 40 << QList<int>{} << -1;
}

// Builds the flag set the same way the offered helper does, then compares NextFunction's result
// with the row's next code.
void TestAreaPanel::functionSearch()
{
    QFETCH(int, current);
    QFETCH(QList<int>, offeredMethods);
    QFETCH(int, next);
    OfferedFunctions o{};
    for (int m : offeredMethods)
        o[static_cast<size_t>(m)] = true;
    QCOMPARE(NextFunction(current, o), next);
}

// FunctionDefaultsFor returns one optional per slider. An empty optional means switching to that
// function keeps the slider's current value.
void TestAreaPanel::defaults()
{
    // Defect <-> spot writes 3/45/100 and 12800/80/500.
    const FunctionDefaults spot = FunctionDefaultsFor(AreaFuncSpot);
    QVERIFY(spot.a && spot.b && spot.c);
    // 12800 is the packed spot pair from packedValues: minimum grey 0 and maximum grey 50.
    QCOMPARE(*spot.a, 12800);
    QCOMPARE(*spot.b, 80);
    QCOMPARE(*spot.c, 500);
    const FunctionDefaults defect = FunctionDefaultsFor(AreaFuncDefect);
    QVERIFY(defect.a && defect.b && defect.c);
    QCOMPARE(*defect.a, 3);
    QCOMPARE(*defect.b, 45);
    QCOMPARE(*defect.c, 100);
    // The area functions without an A (and similarity without C) keep it.
    QVERIFY(!FunctionDefaultsFor(AreaFuncBlackArea).a);
    QVERIFY(!FunctionDefaultsFor(AreaFuncSimilarity).a && !FunctionDefaultsFor(AreaFuncSimilarity).c);
    // 131073 packs a white count minimum of 1 and maximum of 2. value_or(0) makes an empty C fail
    // the comparison rather than throw.
    QCOMPARE(FunctionDefaultsFor(AreaFuncWhiteCount).c.value_or(0), 131073);
    // OfferedCount counts the true flags: codes 0, 1 and 7 give 3.
    QCOMPARE(OfferedCount(offered({0, 1, 7})), 3);
}

// Walks the method table by code. Each entry must exist and carry its own code. Entries without a
// decode function are skipped.
void TestAreaPanel::panelValuesDecode()
{
    // Whatever the panel lets an operator set, and whatever a change of
    // method or a first area writes, the engine decodes as in range: the
    // screen's and the engine's halves of a method's row agree.
    for (int code = 0; code < kAreaFuncCount; ++code) {
        const AreaMethod* m = areaMethod(code);
        QVERIFY(m && m->code == code);
        if (!m->decode)
            continue;
        // Each slider at either end; a packed pair's two halves each at either end.
        auto ends = [](const AreaSlider& s) { return s.used ? QList<int>{s.min, s.max} : QList<int>{0}; };
        // Writes the low half into 0, then writes the high half into that result, so both halves
        // of a packed A or C take the chosen ends.
        auto pack = [code](PanelSliderId id, int low, int high) {
            return WithSliderValue(code, id, WithSliderValue(code, id, 0, low, false), high, true);
        };
        // Up to 2^5 = 32 combinations per method: two A halves, B, and two C halves, each at
        // either end.
        for (int a1 : ends(m->a))
            for (int a2 : ends(m->a))
                for (int b : ends(m->b))
                    for (int c1 : ends(m->c))
                        for (int c2 : ends(m->c)) {
                            const int a = pack(PanelSliderId::A, a1, a2);
                            const int c = pack(PanelSliderId::C, c1, c2);
                            AreaParams p;
                            QVERIFY2(m->decode(a, b, c, p),
                                     qPrintable(QStringLiteral("%1: %2 %3 %4").arg(m->name).arg(a).arg(b).arg(c)));
                        }
        // Also decodes the method's regular defaults and its firstNotPolygon defaults. An entry
        // absent from a set takes the method's regular default, and one absent from both is 0.
        for (const AreaDefaults& d : {m->defaults, m->firstNotPolygon}) {
            AreaParams p;
            QVERIFY2(m->decode(d.a.value_or(m->defaults.a.value_or(0)), d.b.value_or(m->defaults.b.value_or(0)),
                               d.c.value_or(m->defaults.c.value_or(0)), p),
                     m->name);
        }
    }
}

// shown holds one character per control, in the order the column comment lists them: 1 for shown,
// 0 for hidden.
void TestAreaPanel::visibility_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("details");
    QTest::addColumn<int>("moveMode");
    QTest::addColumn<int>("offeredCount");
    QTest::addColumn<int>("detect");
    QTest::addColumn<bool>("outputs");
    // minSize sensibility maxArea funcButton paraSwitch outputCombo roiSwitch adjustPart moveButtons
    QTest::addColumn<QString>("shown");

    // Without details, min size and max area stay hidden. Defect shows sensibility, the function
    // button and the three area controls.
    QTest::newRow("defect without details") << 0 << false << 0 << 2 << 0 << false << "010100111";
    QTest::newRow("defect with details") << 0 << true << 0 << 2 << 0 << false << "111100111";
    QTest::newRow("spot with details") << 1 << true << 0 << 2 << 0 << false << "111110111";
    QTest::newRow("black area with details") << 4 << true << 0 << 2 << 0 << false << "011100111";
    QTest::newRow("white area with details") << 5 << true << 0 << 2 << 0 << false << "011100111";
    QTest::newRow("similarity with details") << 6 << true << 0 << 2 << 0 << false << "010100111";
    QTest::newRow("white count without details") << 7 << false << 0 << 2 << 0 << false << "010110111";
    // With only one function offered, the function button is hidden: the fourth character is 0.
    QTest::newRow("one function offered") << 0 << true << 0 << 1 << 0 << false << "111000111";
    // The output combo appears only when outputs are offered and the detection is 0. The next row,
    // with detection 1, hides it.
    QTest::newRow("output in detection 0") << 0 << false << 0 << 2 << 0 << true << "010101111";
    QTest::newRow("no output in detection 1") << 0 << false << 0 << 2 << 1 << true << "010100111";
    // Move modes 1 and 2 hide every control except the move buttons.
    QTest::newRow("hidden panel") << 1 << true << 1 << 2 << 0 << true << "000000001";
    QTest::newRow("all move") << 1 << true << 2 << 2 << 0 << true << "000000001";
}

// Each row runs with the area selected. The test then repeats the row unselected and expects at
// least the move buttons, sensibility and function button to be hidden.
void TestAreaPanel::visibility()
{
    QFETCH(int, method);
    QFETCH(bool, details);
    QFETCH(int, moveMode);
    QFETCH(int, offeredCount);
    QFETCH(int, detect);
    QFETCH(bool, outputs);
    QFETCH(QString, shown);

    PanelVisibilityInput in;
    in.selected = true;
    in.method = method;
    in.moveMode = moveMode;
    in.details = details;
    in.offeredCount = offeredCount;
    in.detect = detect;
    in.outputsOffered = outputs;
    const PanelVisibility v = PanelVisibilityFor(in);
    // This array's order must match the shown column's order, or the characters would be checked
    // against the wrong controls.
    const bool got[9] = {v.minSize, v.sensibility, v.maxArea, v.funcButton, v.paraSwitch,
                         v.outputCombo, v.roiSwitch, v.adjustPart, v.moveButtons};
    QString text;
    for (bool b : got)
        text += b ? '1' : '0';
    QCOMPARE(text, shown);

    in.selected = false;
    const PanelVisibility none = PanelVisibilityFor(in);
    QVERIFY(!none.moveButtons && !none.sensibility && !none.funcButton);
}

// Walks the adjust-part cycle for each shape through its captions. NextAdjustPart(part, count)
// steps to the next part and returns to 0 after the last.
void TestAreaPanel::adjustPartCaptions()
{
    // A circle cycles inner radius, outer radius, centre, back to the inner.
    QCOMPARE(AdjustPartCount(RoiShapeCircle, 0), 3);
    int part = 0;
    // Four captions over three parts: the fourth repeats the first because part 2 wraps to 0.
    const int circleCaptions[] = {28, 26, 27, 28};
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(AdjustPartCaption(RoiShapeCircle, part), Msg(circleCaptions[k]));
        const std::array<QString, 4> steps = StepCaptions(RoiShapeCircle, part);
        const QStringList got(steps.begin(), steps.end());
        // The two radius parts step by +10, +1, -1, -10. The centre part steps up, left, down and
        // right in the order that stepButtons' rows use for step indices 0 to 3.
        if (part < 2)
            QCOMPARE(got, (QStringList{"+10", "+1", "-1", "-10"}));
        else
            QCOMPARE(got, (QStringList{"Y -1", "X -1", "Y +1", "X +1"}));
        part = NextAdjustPart(part, 3);
    }
    // A five-point polygon runs "Point 1" .. "Point 5" and back to 1.
    QCOMPARE(AdjustPartCount(RoiShapePolygon, 5), 5);
    part = 0;
    for (int k = 0; k < 6; ++k) {
        // Msg(31) takes the vertex number: k % 5 + 1 runs 1 to 5, and k = 5 gives 1 again after
        // the wrap.
        QCOMPARE(AdjustPartCaption(RoiShapePolygon, part), Msg(31).arg(k % 5 + 1));
        part = NextAdjustPart(part, 5);
    }
    // On a rectangle, part 0 is the top-left corner and part 1 the bottom-right, as stepButtons'
    // rows show. NextAdjustPart(1, 2) wraps to 0.
    QCOMPARE(AdjustPartCaption(RoiShapeRect, 0), Msg(30));
    QCOMPARE(AdjustPartCaption(RoiShapeRect, 1), Msg(29));
    QCOMPARE(NextAdjustPart(1, 2), 0);
    QCOMPARE(StepCaptions(RoiShapeRect, 0)[0], QStringLiteral("Y -1"));
    QCOMPARE(MoveModeCaption(MoveModeShowPanel), Msg(12));
    QCOMPARE(MoveModeCaption(MoveModeHidePanel), Msg(32));
    QCOMPARE(MoveModeCaption(MoveModeAll), Msg(34));
}

// Shapes are plain ints: 1 must equal RoiShapeRect and 4 RoiShapeCircle, and any other code takes
// the polygon branch. Step indices 0 to 3 map to the four step captions of the part.
void TestAreaPanel::stepButtons_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("step");
    QTest::addColumn<QList<int>>("before");   // rect l t r b | circle cx cy r1 r2 | polygon point x y
    QTest::addColumn<QList<int>>("after");

    // Rectangle: l, t, r, b in view pixels of a 640 x 400 screen.
    QTest::newRow("rect TL step 0: top - 1") << 1 << 0 << 0 << QList<int>{100, 100, 200, 150}
                                             << QList<int>{100, 99, 200, 150};
    QTest::newRow("rect TL step 1: left - 1") << 1 << 0 << 1 << QList<int>{100, 100, 200, 150}
                                              << QList<int>{99, 100, 200, 150};
    QTest::newRow("rect TL step 2: top + 1") << 1 << 0 << 2 << QList<int>{100, 100, 200, 150}
                                             << QList<int>{100, 101, 200, 150};
    QTest::newRow("rect TL step 3: left + 1") << 1 << 0 << 3 << QList<int>{100, 100, 200, 150}
                                              << QList<int>{101, 100, 200, 150};
    QTest::newRow("rect BR step 0: bottom - 1") << 1 << 1 << 0 << QList<int>{100, 100, 200, 150}
                                                << QList<int>{100, 100, 200, 149};
    QTest::newRow("rect BR step 3: right + 1") << 1 << 1 << 3 << QList<int>{100, 100, 200, 150}
                                               << QList<int>{100, 100, 201, 150};
    // A corner already on the screen border does not move past it: top stays 0, and right stays
    // 639, the last column of 640.
    QTest::newRow("rect TL at the top border") << 1 << 0 << 0 << QList<int>{0, 0, 200, 150}
                                               << QList<int>{0, 0, 200, 150};
    QTest::newRow("rect BR at the right border") << 1 << 1 << 3 << QList<int>{100, 100, 639, 399}
                                                 << QList<int>{100, 100, 639, 399};
    // Circle: cx, cy, r1, r2.
    QTest::newRow("circle inner + 10") << 4 << 0 << 0 << QList<int>{300, 200, 50, 20} << QList<int>{300, 200, 50, 30};
    // A step of -10 on an inner radius of 5 stops at 0.
    QTest::newRow("circle inner - 10") << 4 << 0 << 3 << QList<int>{300, 200, 50, 5} << QList<int>{300, 200, 50, 0};
    // The inner radius stops one below the outer: 45 + 10 would be 55, but it ends at 49 under an
    // outer radius of 50.
    QTest::newRow("circle inner up to the outer") << 4 << 0 << 0 << QList<int>{300, 200, 50, 45}
                                                  << QList<int>{300, 200, 50, 49};
    QTest::newRow("circle outer + 1") << 4 << 1 << 1 << QList<int>{300, 200, 50, 20} << QList<int>{300, 200, 51, 20};
    QTest::newRow("circle outer - 10") << 4 << 1 << 3 << QList<int>{300, 200, 50, 20} << QList<int>{300, 200, 40, 20};
    // Asking for an outer radius of 205 around y 195 would cross the screen. The row expects
    // radius 199 with the centre shifted to 199, so the circle spans y 0 to 398 inside the
    // 400-pixel height.
    QTest::newRow("circle outer at the border") << 4 << 1 << 0 << QList<int>{300, 195, 195, 20}
                                                << QList<int>{300, 199, 199, 20};
    QTest::newRow("circle centre y - 1") << 4 << 2 << 0 << QList<int>{300, 200, 50, 20} << QList<int>{300, 199, 50, 20};
    QTest::newRow("circle centre x + 1") << 4 << 2 << 3 << QList<int>{300, 200, 50, 20} << QList<int>{301, 200, 50, 20};
    // Polygon: vertex part, its x and y.
    QTest::newRow("polygon vertex 1 y - 1") << 2 << 1 << 0 << QList<int>{200, 100} << QList<int>{200, 99};
    QTest::newRow("polygon vertex 1 x - 1") << 2 << 1 << 1 << QList<int>{200, 100} << QList<int>{199, 100};
    QTest::newRow("polygon vertex 1 x + 1") << 2 << 1 << 3 << QList<int>{200, 100} << QList<int>{201, 100};
    // A vertex at x 0 stepped left stays at 0. The next row keeps a vertex at y 399 on a step
    // down.
    QTest::newRow("polygon vertex at the left edge") << 2 << 1 << 1 << QList<int>{0, 100} << QList<int>{0, 100};
    QTest::newRow("polygon vertex at the bottom edge") << 2 << 1 << 2 << QList<int>{200, 399}
                                                       << QList<int>{200, 399};
}

// Builds detection 0 with a single area of the row's shape. A polygon gets fixed vertices at (300,
// 300) and (350, 200) around the tested vertex 1. Only the stepped values are compared afterward.
void TestAreaPanel::stepButtons()
{
    QFETCH(int, shape);
    QFETCH(int, part);
    QFETCH(int, step);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);

    CammerSingleton set;
    set.roiCount[0] = 1;
    if (shape == RoiShapeRect) {
        setRect(set, 0, 0, QRect(QPoint(before[0], before[1]), QPoint(before[2], before[3])));
    } else if (shape == RoiShapeCircle) {
        setCircle(set, 0, 0, before[0], before[1], before[2], before[3]);
    } else {
        setPolygon(set, 0, 0, QPolygon({QPoint(300, 300), QPoint(before[0], before[1]), QPoint(350, 200)}));
    }
    QVERIFY(StepArea(set, 0, 0, part, step));

    QList<int> got;
    if (shape == RoiShapeRect) {
        const QRect r = set.roiRect[0][0].rect;
        got = {r.left(), r.top(), r.right(), r.bottom()};
    } else if (shape == RoiShapeCircle) {
        const Circle& c = set.roiCircle[0][0];
        got = {c.cx, c.cy, c.r1, c.r2};
    } else {
        got = {set.roiPolygon[0][0].point(1).x(), set.roiPolygon[0][0].point(1).y()};
    }
    QCOMPARE(got, after);
    // The image rectangle follows the outline (a scale of 10).
    const cv::Rect r = set.AreaImageRect(0, 0);
    QVERIFY(r.x >= 0 && r.y >= 0 && r.x + r.width <= 64 && r.y + r.height <= 40);
    if (shape == RoiShapeRect)
        QCOMPARE(r.x, after[0] / 10);
}

// Part 3 does not exist on a three-vertex polygon (parts 0 to 2). The step must fail and leave the
// points as they were. A shape code with no branch must fail too.
void TestAreaPanel::polygonStepBeyondPoints()
{
    CammerSingleton set;
    set.roiCount[0] = 1;
    const QPolygon p({QPoint(100, 100), QPoint(200, 100), QPoint(150, 200)});
    setPolygon(set, 0, 0, p);
    QVERIFY(!StepArea(set, 0, 0, 3, 0));
    QCOMPARE(points(set.roiPolygon[0][0]), p);
    set.roiShape[0][0] = 3;   // an unknown shape code
    QVERIFY(!StepArea(set, 0, 0, 0, 0));
}

// The rows pin a boundary. From x 4 a left step is allowed; from x 3 it is refused, and then no
// area moves at all, not just the polygon.
void TestAreaPanel::moveGroup_data()
{
    QTest::addColumn<int>("polygonX");   // left-most x of the polygon (area 1 of 3)
    QTest::addColumn<int>("dx");
    QTest::addColumn<bool>("moves");

    QTest::newRow("polygon at x = 3, left: nothing moves") << 3 << -1 << false;
    QTest::newRow("polygon at x = 4, left: all move") << 4 << -1 << true;
    QTest::newRow("polygon at x = 3, right: all move") << 3 << 1 << true;
}

// Builds three areas of different shapes in detection 0. The whole set is copied first, so a
// refused move can be checked as leaving every field untouched.
void TestAreaPanel::moveGroup()
{
    QFETCH(int, polygonX);
    QFETCH(int, dx);
    QFETCH(bool, moves);

    CammerSingleton set;
    set.roiCount[0] = 3;
    setRect(set, 0, 0, QRect(QPoint(100, 100), QPoint(200, 150)));
    setPolygon(set, 0, 1, QPolygon({QPoint(polygonX, 50), QPoint(60, 50), QPoint(40, 90)}));
    setCircle(set, 0, 2, 300, 200, 40, 0);
    const CammerSingleton before = set;

    const std::vector<int> moved = MoveAreas(set, 0, 0, 2, dx, 0, QSize(640, 400));
    if (!moves) {
        QVERIFY(moved.empty());
        QVERIFY(set == before);
        return;
    }
    // The returned indices list every moved area. A successful move shifts all three by dx, and
    // each keeps its shape.
    QVERIFY(moved == (std::vector<int>{0, 1, 2}));
    QCOMPARE(set.roiRect[0][0].rect, before.roiRect[0][0].rect.translated(dx, 0));
    QCOMPARE(points(set.roiPolygon[0][1]), points(before.roiPolygon[0][1]).translated(dx, 0));
    QCOMPARE(set.roiCircle[0][2].cx, 300 + dx);
    // The polygon's image left follows the move at a scale of 10: for example, 4 - 1 = 3 gives 0.
    QCOMPARE(set.roiPolygon[0][1].imgLeft, (polygonX + dx) / 10);
}

// Both detections are run because the output numbers behave differently for detection 0.
void TestAreaPanel::removeArea_data()
{
    QTest::addColumn<int>("d");
    QTest::newRow("detection 0") << 0;
    QTest::newRow("detection 1") << 1;
}

// Fills five areas: rectangles at 0 to 2, a circle at 3 and a polygon at 4. Every field carries
// its index in its value, so a shift after removing area 2 shows in the numbers.
void TestAreaPanel::removeArea()
{
    QFETCH(int, d);
    CammerSingleton set;
    AreaMaskArray masks;
    set.roiCount[d] = 5;
    for (int i = 0; i < 5; ++i) {
        if (i == 3)
            setCircle(set, d, i, 300, 200, 30, 10);
        else if (i == 4)
            setPolygon(set, d, i, QPolygon({QPoint(10, 10), QPoint(90, 10), QPoint(50, 80)}));
        else
            setRect(set, d, i, QRect(10 * i, 10 * i, 50, 50));
        set.roiMethod[d][i] = i;
        set.roiMinSize[d][i] = 100 + i;
        set.roiSensibility[d][i] = 200 + i;
        set.roiMaxArea[d][i] = 300 + i;
        set.roiOutput[i] = i % 4;
        set.roiNgCount[d][i] = 1000 + i;
        // Each area's mask is built from its final outline and kept, so the test can check that
        // removal moves masks rather than rebuilding them.
        masks[d][i] = set.UpdateAreaMask(d, i);
    }
    const CammerSingleton before = set;
    // The cv::Mat copy shares area 4's pixel buffer. The data pointer compare below therefore
    // shows the same buffer now sits at slot 3.
    const cv::Mat mask4 = masks[d][4];

    QVERIFY(RemoveArea(set, masks, d, 2));
    QCOMPARE(set.roiCount[d], 4);
    for (int i = 2; i < 4; ++i) {
        QCOMPARE(set.roiShape[d][i], before.roiShape[d][i + 1]);
        // After removing 2, slot i holds old area i + 1: method 3 lands at 2 and method 4 at 3.
        QCOMPARE(set.roiMethod[d][i], i + 1);
        QCOMPARE(set.roiMinSize[d][i], 101 + i);
        QCOMPARE(set.roiSensibility[d][i], 201 + i);
        QCOMPARE(set.roiMaxArea[d][i], 301 + i);
        // The output numbers move only with detection 0's areas.
        QCOMPARE(set.roiOutput[i], d == 0 ? (i + 1) % 4 : i % 4);
        // The NG counters stay with their index.
        QCOMPARE(set.roiNgCount[d][i], 1000 + i);
    }
    QVERIFY(set.roiCircle[d][2] == before.roiCircle[d][3]);
    QVERIFY(set.roiPolygon[d][3] == before.roiPolygon[d][4]);
    QVERIFY(masks[d][3].data == mask4.data);
    QVERIFY(masks[d][4].empty());
    // Not an area of the detection: nothing changes.
    const CammerSingleton after = set;
    // With four areas left, index 4 is past the end, and -1 is before the start: both are refused.
    QVERIFY(!RemoveArea(set, masks, d, 4));
    QVERIFY(!RemoveArea(set, masks, d, -1));
    QVERIFY(set == after);
}

// The panel stacks its slider rows below the area if they fit above the bottom margin, else above
// the area's top, else against the margin. Each row is h + 5 apart.
void TestAreaPanel::placement_data()
{
    QTest::addColumn<int>("showW");
    QTest::addColumn<int>("showH");
    QTest::addColumn<bool>("details");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<QRect>("sensibility");
    QTest::addColumn<QRect>("funcButton");

    // Small: h 40, stack 4h + 24 = 184 (details) or 2h + 12 = 92, margin 50.
    QTest::newRow("small, below") << 1024 << 600 << true << 100 << 50 << 200 << QRect(100, 205, 600, 40)
                                  << QRect(143, 340, 70, 40);
    QTest::newRow("small, below without details") << 1024 << 600 << false << 100 << 50 << 400
                                                  << QRect(100, 405, 600, 40) << QRect(143, 450, 70, 40);
    // Below would end at 455 + 184 = 639 past 600 - 50, so the stack sits above: 300 - 184 = 116.
    QTest::newRow("small, above") << 1024 << 600 << true << 100 << 300 << 450 << QRect(100, 116, 600, 40)
                                  << QRect(143, 251, 70, 40);
    // Neither side fits, since 150 - 184 is below 0. The stack is pinned so that it ends at 600 -
    // 50 = 550: 550 - 184 = 366.
    QTest::newRow("small, at the bottom margin") << 1024 << 600 << true << 100 << 150 << 450
                                                 << QRect(100, 366, 600, 40) << QRect(143, 501, 70, 40);
    // A left of 300 would run past the screen, so x is pulled to 1024 - 760 = 264.
    QTest::newRow("small, pulled left to gShowW - 760") << 1024 << 600 << false << 300 << 50 << 200
                                                        << QRect(264, 205, 600, 40) << QRect(307, 250, 70, 40);
    // Large: h 45, stack 4h + 24 = 204, margin 70; x 400, width gShowW / 2 + 25.
    QTest::newRow("large 1920, below") << 1920 << 1080 << true << 100 << 50 << 200 << QRect(400, 205, 985, 45)
                                       << QRect(483, 355, 120, 45);
    QTest::newRow("large 1920, above") << 1920 << 1080 << true << 100 << 700 << 900 << QRect(400, 496, 985, 45)
                                       << QRect(483, 646, 120, 45);
    QTest::newRow("large 1920, at the bottom margin") << 1920 << 1080 << true << 100 << 150 << 900
                                                      << QRect(400, 806, 985, 45) << QRect(483, 956, 120, 45);
    // 1280 x 800: the row (400 .. 1387) would reach under the page (1040):
    // sliders and row move left together, as far as the zoom buttons (80),
    // then the row narrows its gaps.
    QTest::newRow("large 1280, moved clear of the page") << 1280 << 800 << true << 100 << 50 << 200
                                                         << QRect(80, 205, 665, 45) << QRect(160, 355, 120, 45);
}

// Checks the slider rectangles and the function row for each row. With details on, max area sits
// one step under sensibility and min size two steps under.
void TestAreaPanel::placement()
{
    QFETCH(int, showW);
    QFETCH(int, showH);
    QFETCH(bool, details);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, bottom);
    QFETCH(QRect, sensibility);
    QFETCH(QRect, funcButton);

    const PanelPlacement p = PlacePanel({left, top, bottom}, details, showW, showH, false);
    QCOMPARE(p.sensibility, sensibility);
    QCOMPARE(p.funcButton, funcButton);
    // One row plus the 5-pixel gap: 45 on the small layout, 50 on the large.
    const int step = sensibility.height() + 5;
    if (details) {
        QCOMPARE(p.maxArea, sensibility.translated(0, step));
        QCOMPARE(p.minSize, sensibility.translated(0, 2 * step));
    }
    // The row's order and offsets: label, function, switch, output, area
    // switch, part, four steps.
    QCOMPARE(p.funcLabel.left(), sensibility.left());
    QVERIFY(p.funcButton.left() < p.paraSwitch.left() && p.paraSwitch.left() < p.outputCombo.left() && p.outputCombo.left() < p.roiSwitch.left() && p.roiSwitch.left() < p.adjustPart.left() && p.adjustPart.left() < p.step[0].left());
    QCOMPARE(p.step[3].top(), funcButton.top());
}

// Twelve rows: two screen sizes, the page on either side, and the area at three left edges, named
// for example "1280 page right, area at 300".
void TestAreaPanel::placementClearOfPage_data()
{
    QTest::addColumn<int>("showW");
    QTest::addColumn<int>("showH");
    QTest::addColumn<bool>("pageAtLeft");
    QTest::addColumn<int>("areaLeft");

    for (const QSize s : {QSize(1280, 800), QSize(1024, 600)})
        for (bool atLeft : {false, true})
            for (int left : {0, 300, 900}) {
                const QByteArray name = QByteArray::number(s.width()) + (atLeft ? " page left" : " page right") + ", area at " + QByteArray::number(left);
                QTest::newRow(name.constData()) << s.width() << s.height() << atLeft << left;
            }
}

// PageRoomFor gives the horizontal span the page column leaves free. Every panel rectangle must
// fit inside it and above the screen's bottom.
void TestAreaPanel::placementClearOfPage()
{
    QFETCH(int, showW);
    QFETCH(int, showH);
    QFETCH(bool, pageAtLeft);
    QFETCH(int, areaLeft);

    const PageRoom room = PageRoomFor(showW, pageAtLeft);
    const PanelPlacement p = PlacePanel({areaLeft, 50, 150}, true, showW, showH, pageAtLeft);
    const QRect all[] = {p.sensibility, p.maxArea, p.minSize, p.funcLabel, p.funcButton, p.paraSwitch,
                         p.outputCombo, p.roiSwitch, p.adjustPart, p.step[0], p.step[1], p.step[2], p.step[3]};
    // Docked right, the zoom buttons (x 5 to 75) stand at the left edge;
    // docked left, the page itself; either way the page ends on the screen.
    QVERIFY(room.left >= (pageAtLeft ? (showW > 1024 ? 240 : 120) : 76));
    QVERIFY(room.right <= showW - (pageAtLeft ? 0 : (showW > 1024 ? 240 : 120)));
    for (const QRect& r : all) {
        // QRect::right() is left + width - 1, so room.right is an exclusive bound.
        QVERIFY2(r.left() >= room.left && r.right() < room.right,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
        QVERIFY(r.bottom() < showH);
    }
    // At these sizes shifting is enough: no button is narrowed.
    QCOMPARE(p.funcButton.width(), showW > 1024 ? 120 : 70);
    QCOMPARE(p.step[3].width(), showW > 1024 ? 93 : 56);

    // The move row and the cavity boxes keep clear of the page as well.
    const SlotControlsGeometry g = FitControlsToRoom(SlotControlsLayout(showW, showH), room);
    for (const QRect& r : g.moveButton)
        QVERIFY(r.left() >= room.left && r.right() < room.right);
    for (const QRect& r : g.cavityBox)
        QVERIFY(r.left() >= room.left && r.right() < room.right);
}

QTEST_MAIN(TestAreaPanel)
#include "tst_areapanel.moc"
