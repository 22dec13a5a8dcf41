// The fast turn of a model against OpenCV's warpAffine: the same bits on
// every pixel, whatever the angle, size, row sampling and content.
#include "turnbilinear.h"

#include "maskedncc.h"

#include <QtTest>

#include <opencv2/imgproc.hpp>

namespace {

// Texture with runs of 0 and 255 (clipped pixels) and sharp steps.
cv::Mat content(cv::Size size, uint64_t seed)
{
    // Seeded, so each case redraws the same content on every run.
    cv::RNG rng(seed);
    cv::Mat img(size, CV_8UC1);
    // The upper bound 256 is exclusive, giving bytes 0 to 255.
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    for (int k = 0; k < 6; ++k) {
        const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
        // Six filled discs alternating 0 and 255, radius 2 to 19, add saturated runs and sharp
        // steps to the noise.
        cv::circle(img, c, rng.uniform(2, 20), cv::Scalar(k % 2 ? 255 : 0), cv::FILLED);
    }
    return img;
}

// The inverse map a search turns a model with: about its centre, every
// rowStep-th row.
cv::Mat turnMap(cv::Size size, double angle, int rowStep)
{
    cv::Mat inv;
    // getRotationMatrix2D maps the model onto the turned picture; its inverse maps each output
    // pixel back to a source position, the form WARP_INVERSE_MAP expects. The centre uses integer
    // halves: 201 x 99 turns about (100, 49).
    cv::invertAffineTransform(
        cv::getRotationMatrix2D(cv::Point2f(float(size.width / 2), float(size.height / 2)), angle, 1.0), inv);
    // Scaling the column that multiplies the output row makes output row r read the source
    // position of row r * rowStep; with rowStep 3, output row 2 samples turned row 6.
    inv.col(1) *= double(rowStep);
    return inv;
}

}   // namespace

class TestTurnBilinear : public QObject {
    Q_OBJECT

private slots:
    // Each test ends with the last kernel in the available list selected, so a kernel set by one
    // row does not carry into the next test.
    void cleanup() { SetNccKernels(NccKernelsAvailable().back()); }
    void sameBitsAsWarpAffine_data();
    void sameBitsAsWarpAffine();
    void onlyTheKeptPixels();
};

void TestTurnBilinear::sameBitsAsWarpAffine_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("rowStep");
    QTest::addColumn<double>("first");   // degrees; then 60 more angles drawn
    QTest::addColumn<int>("kernels");
    // Every vector kernel this processor runs.
    for (NccKernels k : NccKernelsAvailable()) {
        // Only two names are told apart; any kernel other than Avx2 is labelled "base".
        const char* name = k == NccKernels::Avx2 ? "avx2" : "base";
        const auto row = [&](const char* what) -> QTestData& { return QTest::addRow("%s, %s", what, name); };
        row("200 x 200") << QSize(200, 200) << 1 << 0.0 << int(k);
        row("200 x 200, a billionth of a degree") << QSize(200, 200) << 1 << 1e-9 << int(k);
        row("50 x 50, a grid angle") << QSize(50, 50) << 1 << 0.05 << int(k);
        row("odd 201 x 99, rows sampled") << QSize(201, 99) << 3 << -7.3 << int(k);
        row("41 x 31, half a turn") << QSize(41, 31) << 1 << 180.0 << int(k);
        row("1 x 4") << QSize(1, 4) << 1 << 29.95 << int(k);
        row("648 x 486, rows sampled") << QSize(648, 486) << 7 << 12.5 << int(k);
    }
}

