// Masked correlation of one window: the value the definition gives, for
// every width (whole steps and the pixels after them), masked or not, for
// windows large and bright enough to overflow 32-bit sums, by every vector
// kernel the processor runs, and on a sample
// of the rows (the definition over those rows alone); the same with the
// window's sums made apart (as a search shares them between angles), over
// tiles of every width, and the tiles' agreement as its definition gives it
// (also on every second or fourth row of each tile).  The
// correlations through an image's spectrum: matchTemplate's, at every size
// a search meets (one column, a template as wide as the image).  The
// agreement of the
// tiles: lowered by the share a part lies over, low at a wrong place, blind
// to tiles without texture.
#include "imagespectrum.h"
#include "maskedncc.h"
#include "testenv.h"

#include <QtTest>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

Q_DECLARE_METATYPE(NccKernels)

namespace {

struct Reference {
    double ncc = -1, mean = 0, stddev = 0;
};

// The definition's sums over the pixels counted, in doubles.
struct Sums {
    double n = 0, sT = 0, sTT = 0, sI = 0, sII = 0, sTI = 0;
    void add(double t, double v)
    {
        n += 1;
        sT += t;
        sTT += t * t;
        sI += v;
        sII += v * v;
        sTI += t * v;
    }
    double varT() const { return sTT - sT * sT / n; }
    double varI() const { return sII - sI * sI / n; }
    // -1 when either side is flat.
    double ncc() const
    {
        return varT() > 1e-9 && varI() > 1e-9 ? (sTI - sT * sI / n) / std::sqrt(varT() * varI()) : -1;
    }
};

// Straight from the definition, in doubles.
Reference reference(const cv::Mat& image, const cv::Mat& pattern, const cv::Mat& mask, int x0, int y0)
{
    Sums s;
    for (int y = 0; y < pattern.rows; ++y)
        for (int x = 0; x < pattern.cols; ++x)
            if (mask.empty() || mask.at<uchar>(y, x))
                s.add(pattern.at<uchar>(y, x), image.at<uchar>(y0 + y, x0 + x));
    Reference r;
    r.mean = s.sI / s.n;
    r.stddev = s.varI() > 0 ? std::sqrt(s.varI() / s.n) : 0;
    r.ncc = s.ncc();
    return r;
}

// The model's agreement from the definition: the mean over the tiles of a
// grid x grid cut with texture in the pattern (at least 16 pixels, variance
// above 4) of their correlations, those below 0 taken as 0; knownOnly: the
// window's pixels at 0 or 255 left out; rowEvery: of each tile only its
// first row and every rowEvery-th after it.
double referenceAgreement(const cv::Mat& image, const cv::Mat& pattern, const cv::Mat& mask, int x0, int y0, int grid,
                          bool knownOnly, int rowEvery = 1)
{
    double sum = 0;
    int tiles = 0;
    for (int ty = 0; ty < grid; ++ty)
        for (int tx = 0; tx < grid; ++tx) {
            Sums s;
            for (int y = pattern.rows * ty / grid; y < pattern.rows * (ty + 1) / grid; y += rowEvery)
                for (int x = pattern.cols * tx / grid; x < pattern.cols * (tx + 1) / grid; ++x) {
                    const double v = image.at<uchar>(y0 + y, x0 + x);
                    if ((mask.empty() || mask.at<uchar>(y, x)) && !(knownOnly && (v == 0 || v == 255)))
                        s.add(pattern.at<uchar>(y, x), v);
                }
            if (s.n < 16 || s.varT() <= 4 * s.n)
                continue;
            ++tiles;
            sum += s.varI() > 1e-9 ? std::max(0.0, s.ncc()) : 0.0;
        }
    return tiles ? sum / tiles : -1;
}

}   // namespace

class TestMaskedNcc : public QObject {
    Q_OBJECT
private slots:
    void init() { env_ = std::make_unique<TestEnv>(); }
    void cleanup()
    {
        SetNccKernels(NccKernelsAvailable().back());
        env_.reset();
    }

