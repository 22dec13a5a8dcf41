// Blob labelling: 8-connectivity, pixel-count areas, deterministic order.
#include "blobresult.h"
#include "testenv.h"

#include <QtTest>
#include <opencv2/imgproc.hpp>

// init builds a fresh TestEnv before every test function and cleanup drops it afterwards, so each
// test runs under its own environment object.
class TestBlobs : public QObject {
    Q_OBJECT
private slots:
    void init() { env_ = std::make_unique<TestEnv>(); }
    void cleanup() { env_.reset(); }

    void diagonalPixelsAreOneBlob();
    void areaIsPixelCount();
    void orderIsTopThenLeft();
    void manyBlobsKeepRasterOrder();
    void maskAndBackground();
    void emptyOrWrongInput();
    void sameBlobsAsPixelLabelling_data();
    void sameBlobsAsPixelLabelling();

private:
    std::unique_ptr<TestEnv> env_;
};

// The five pixels (0,0) to (4,4) touch only at their corners. Under 8-connectivity they join into
// one blob of area 5 with a 5×5 box, where 4-connectivity would give five blobs.
void TestBlobs::diagonalPixelsAreOneBlob()
{
    cv::Mat img = cv::Mat::zeros(10, 10, CV_8UC1);
    for (int k = 0; k < 5; ++k)
        img.at<uchar>(k, k) = 255;
    // The empty Mat stands for no mask, and the last argument is the background value: pixels
    // equal to it are not part of any blob.
    const CBlobResult blobs(img, cv::Mat(), 0);
    QCOMPARE(blobs.GetNumBlobs(), 1);
    QCOMPARE(blobs.GetBlob(0)->Area(), 5.0);
    QCOMPARE(blobs.GetBlob(0)->GetBoundingBox(), cv::Rect(0, 0, 5, 5));
}

void TestBlobs::areaIsPixelCount()
{
    cv::Mat img = cv::Mat::zeros(40, 40, CV_8UC1);
    // The rasterised circle's pixel count is not pi·r², so the area is compared with countNonZero.
    // The value 200 shows that any value other than the background counts, not only 255.
    cv::circle(img, {20, 20}, 8, cv::Scalar(200), cv::FILLED);
    const CBlobResult blobs(img);
    QCOMPARE(blobs.GetNumBlobs(), 1);
    QCOMPARE(blobs.GetBlob(0)->Area(), double(cv::countNonZero(img)));
}

void TestBlobs::orderIsTopThenLeft()
{
    cv::Mat img = cv::Mat::zeros(50, 50, CV_8UC1);
    img(cv::Rect(30, 5, 4, 4)).setTo(255);   // top right
    img(cv::Rect(2, 30, 6, 6)).setTo(255);   // lower left
    img(cv::Rect(10, 5, 3, 3)).setTo(255);   // top left, same top
    // Blobs come sorted by the top of their box, then by its left. The two squares at y=5 come
    // first, x=10 before x=30, and the lower-left square comes last despite its smaller x.
    const CBlobResult blobs(img);
    QCOMPARE(blobs.GetNumBlobs(), 3);
    QCOMPARE(blobs.GetBlob(0)->GetBoundingBox(), cv::Rect(10, 5, 3, 3));
    QCOMPARE(blobs.GetBlob(1)->GetBoundingBox(), cv::Rect(30, 5, 4, 4));
    QCOMPARE(blobs.GetBlob(2)->GetBoundingBox(), cv::Rect(2, 30, 6, 6));
    // An index past the last blob, or a negative one, gives nullptr rather than a blob.
    QVERIFY(blobs.GetBlob(3) == nullptr);
    QVERIFY(blobs.GetBlob(-1) == nullptr);
}

void TestBlobs::manyBlobsKeepRasterOrder()
{
    // 150 dots on a grid: every blob, sorted by row then column.
    cv::Mat img = cv::Mat::zeros(150, 150, CV_8UC1);
    // Rows start every 15 px from y=2 and columns every 10 px from x=1, with widths cycling 2, 3,
    // 4. A dot ends by x=c·10+5, so neighbours stay at least 6 px apart. Blob k is then in row
    // k/15 and column k%15; for example k=16 has y=17 and x=11.
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 15; ++c)
            img(cv::Rect(c * 10 + 1, r * 15 + 2, 2 + (c % 3), 2)).setTo(255);
    const CBlobResult blobs(img);
    QCOMPARE(blobs.GetNumBlobs(), 150);
    double sum = 0;
    for (int k = 0; k < blobs.GetNumBlobs(); ++k) {
        const cv::Rect b = blobs.GetBlob(k)->GetBoundingBox();
        QCOMPARE(b.y, (k / 15) * 15 + 2);
        QCOMPARE(b.x, (k % 15) * 10 + 1);
        sum += blobs.GetBlob(k)->Area();
    }
    // The areas add up to the foreground count, so no pixel is lost or counted twice across 150
    // blobs.
    QCOMPARE(sum, double(cv::countNonZero(img)));
}