void TestTurnBilinear::sameBitsAsWarpAffine()
{
    QFETCH(QSize, size);
    QFETCH(int, rowStep);
    QFETCH(double, first);
    QFETCH(int, kernels);
    SetNccKernels(NccKernels(kernels));
    const cv::Size s(size.width(), size.height());
    // The seed mixes the area and the row step, so each size and sampling gets different content.
    const cv::Mat src = content(s, uint64_t(s.area() + rowStep));
    // The output keeps the width and takes ceil(height / rowStep) rows: 99 rows at step 3 give 33,
    // 486 at step 7 give (486 + 6) / 7 = 70.
    const cv::Size out(s.width, (s.height + rowStep - 1) / rowStep);
    cv::RNG rng(uint64_t(s.width));
    for (int k = 0; k <= 60; ++k) {
        // After the row's own angle, every third draw is anywhere in ±180 degrees and the rest lie
        // on the 0.05 degree grid within ±30.
        const double angle = k == 0 ? first : k % 3 == 0 ? rng.uniform(-180.0, 180.0)
                                                         : std::round(rng.uniform(-30.0, 30.0) / 0.05) * 0.05;
        const cv::Mat inv = turnMap(s, angle, rowStep);
        cv::Mat want, got;
        // The reference is bilinear, reads outside the source as 0, and uses the same inverse map
        // and output size as the call under test.
        cv::warpAffine(src, want, inv, out, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                       cv::Scalar(0));
        TurnBilinear(src, inv, out, got);
        // Any differing pixel fails; the angle is printed with 17 significant digits so the exact
        // double can be replayed.
        QVERIFY2(cv::countNonZero(want != got) == 0, qPrintable(QStringLiteral("angle %1").arg(angle, 0, 'g', 17)));
    }
    // Any map, shifted and scaled as well; the first two put positions on
    // halves of the fixed point's unit (rounded to even, not up).
    for (int k = 0; k < 42; ++k) {
        cv::Mat inv(2, 3, CV_64F);
        // Random coefficients in ±1.5 give shears and scales, and the offsets reach 20 pixels past
        // either edge, so many positions fall outside the source.
        rng.fill(inv, cv::RNG::UNIFORM, -1.5, 1.5);
        inv.at<double>(0, 2) = rng.uniform(-20.0, double(s.width) + 20);
        inv.at<double>(1, 2) = rng.uniform(-20.0, double(s.height) + 20);
        // The two fixed maps differ only in the sign of the first coefficient.
        if (k < 2)
            inv = (cv::Mat_<double>(2, 3) << (k ? -1.0 : 1.0) / 2048, 1.0 + 1.0 / 2048, 2.0, 1.0 / 2048, 0.5 + 3.0 / 2048,
                   1.0 + 0.5 / 1024);
        cv::Mat want, got;
        cv::warpAffine(src, want, inv, out, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                       cv::Scalar(0));
        TurnBilinear(src, inv, out, got);
        QVERIFY2(cv::countNonZero(want != got) == 0, qPrintable(QStringLiteral("map %1").arg(k)));
    }
}

void TestTurnBilinear::onlyTheKeptPixels()
{
    const cv::Size s(120, 90);
    const cv::Mat src = content(s, 7);
    // The kept region is a filled ellipse almost as large as the picture, centred on it.
    cv::Mat only(s, CV_8UC1, cv::Scalar(0));
    cv::ellipse(only, {60, 45}, {50, 35}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
    const cv::Mat inv = turnMap(s, 13.35, 1);
    cv::Mat want, got;
    cv::warpAffine(src, want, inv, s, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));
    // Outside the mask the expected result is 0.
    want.setTo(0, only == 0);
    for (NccKernels k : NccKernelsAvailable()) {
        SetNccKernels(k);
        // got starts at 99 everywhere, so matching the zeros outside the ellipse shows
        // TurnBilinear writes those pixels rather than leaving them as they were.
        got = cv::Mat(s, CV_8UC1, cv::Scalar(99));
        TurnBilinear(src, inv, s, got, only);
        QCOMPARE(cv::countNonZero(want != got), 0);
    }
}

QTEST_GUILESS_MAIN(TestTurnBilinear)
#include "tst_turnbilinear.moc"