    void windowAsDefined_data();
    void windowAsDefined();
    void agreementFollowsTheUncoveredShare_data();
    void agreementFollowsTheUncoveredShare();
    void spectraAsMatchTemplate_data();
    void spectraAsMatchTemplate();
    void productAsMulSpectrums_data();
    void productAsMulSpectrums();

private:
    std::unique_ptr<TestEnv> env_;
};

void TestMaskedNcc::windowAsDefined_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<int>("bright");    // 0 noise, else a near-saturated picture
    QTest::addColumn<int>("rowStep");   // every n-th row counts
    QTest::addColumn<NccKernels>("kernels");
    struct Case {
        const char* name;
        QSize size;
        bool masked;
        int bright, rowStep;
    };
    const Case cases[] = {
        {"narrower than a step", QSize(7, 5), false, 0, 1},
        {"one step and a tail, masked", QSize(23, 17), true, 0, 1},
        {"less than a step, more than half", QSize(13, 9), false, 0, 1},
        {"half a step, masked", QSize(8, 11), true, 0, 1},
        {"tiles of 8 to 15 and past a step", QSize(117, 60), true, 250, 1},
        {"whole steps", QSize(64, 40), false, 0, 1},
        {"rotated model size, masked", QSize(200, 200), true, 0, 1},
        {"large and bright", QSize(640, 512), false, 250, 1},
        {"large and bright, masked", QSize(641, 509), true, 250, 1},
        {"every third row", QSize(64, 40), false, 0, 3},
        {"every fourth row, masked, last row sampled", QSize(23, 17), true, 0, 4},
        {"every seventh row, large and bright, masked", QSize(641, 509), true, 250, 7},
    };
    // Each kernel in turn (one the processor lacks is skipped).
    const std::pair<NccKernels, const char*> kernels[] = {{NccKernels::Base, "base"}, {NccKernels::Avx2, "avx2"}};
    for (const auto& k : kernels)
        for (const Case& c : cases)
            QTest::addRow("%s: %s", k.second, c.name) << c.size << c.masked << c.bright << c.rowStep << k.first;
}