void TestBlobs::maskAndBackground()
{
    // With background 9, the zero-valued square is the foreground. A blob is what differs from the
    // background value, not what is nonzero.
    cv::Mat img(20, 20, CV_8UC1, cv::Scalar(9));
    img(cv::Rect(2, 2, 5, 5)).setTo(0);
    // Background 9: the 0 square is the only blob.
    const CBlobResult onNine(img, cv::Mat(), 9);
    QCOMPARE(onNine.GetNumBlobs(), 1);
    QCOMPARE(onNine.GetBlob(0)->Area(), 25.0);
    // A mask keeps only part of it.
    cv::Mat mask = cv::Mat::zeros(20, 20, CV_8UC1);
    // The mask covers columns 0 to 3, and the square spans columns 2 to 6. Only columns 2 and 3
    // over its 5 rows stay, which gives 2·5 = 10.
    mask(cv::Rect(0, 0, 4, 20)).setTo(255);
    const CBlobResult masked(img, mask, 9);
    QCOMPARE(masked.GetBlob(0)->Area(), 10.0);
}

void TestBlobs::emptyOrWrongInput()
{
    // An empty image, an all-background image and a CV_32F image each give zero blobs.
    QCOMPARE(CBlobResult(cv::Mat()).GetNumBlobs(), 0);
    QCOMPARE(CBlobResult(cv::Mat::zeros(5, 5, CV_8UC1)).GetNumBlobs(), 0);
    QCOMPARE(CBlobResult(cv::Mat::ones(5, 5, CV_32F)).GetNumBlobs(), 0);
}

void TestBlobs::sameBlobsAsPixelLabelling_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("seed");
    QTest::addColumn<bool>("masked");
    const char* kinds[] = {"sparse dots", "dense noise", "opened noise", "strokes and rings", "full"};
    // 5 kinds × 3 seeds × masked or not gives 30 rows.
    for (int kind = 0; kind < 5; ++kind)
        for (int seed = 1; seed <= 3; ++seed)
            for (bool masked : {false, true})
                QTest::addRow("%s, seed %d%s", kinds[kind], seed, masked ? ", masked" : "") << kind << seed << masked;
}

// Areas and boxes, in order, equal those of OpenCV's pixel labelling on
// pictures of every texture the areas produce, odd widths included.
void TestBlobs::sameBlobsAsPixelLabelling()
{
    QFETCH(int, kind);
    QFETCH(int, seed);
    QFETCH(bool, masked);
    cv::RNG rng(static_cast<uint64_t>(seed));
    // Seed 1 gives 98×76, seed 2 gives 135×105 (the odd width) and seed 3 gives 172×134.
    const cv::Size size(61 + 37 * seed, 47 + 29 * seed);
    cv::Mat img = cv::Mat::zeros(size, CV_8UC1);
    switch (kind) {
    case 0:
        for (int k = 0; k < 40; ++k)
            img.at<uchar>(rng.uniform(0, size.height), rng.uniform(0, size.width)) = 255;
        break;
    case 1:
    case 2: {
        cv::Mat n(size, CV_8UC1);
        rng.fill(n, cv::RNG::UNIFORM, 0, 256);
        // Noise values 151 to 255 become foreground, about 41% of the pixels, so neighbouring
        // pixels merge into large irregular blobs.
        img = n > 150;
        if (kind == 2)
            cv::morphologyEx(img, img, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, {3, 3}));
        break;
    }
    case 3:
        for (int k = 0; k < 12; ++k) {
            const cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
            cv::line(img, a, a + cv::Point(rng.uniform(-30, 30), rng.uniform(-30, 30)), cv::Scalar(255));
            // Rings drawn at 128 and lines at 255 merge into one blob where they touch, since only
            // the background value 0 separates blobs.
            cv::circle(img, a, rng.uniform(2, 12), cv::Scalar(128), 1, cv::LINE_8);
        }
        break;
    default:
        // The whole picture becomes one blob, or the masked ellipse when a mask is given.
        img.setTo(7);
        break;
    }
    cv::Mat mask;
    if (masked) {
        mask = cv::Mat::zeros(size, CV_8UC1);
        // The axes are a third of the width and half of the height, so the ellipse reaches the top
        // and bottom edges but not the sides.
        cv::ellipse(mask, {size.width / 2, size.height / 2}, {size.width / 3, size.height / 2}, 0, 0, 360,
                    cv::Scalar(255), cv::FILLED);
    }
    const CBlobResult blobs(img, mask, 0);

    // The reference foreground matches CBlobResult's rule for background 0: any nonzero pixel, cut
    // to the mask when there is one.
    cv::Mat fg = img != 0;
    if (masked)
        fg &= mask;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(fg, labels, stats, centroids, 8, CV_32S);
    std::vector<std::tuple<int, int, int, int, int>> want;
    // Label 0 is the background in connectedComponentsWithStats, so components start at 1.
    for (int l = 1; l < n; ++l) {
        const int* s = stats.ptr<int>(l);
        // The tuple leads with top, then left, so std::sort puts the expected blobs in
        // CBlobResult's top-then-left order.
        want.emplace_back(s[cv::CC_STAT_TOP], s[cv::CC_STAT_LEFT], s[cv::CC_STAT_AREA], s[cv::CC_STAT_WIDTH],
                          s[cv::CC_STAT_HEIGHT]);
    }
    std::sort(want.begin(), want.end());
    QCOMPARE(blobs.GetNumBlobs(), static_cast<int>(want.size()));
    for (int i = 0; i < blobs.GetNumBlobs(); ++i) {
        const auto& [top, left, area, width, height] = want[static_cast<size_t>(i)];
        QCOMPARE(blobs.GetBlob(i)->Area(), double(area));
        QCOMPARE(blobs.GetBlob(i)->GetBoundingBox(), cv::Rect(left, top, width, height));
    }
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestBlobs)
#include "tst_blobs.moc"