void TestMaskedNcc::windowAsDefined()
{
    QFETCH(QSize, size);
    QFETCH(bool, masked);
    QFETCH(int, bright);
    QFETCH(int, rowStep);
    QFETCH(NccKernels, kernels);
    const std::vector<NccKernels> can = NccKernelsAvailable();
    if (std::find(can.begin(), can.end(), kernels) == can.end())
        QSKIP("this processor lacks the kernel");
    SetNccKernels(kernels);
    cv::RNG rng(static_cast<uint64_t>(size.width() * 131 + size.height()));
    const int w = size.width(), h = size.height();
    cv::Mat image(h + 6, w + 9, CV_8UC1);
    rng.fill(image, cv::RNG::UNIFORM, bright, 256);
    cv::Mat pattern(h, w, CV_8UC1);
    rng.fill(pattern, cv::RNG::UNIFORM, bright, 256);
    cv::Mat mask;
    if (masked) {
        mask = cv::Mat::zeros(h, w, CV_8UC1);
        cv::ellipse(mask, {w / 2, h / 2}, {std::max(1, w / 2), std::max(1, h / 2)}, 0, 0, 360, cv::Scalar(255),
                    cv::FILLED);
    }
    MaskedNcc ncc;
    if (rowStep == 1) {
        ncc.set(pattern, mask);
    } else {
        // The sampled rows, and the definition's mask without the others.
        const cv::Mat full = mask.empty() ? cv::Mat(h, w, CV_8UC1, cv::Scalar(255)) : mask;
        cv::Mat rowsOnly = cv::Mat::zeros(h, w, CV_8UC1);
        cv::Mat samplePattern, sampleMask;
        for (int y = 0; y < h; y += rowStep) {
            full.row(y).copyTo(rowsOnly.row(y));
            samplePattern.push_back(pattern.row(y));
            sampleMask.push_back(full.row(y));
        }
        ncc.setRows(samplePattern, sampleMask, rowStep, h);
        QCOMPARE(ncc.size(), cv::Size(w, h));
        mask = rowsOnly;
    }
    // Correlated windows too: the pattern less an offset lies at (3, 2).
    cv::Mat near = pattern - 3;
    near.copyTo(image(cv::Rect(3, 2, w, h)));
    for (const cv::Point at : {cv::Point(0, 0), cv::Point(3, 2), cv::Point(9, 6), cv::Point(5, 1)}) {
        const MaskedNcc::Window got = ncc.at(image, at.x, at.y);
        const Reference want = reference(image, pattern, mask, at.x, at.y);
        QVERIFY2(std::abs(got.ncc - want.ncc) < 1e-9, qPrintable(QStringLiteral("%1 %2").arg(got.ncc).arg(want.ncc)));
        QVERIFY(std::abs(got.mean - want.mean) < 1e-9);
        QVERIFY(std::abs(got.stddev - want.stddev) < 1e-6);
        // The window's sums made apart: the same to the last bit.
        const MaskedNcc::Window apart = ncc.at(image, at.x, at.y, ncc.sumsAt(image, at.x, at.y));
        QVERIFY(apart.ncc == got.ncc && apart.mean == got.mean && apart.stddev == got.stddev);
        // Cut into tiles of every width a search meets (1 to 40 pixels):
        // over all of them the window's measure, with the window's sums made
        // apart the same to the last bit.
        for (int grid : {1, 3, 7, 16}) {
            const MaskedNcc::TileSums sums = ncc.tileSums(grid);
            const std::vector<uchar> all(size_t(grid * grid), 1);
            const double whole = ncc.nccOnTiles(image, at.x, at.y, sums, all);
            QVERIFY2(std::abs(whole - want.ncc) < 1e-9, qPrintable(QStringLiteral("grid %1").arg(grid)));
            QCOMPARE(ncc.nccOnTiles(image, at.x, at.y, sums, all, ncc.sumsOnTiles(image, at.x, at.y, sums, all)),
                     whole);
            if (rowStep > 1)
                continue;
            // The agreement, clipped pixels counted and not, over all rows and
            // at a glance.
            for (bool knownOnly : {false, true})
                for (int rowEvery : {1, 2, 4}) {
                    const double agreed = ncc.agreementAt(image, at.x, at.y, grid, knownOnly, rowEvery);
                    const double agreedWant =
                        referenceAgreement(image, pattern, mask, at.x, at.y, grid, knownOnly, rowEvery);
                    const QString where = QStringLiteral("grid %1, rows %2: ").arg(grid).arg(rowEvery);
                    QVERIFY2(std::abs(agreed - agreedWant) < 1e-9,
                             qPrintable(where + QStringLiteral("%1 %2").arg(agreed).arg(agreedWant)));
                }
        }
    }
    QVERIFY(ncc.at(image, 3, 2).ncc > 0.999);
}

void TestMaskedNcc::agreementFollowsTheUncoveredShare_data()
{
    QTest::addColumn<QRect>("part");   // over the window, in pattern pixels
    QTest::addColumn<int>("grey");
    QTest::addColumn<bool>("flatHalf");    // the pattern's right half without texture
    QTest::addColumn<bool>("elsewhere");   // the window shows other texture
    QTest::addColumn<double>("least");
    QTest::addColumn<double>("most");
    QTest::newRow("uncovered") << QRect() << 0 << false << false << 0.95 << 1.0;
    QTest::newRow("black over a quarter") << QRect(0, 0, 60, 60) << 0 << false << false << 0.68 << 0.8;
    QTest::newRow("white over half") << QRect(0, 60, 120, 60) << 255 << false << false << 0.45 << 0.55;
    QTest::newRow("mid grey over the centre") << QRect(30, 30, 60, 60) << 128 << false << false << 0.68 << 0.85;
    QTest::newRow("wrong place") << QRect() << 0 << false << true << 0.0 << 0.25;
    QTest::newRow("flat half not counted") << QRect() << 0 << true << false << 0.95 << 1.0;
    QTest::newRow("flat half not counted, textured half covered")
        << QRect(0, 0, 60, 120) << 0 << true << false << 0.0 << 0.1;
}

void TestMaskedNcc::agreementFollowsTheUncoveredShare()
{
    QFETCH(QRect, part);
    QFETCH(int, grey);
    QFETCH(bool, flatHalf);
    QFETCH(bool, elsewhere);
    QFETCH(double, least);
    QFETCH(double, most);
    constexpr int side = 120, grid = 10;
    cv::RNG rng(7);
    const auto texture = [&rng](int w, int h) {
        cv::Mat t(h, w, CV_8UC1);
        rng.fill(t, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(t, t, cv::Size(0, 0), 1.5);
        cv::normalize(t, t, 20, 235, cv::NORM_MINMAX);
        return t;
    };
    cv::Mat pattern = texture(side, side);
    if (flatHalf)
        pattern(cv::Rect(side / 2, 0, side / 2, side)).setTo(120);
    // The window at (5, 4) of a larger image, with a little noise.
    cv::Mat image = texture(side + 10, side + 8);
    const cv::Rect window(5, 4, side, side);
    if (!elsewhere)
        pattern.copyTo(image(window));
    if (!part.isEmpty())
        image(cv::Rect(part.x(), part.y(), part.width(), part.height()) + window.tl()).setTo(grey);
    cv::Mat noise(image.size(), CV_16SC1);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    cv::Mat noisy;
    cv::add(image, noise, noisy, cv::noArray(), CV_8U);
    MaskedNcc ncc;
    ncc.set(pattern, cv::Mat());
    const double agreement = ncc.agreementAt(noisy, window.x, window.y, grid);
    QVERIFY2(agreement >= least && agreement <= most, qPrintable(QString::number(agreement)));
    // A pattern without texture anywhere cannot be judged so.
    MaskedNcc flat;
    flat.set(cv::Mat(side, side, CV_8UC1, cv::Scalar(90)), cv::Mat());
    QCOMPARE(flat.agreementAt(noisy, window.x, window.y, grid), -1.0);
}

void TestMaskedNcc::spectraAsMatchTemplate_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("tpl");
    QTest::newRow("coarse level, +-40 px") << QSize(70, 70) << QSize(50, 50);
    QTest::newRow("odd sizes") << QSize(83, 61) << QSize(37, 29);
    QTest::newRow("as wide as the image") << QSize(40, 57) << QSize(40, 31);
    QTest::newRow("one column") << QSize(1, 40) << QSize(1, 12);
    QTest::newRow("one row") << QSize(45, 1) << QSize(20, 1);
    QTest::newRow("one place") << QSize(24, 24) << QSize(24, 24);
}

void TestMaskedNcc::spectraAsMatchTemplate()
{
    QFETCH(QSize, image);
    QFETCH(QSize, tpl);
    cv::RNG rng(static_cast<uint64_t>(image.width() * 7 + tpl.height()));
    cv::Mat img(image.height(), image.width(), CV_32FC1), t(tpl.height(), tpl.width(), CV_32FC1);
    rng.fill(img, cv::RNG::UNIFORM, 0, 255);
    rng.fill(t, cv::RNG::UNIFORM, -3, 3);
    cv::Mat want, got;
    const ImageSpectrum spectrum(img);
    spectrum.correlate(ImageSpectrum::spectrumOf(t, spectrum.dftSize()), t.size(), got);
    cv::matchTemplate(img, t, want, cv::TM_CCORR);
    QCOMPARE(got.size(), want.size());
    // Float transforms: to a few units in the sixth digit of the largest.
    double scale = 0;
    cv::minMaxLoc(cv::abs(want), nullptr, &scale);
    QVERIFY(cv::norm(got, want, cv::NORM_INF) <= 1e-5 * std::max(scale, 1.0));
    // To the bit what OpenCV's product and inverse transform make, however
    // often and for whatever templates one spectrum serves (the inverse's
    // plan is kept for one height of template).
    const cv::Mat imageSpectrum = ImageSpectrum::spectrumOf(img, spectrum.dftSize());
    const cv::Mat shorter = t.rowRange(0, std::max(1, t.rows / 2));
    for (const cv::Mat& each : {t, shorter, t}) {
        const cv::Mat tplSpectrum = ImageSpectrum::spectrumOf(each, spectrum.dftSize());
        cv::Mat product, full;
        cv::mulSpectrums(imageSpectrum, tplSpectrum, product, 0, true);
        const int rows = img.rows - each.rows + 1;
        cv::idft(product, full, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT, product.cols > 1 ? rows : 0);
        spectrum.correlate(tplSpectrum, each.size(), got);
        QCOMPARE(cv::norm(got, full(cv::Rect(0, 0, img.cols - each.cols + 1, rows)), cv::NORM_INF), 0.0);
    }
    const NormedScores normed(img, t.size());
    normed.score(t, ImageSpectrum::spectrumOf(t, normed.dftSize()), got);
    cv::matchTemplate(img, t, want, cv::TM_CCOEFF_NORMED);
    QCOMPARE(got.size(), want.size());
    QVERIFY(cv::norm(got, want, cv::NORM_INF) < 1e-4);
    // The image a part of a larger one: what lies around it (here huge
    // values, as memory never written may hold) changes nothing.
    cv::Mat larger(img.rows + 20, img.cols + 20, CV_32FC1, cv::Scalar(1e30));
    const cv::Mat part = larger(cv::Rect(7, 5, img.cols, img.rows));
    img.copyTo(part);
    cv::Mat fromPart;
    NormedScores(part, t.size()).score(t, ImageSpectrum::spectrumOf(t, normed.dftSize()), fromPart);
    QCOMPARE(cv::norm(fromPart, got, cv::NORM_INF), 0.0);
}

void TestMaskedNcc::productAsMulSpectrums_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("even both ways") << QSize(72, 72);
    QTest::newRow("odd both ways") << QSize(81, 75);
    QTest::newRow("even wide, odd high") << QSize(72, 81);
    QTest::newRow("odd wide, even high") << QSize(45, 64);
    QTest::newRow("two by two") << QSize(2, 2);
    QTest::newRow("three by five") << QSize(3, 5);
    QTest::newRow("one row") << QSize(40, 1);
    QTest::newRow("one column") << QSize(1, 36);
}

void TestMaskedNcc::productAsMulSpectrums()
{
    QFETCH(QSize, size);
    cv::RNG rng(static_cast<uint64_t>(size.width() * 131 + size.height()));
    // Spectra of images with a wide range of values, and raw values whose
    // products lose bits in float.
    cv::Mat img(size.height(), size.width(), CV_32FC1), tpl(img.size(), CV_32FC1);
    rng.fill(img, cv::RNG::UNIFORM, 0, 255);
    rng.fill(tpl, cv::RNG::NORMAL, 0, 1e4);
    cv::Mat a, b;
    cv::dft(img, a);
    cv::dft(tpl, b);
    cv::Mat raw(img.size(), CV_32FC1);
    rng.fill(raw, cv::RNG::UNIFORM, -1e7, 1e7);
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}, std::pair{raw, a}, std::pair{b, raw}}) {
        cv::Mat want, got;
        cv::mulSpectrums(x, y, want, 0, true);
        mulConjugate(x, y, got);
        QCOMPARE(got.size(), want.size());
        QCOMPARE(cv::countNonZero(got != want), 0);
        // In place.
        cv::Mat inPlace = x.clone();
        mulConjugate(inPlace, y, inPlace);
        QCOMPARE(cv::countNonZero(inPlace != want), 0);
    }
}

QTEST_GUILESS_MAIN(TestMaskedNcc)
#include "tst_maskedncc.moc"
