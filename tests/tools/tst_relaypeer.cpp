// The relay peer seen from the monitor's side: its frame decoder on split,
// joined and damaged streams; its body checks, type by type, on good and bad
// bodies; and its behaviour against a small server on 127.0.0.1 standing in
// for the monitor (acks, withheld and doubled acks, heartbeats, relines,
// answers, every fault, slow and stopped reads, resets, the log and its cap),
// with the peer on its own thread; and the mm_relaypeer program as a child.
#include "relaypeer.h"
#include "testenv.h"
#include "threadcalls.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace relaypeer;

namespace {

// Upper bound for every QTRY wait on the network; a passing check returns as soon as its condition
// holds, so the bound only matters on a slow machine or a failure.
constexpr int kWaitMs = 10000;

// Builds a frame as the monitor writes it: decimal type, colon, body length in bytes, ":..!", then
// the body; frame(1, "a=1") gives "1:3:..!a=1".
QByteArray frame(int type, const QByteArray& body)
{
    return QByteArray::number(type) + ':' + QByteArray::number(body.size()) + ":..!" + body;
}

// cJSON's printed layout, as the monitor sends it.
const QByteArray kCancel = "{\n\t\"device_id\":\t\"panel\",\n\t\"bind_utc\":\t1700000000000,\n\t\"utc\":\t1700000005000,"
                           "\n\t\"method\":\t\"\xE9\x87\x8D\xE6\xA3\x80\xE6\xA3\x80\xE6\xB5\x8BOK\",\n\t\"product_operator\":\t\"op\"\n}";

// The monitor's end: one listening socket on a free loopback port; every
// read is kept with its time, since one read is one batch to the monitor.
class Monitor : public QObject {
public:
    // Listens on port 0 so the system picks a free loopback port, which optionsFor later reads
    // back through serverPort(); the clock starts last, so every read time is counted from
    // construction.
    Monitor()
    {
        // The result of listen is not checked here; a failure shows later as a peer that never
        // connects.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Loops because several connections can be pending when one newConnection signal is
            // handled; each is appended, so sockets keeps them in arrival order.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                sockets << s;
                // Whatever one readyRead yields is kept as one entry, so two batches the peer
                // wrote separately but that arrived together would form one read and match neither
                // in count().
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray b = s->readAll();
                    // Milliseconds since construction, which the spacing checks subtract from each
                    // other.
                    reads << qMakePair(clock.elapsed(), b);
                    bytes += b;
                });
            }
        });
        clock.start();
    }
    // The newest connection, so after a reconnect send() writes to the current one; null until the
    // first connection arrives.
    QTcpSocket* socket() const { return sockets.isEmpty() ? nullptr : sockets.last(); }
    // Returns false with no connection; the write is only queued, and the bytes leave once the
    // event loop runs, as it does inside QTRY waits and qWait.
    bool send(const QByteArray& b)
    {
        if (!socket())
            return false;
        socket()->write(b);
        return true;
    }
    // Counts reads equal to the batch byte for byte; a read holding two acks counts for neither,
    // which is how the checks see that acks arrive as separate reads.
    int count(const QByteArray& batch) const
    {
        int n = 0;
        for (const auto& r : reads)
            n += r.second == batch;
        return n;
    }
    QTcpServer server;
    // Sockets come from nextPendingConnection and so are children of the server; none is ever
    // removed, so closed connections stay in the list and sockets.size() counts every connection
    // made.
    QList<QTcpSocket*> sockets;
    QList<QPair<qint64, QByteArray>> reads;
    // Every byte received on any connection, joined in arrival order, for checks on the exact
    // stream rather than its reads.
    QByteArray bytes;
    QElapsedTimer clock;
};

// The peer on a thread of its own, as the link's tests and the bench use it.
class PeerRig {
public:
    // Short back-off bounds keep reconnect checks quick; the peer and the call helper are moved to
    // the worker thread before it starts, and start() is then run through on() so it executes on
    // that thread.
    explicit PeerRig(Options o)
    {
        o.backoffMs = 50;
        o.backoffMaxMs = 200;
        peer = new RelayPeer(o);
        peer->moveToThread(&thread);
        calls.moveToThread(&thread);
        thread.start();
        on([this] { peer->start(); });
    }
    // The peer is deleted through on(), so on its own thread, before the thread's loop is stopped;
    // quitting first would leave no loop there to run the delete.
    ~PeerRig()
    {
        on([this] { delete peer; });
        thread.quit();
        thread.wait();
    }
    // Hands the callable to ThreadCalls; command() reads its answer right after this returns, so
    // it relies on the callable having run by then.
    template <class F>
    void on(F f)
    {
        calls.on(f);
    }
    // Runs one text command on the peer's thread and returns the peer's reply; the behaviour
    // checks compare that reply or test it for an "error" prefix.
    QString command(const QString& line)
    {
        QString answer;
        on([&] { answer = peer->runCommand(line); });
        return answer;
    }
    QThread thread;
    RelayPeer* peer = nullptr;
    ThreadCalls calls;
};

// Points the peer at the monitor's port and sets heartbeats to 0, so the read lists hold only acks
// and answers and exact counts like reads.size() stay predictable.
Options optionsFor(const Monitor& m)
{
    Options o;
    o.port = m.server.serverPort();
    o.heartbeatMs = 0;
    return o;
}

}   // namespace

// The first group of slots drives the decoder, body checks, JSON reader and option parser
// directly; the second runs a live peer against Monitor; the last starts the program as a child
// process.
class TestRelayPeer : public QObject {
    Q_OBJECT
private slots:
    void decoder_data();
    void decoder();
    void decoderNeverHoldsMoreThanArrived();
    void bodies_data();
    void bodies();
    void orderedReader();
    void options_data();
    void options();

    void acksAndAnswers();
    void ackModes_data();
    void ackModes();
    void heartbeatRelineAndSecondConnection();
    void streamFaultsCloseAndReconnect_data();
    void streamFaultsCloseAndReconnect();
    void closeAfterMessages();
    void faults_data();
    void faults();
    void slowAndStoppedReads();
    void resetMidFrame();
    void logLinesAndCap();
    void program();
};

// ---------------------------------------------------------------- decoder

void TestRelayPeer::decoder_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QList<QByteArray>>("bodies");
    // Errors are kept as int so rows can hold any FrameDecoder::Error and be compared with
    // int(d.error()).
    QTest::addColumn<int>("error");
    const qint64 cap = kDefaultLengthCap;
    const int none = int(FrameDecoder::Error::None);
    const int header = int(FrameDecoder::Error::BadHeader);

    QTest::newRow("14 exact") << QByteArray("14:0:..!") << cap << QList<int>{14} << QList<QByteArray>{""} << none;
    // Three frames in one read come out in order, the middle one with its body.
    QTest::newRow("several in one read")
        << QByteArray("14:0:..!" + frame(1, "a=1") + "17:0:..!") << cap << QList<int>{14, 1, 17}
        << QList<QByteArray>{"", "a=1", ""} << none;
    // The body's declared length, 15 here, decides where the frame ends, so header-like bytes
    // inside it stay body.
    QTest::newRow("frame marker inside a body") << frame(5, "/a:..!b/4:0:..!") << cap << QList<int>{5}
                                                << QList<QByteArray>{"/a:..!b/4:0:..!"} << none;
    // "é" and "中" take 2 and 3 bytes: the length is 5, not 2.
    QTest::newRow("length in bytes") << QByteArray("1:5:..!\xC3\xA9\xE4\xB8\xAD"
                                                   "1:0:..!")
                                     << cap << QList<int>{1, 1}
                                     << QList<QByteArray>{"\xC3\xA9\xE4\xB8\xAD", ""} << none;
    // The decoder accepts any one- or two-digit type; judging types is left to the body checks, as
    // row "13 never sent" in bodies shows.
    QTest::newRow("never-sent types decode") << QByteArray("0:0:..!19:2:..!{}") << cap << QList<int>{0, 19}
                                             << QList<QByteArray>{"", "{}"} << none;
    // Three of ten body bytes: no frame and no error, the decoder just waits.
    QTest::newRow("unfinished frame waits") << QByteArray("7:10:..!abc") << cap << QList<int>{} << QList<QByteArray>{}
                                            << none;
    QTest::newRow("letter for type") << QByteArray("x:0:..!") << cap << QList<int>{} << QList<QByteArray>{} << header;
    QTest::newRow("negative type") << QByteArray("-1:0:..!") << cap << QList<int>{} << QList<QByteArray>{} << header;
    // Leading zeros are refused in both fields, so only the plain decimal form is accepted.
    QTest::newRow("leading zero type") << QByteArray("01:0:..!") << cap << QList<int>{} << QList<QByteArray>{} << header;
    QTest::newRow("leading zero length") << QByteArray("1:05:..!abcde") << cap << QList<int>{} << QList<QByteArray>{}
                                         << header;
    QTest::newRow("blank in header") << QByteArray("1 :0:..!") << cap << QList<int>{} << QList<QByteArray>{} << header;
    QTest::newRow("one dot") << QByteArray("1:0:.!") << cap << QList<int>{} << QList<QByteArray>{} << header;
    QTest::newRow("no bang") << QByteArray("1:0:..?") << cap << QList<int>{} << QList<QByteArray>{} << header;
    QTest::newRow("empty length") << QByteArray("1::..!") << cap << QList<int>{} << QList<QByteArray>{} << header;
    // A frame decoded before the bad bytes is still delivered along with the error.
    QTest::newRow("good then bad") << QByteArray("14:0:..!junk") << cap << QList<int>{14} << QList<QByteArray>{""}
                                   << header;
    // Types are limited to two digits: 100 fails on digit count, not as a bad header.
    QTest::newRow("three-digit type") << QByteArray("100:0:..!") << cap << QList<int>{} << QList<QByteArray>{}
                                      << int(FrameDecoder::Error::TypeDigits);
    // Ten digits fail on digit count before the cap is considered; the 20-digit row, larger than
    // qint64 can hold, must give the same error.
    QTest::newRow("10-digit length") << QByteArray("7:1000000000:..!") << cap << QList<int>{} << QList<QByteArray>{}
                                     << int(FrameDecoder::Error::LengthDigits);
    QTest::newRow("20-digit length") << QByteArray("7:12345678901234567890:..!") << cap << QList<int>{}
                                     << QList<QByteArray>{} << int(FrameDecoder::Error::LengthDigits);
    // Nine digits pass the digit check, so the default cap has to be what refuses this length.
    QTest::newRow("9 digits over the cap") << QByteArray("7:999999999:..!") << cap << QList<int>{} << QList<QByteArray>{}
                                           << int(FrameDecoder::Error::OverCap);
    // With cap 10, a 10-byte body is accepted and an 11-byte declaration right after it is
    // refused: the cap is inclusive.
    QTest::newRow("cap + 1 after a good frame") << QByteArray(frame(1, "abcdefghij") + "1:11:..!") << qint64(10)
                                                << QList<int>{1} << QList<QByteArray>{"abcdefghij"}
                                                << int(FrameDecoder::Error::OverCap);
}

// Each stream is fed whole, byte by byte and in uneven pieces: the same
// frames and the same verdict every time.
void TestRelayPeer::decoder()
{
    QFETCH(QByteArray, stream);
    QFETCH(qint64, cap);
    QFETCH(QList<int>, types);
    QFETCH(QList<QByteArray>, bodies);
    QFETCH(int, error);
    // Step 0 feeds the stream at once; steps 1 and 3 cut it into one-byte and three-byte pieces,
    // so headers and bodies split at every point must give the same result.
    for (int step : {0, 1, 3}) {
        FrameDecoder d(cap);
        std::vector<Frame> frames;
        if (step == 0)
            d.feed(stream, &frames);
        // Feeding stops once the decoder has failed; frames from all pieces accumulate in the same
        // vector.
        for (int p = 0; step > 0 && p < stream.size() && !d.failed(); p += step)
            d.feed(stream.mid(p, step), &frames);
        QList<int> gotTypes;
        QList<QByteArray> gotBodies;
        for (const Frame& f : frames) {
            gotTypes << f.type;
            gotBodies << f.body;
            // Each delivered frame must have exactly as many body bytes as its header declared.
            QCOMPARE(f.declared, qint64(f.body.size()));
        }
        QCOMPARE(gotTypes, types);
        QCOMPARE(gotBodies, bodies);
        QCOMPARE(int(d.error()), error);
        if (d.failed())
            QVERIFY(!d.errorText().isEmpty());
    }
}

// A declared length is a promise, not an allocation: the buffer holds what
// arrived, and an over-cap header is refused before any body byte.
void TestRelayPeer::decoderNeverHoldsMoreThanArrived()
{
    FrameDecoder d;
    std::vector<Frame> frames;
    // Declares 4,000,000 bytes but sends 100: the decoder must be inside the body while holding
    // little more than what arrived.
    d.feed(QByteArray("7:4000000:..!") + QByteArray(100, 'x'), &frames);
    QVERIFY(d.inBody());
    QVERIFY(d.bufferedBytes() < 200);
    FrameDecoder small(1000);
    // Header over the cap of 1000 followed by 500 body bytes: refused with under 32 bytes held, so
    // the body bytes after the bad header are not kept.
    small.feed(QByteArray("7:1001:..!") + QByteArray(500, 'x'), &frames);
    QCOMPARE(small.error(), FrameDecoder::Error::OverCap);
    QVERIFY(small.bufferedBytes() < 32);
    QVERIFY(frames.empty());
}

// ---------------------------------------------------------------- bodies

namespace {

// Builds a type-2 body in cJSON's tab layout with keys in jsonKeys(2) order; "camera" is skipped
// in the loop and written last as an array of the given number of camera objects.
QByteArray paramBody(int cameras)
{
    QByteArray b = "{\n";
    for (const QString& k : jsonKeys(2)) {
        if (k == QLatin1String("camera"))
            continue;
        // These keys get a quoted text value; every other key gets the number 1.
        const bool text = k == QLatin1String("device_id") || k == QLatin1String("password") || k.startsWith(QLatin1String("local_addr"))
            || k.startsWith(QLatin1String("mask_")) || k.startsWith(QLatin1String("gateway_"));
        b += "\t\"" + k.toUtf8() + "\":\t" + (text ? QByteArray("\"0.0.0.0\"") : QByteArray("1")) + ",\n";
    }
    b += "\t\"camera\":\t[";
    for (int i = 0; i < cameras; ++i)
        b += QByteArray(i ? "," : "") + "{\"camera_id\":\"" + QByteArray::number(i + 1)
            + "\",\"expose_time\":1000,\"adjust_plus\":1,\"num_fail_detect\":0,\"num_all_detect\":0,\"sharp\":1,"
              "\"contrast\":1,\"camera_serial\":\"SN\"}";
    return b + "]\n}";
}

// A type-7 body whose nested camera.ng[0].ng_monitors[0].alarm[0].alarm_result is the target of
// the "area count as text" row.
const QByteArray kStats =
    "{\"device_id\":\"panel\",\"state\":0,\"product_name\":\"no set\",\"product_serial\":\"1\",\"products_num\":10000,"
    "\"start_utc\":1700000000000,\"real_produce\":195,\"utc_watch_total\":5000,\"total_stop_alarm_timelen\":0,"
    "\"watch_count_total\":200,\"ng_count_total\":5,\"ng_notification_rate\":250,\"watch_circle\":12300,"
    "\"utc\":1700000005000,\"ng_image\":\"null\",\"camera\":{\"ng\":[{\"camera_id\":\"1\",\"disalarm_timeout_time\":1,"
    "\"last_monitor_period\":0,\"now_monitor_period\":0,\"average_monitor_period\":0,\"ng_monitors\":[{\"time\":2,"
    "\"ng_sum\":5,\"produce\":10000,\"monitor_times\":200,\"ok_num\":195,\"ok_rate\":9750,\"not_ok_num\":5,"
    "\"not_ok_rate\":250,\"alarm\":[{\"alarm_area_num\":4,\"alarm_algorithm_type\":\"----\",\"alarm_result\":2}]}]}]}}";

const QByteArray kManualStop =
    "{\"device_id\":\"panel\",\"state\":1,\"utc\":1700000000000,\"stop_check_timeslot\":\"14:05---:--\","
    "\"stop_check_timelen\":27,\"timeout_time\":0,\"operator_id\":\"\xE5\xBC\xA0\",\"disalarm_operator_id\":\"--\","
    "\"stop_check_reason\":\"--\"}";

// A type-8 body; count is written as passed, independent of the areas, so a row can make them
// disagree.
QByteArray rois(const QByteArray& areas, int count)
{
    return "{\"device_id\":\"panel\",\"camera_id\":\"1\",\"detect\":1,\"count\":" + QByteArray::number(count) + ",\"roi\":["
        + areas + "]}";
}
// Area of roi_type 0 with two corner points and zero radii.
const QByteArray kRect = "{\"roi_idx\":1,\"min_size\":5,\"sensibility\":50,\"max_area\":100,\"algorithm\":1,"
                         "\"output_point\":1,\"roi_type\":0,\"top_point_count\":2,\"top_0_x\":10,\"top_0_y\":20,"
                         "\"top_1_x\":110,\"top_1_y\":220,\"in_r\":0,\"out_r\":0}";
// Area of roi_type 1: one centre point plus inner and outer radius.
const QByteArray kRing = "{\"roi_idx\":2,\"min_size\":5,\"sensibility\":50,\"max_area\":100,\"algorithm\":1,"
                         "\"output_point\":1,\"roi_type\":1,\"top_point_count\":1,\"top_0_x\":300,\"top_0_y\":200,"
                         "\"in_r\":80,\"out_r\":120}";
// Area of roi_type 2 with no points, which the checker accepts.
const QByteArray kEmptyPolygon = "{\"roi_idx\":3,\"min_size\":5,\"sensibility\":50,\"max_area\":100,\"algorithm\":1,"
                                 "\"output_point\":1,\"roi_type\":2,\"top_point_count\":0,\"in_r\":0,\"out_r\":0}";

const QByteArray kOnce =
    "{\"device_id\":\"panel\",\"utc\":1700000000000,\"state\":\"\xE6\xAD\xA3\xE5\x9C\xA8\xE6\xA3\x80\xE6\xB5\x8B\","
    "\"detect_method\":\"\",\"product_name\":\"p\",\"product_serial\":\"1\",\"product_num\":10000,"
    "\"product_moldcavity\":2,\"product_operator\":\"op\",\"result\":1,\"array\":[{\"camera_id\":1,\"device_ng\":5,"
    "\"device_all\":200,\"detect_array\":[{\"detect_id\":1,\"roi_array\":[{\"roi_id\":1,\"algorithm_type\":3,"
    "\"algorithm_result\":12,\"algorithm_premin\":0,\"algorithm_premax\":10,\"is_alarm\":1}]}]}]}";

}   // namespace

void TestRelayPeer::bodies_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("body");
    // Holds a substring expected in the first violation, or is empty when the body must pass.
    QTest::addColumn<QString>("violation");   // a piece of the first violation; empty: none

    // Any absolute, readable file will do: the test program itself.
    const QString picture = QCoreApplication::applicationFilePath();

    // A '&' inside the last value, description here, is not a violation.
    QTest::newRow("1 record") << 1 << QByteArray("device_id=panel&operater=Admin&utc=1700000000000&description=a&b=c")
                              << QString();
    QTest::newRow("1 Chinese description") << 1 << QByteArray("device_id=p&operater=\xE6\x93\x8D&utc=1&description=\xE4\xB8\xAD")
                                           << QString();
    // Keys must come in a fixed order: device_id first.
    QTest::newRow("1 keys out of order") << 1 << QByteArray("operater=A&device_id=p&utc=1&description=x")
                                         << QStringLiteral("expected \"device_id=\"");
    // Without description the body ends after utc's value, where a '&' is required.
    QTest::newRow("1 missing description") << 1 << QByteArray("device_id=p&operater=A&utc=1")
                                           << QStringLiteral("not followed by \"&\"");
    QTest::newRow("1 utc not a number") << 1 << QByteArray("device_id=p&operater=A&utc=1.5&description=x")
                                        << QStringLiteral("utc \"1.5\" is not a number");
    // The body ends in the middle of a multi-byte UTF-8 sequence.
    QTest::newRow("1 invalid UTF-8") << 1 << QByteArray("device_id=p&operater=A&utc=1&description=\xE4\xB8")
                                     << QStringLiteral("not valid UTF-8");
    // Type 11 uses camelCase keys and allows a space in a value.
    QTest::newRow("11 form") << 11 << QByteArray("deviceId=p&cameraId=1&detectId=2&template=t 1.bmp&utc=1&operator=--")
                             << QString();
    QTest::newRow("11 camera not a number") << 11 << QByteArray("deviceId=p&cameraId=x&detectId=2&template=t&utc=1&operator=a")
                                            << QStringLiteral("cameraId");
    QTest::newRow("15 marker") << 15 << QByteArray("device_id=p&camera_id=1&product=no set&isng=1") << QString();
    // isng 1 passes and 2 is refused.
    QTest::newRow("15 isng 2") << 15 << QByteArray("device_id=p&camera_id=1&product=x&isng=2") << QStringLiteral("isng");
    QTest::newRow("16 notice") << 16 << QByteArray("device_id=p&check_id=1&product_count=3&worker_name=w&mobile=1")
                               << QString();
    // Types 5 and 6 carry a path; the test program's own absolute path passes.
    QTest::newRow("5 existing picture") << 5 << picture.toUtf8() << QString();
    QTest::newRow("6 relative path") << 6 << QByteArray("./cnt_net/x.bmp") << QStringLiteral("not absolute");
    QTest::newRow("5 missing file") << 5 << QByteArray("/nonexistent/tst_relaypeer.jpg") << QStringLiteral("does not exist");
    QTest::newRow("5 a folder") << 5 << QByteArray("/tmp") << QStringLiteral("not a readable file");
    // Type 14 must be empty, type 17 must be empty, and type 13 is refused even empty because it
    // is never sent.
    QTest::newRow("14 empty") << 14 << QByteArray() << QString();
    QTest::newRow("17 with a body") << 17 << QByteArray("{}") << QStringLiteral("expected empty");
    QTest::newRow("13 never sent") << 13 << QByteArray() << QStringLiteral("never sent");
    QTest::newRow("20 in cJSON layout") << 20 << kCancel << QString();
    // Three replaces through a temporary name swap the two keys, leaving the order device_id, utc,
    // bind_utc.
    QTest::newRow("20 keys swapped") << 20 << QByteArray(kCancel).replace("\"bind_utc\"", "\"tmp\"").replace("\"utc\"", "\"bind_utc\"").replace("\"tmp\"", "\"utc\"")
                                     << QStringLiteral("keys device_id,utc,bind_utc");
    // Same value in exponent form: integers must be printed as plain digits.
    QTest::newRow("20 utc with exponent") << 20 << QByteArray(kCancel).replace("1700000005000", "1.700000005e12")
                                          << QStringLiteral("integral number printed as");
    QTest::newRow("20 method a number") << 20 << QByteArray(kCancel).replace("\"\xE9\x87\x8D\xE6\xA3\x80\xE6\xA3\x80\xE6\xB5\x8BOK\"", "4")
                                        << QStringLiteral("method: number, expected text");
    QTest::newRow("20 not JSON") << 20 << QByteArray("{\"device_id\":") << QStringLiteral("not JSON");
    // Replaces "op" with bytes that are not valid UTF-8.
    QTest::newRow("20 invalid UTF-8") << 20 << QByteArray(kCancel).replace("op", "\xC0\xAF") << QStringLiteral("UTF-8");
    QTest::newRow("10 manual stop") << 10 << kManualStop << QString();
    // Dropping the last key is reported as a key-list violation.
    QTest::newRow("10 missing reason") << 10 << QByteArray(kManualStop).replace(",\"stop_check_reason\":\"--\"", "")
                                       << QStringLiteral("keys");
    QTest::newRow("7 statistics") << 7 << kStats << QString();
    // Violations name the full path to the offending member.
    QTest::newRow("7 area count as text") << 7 << QByteArray(kStats).replace("\"alarm_result\":2", "\"alarm_result\":\"2\"")
                                          << QStringLiteral("camera.ng[0].ng_monitors[0].alarm[0].alarm_result: text");
    QTest::newRow("8 rectangle, ring, empty polygon") << 8 << rois(kRect + ',' + kRing + ',' + kEmptyPolygon, 3) << QString();
    QTest::newRow("8 no areas") << 8 << rois("", 0) << QString();
    // In type 8 camera_id must be text, while row "18 camera_id as text" shows type 18 wants a
    // number.
    QTest::newRow("8 camera_id a number") << 8 << rois("", 0).replace("\"camera_id\":\"1\"", "\"camera_id\":1")
                                          << QStringLiteral("camera_id: number, expected text");
    QTest::newRow("8 count differs") << 8 << rois(kRect, 2) << QStringLiteral("count 2 but 1 areas");
    QTest::newRow("8 rectangle with one point") << 8 << rois(QByteArray(kRect).replace("\"top_point_count\":2", "\"top_point_count\":1").replace(",\"top_1_x\":110,\"top_1_y\":220", ""), 1)
                                                << QStringLiteral("top_point_count: 1 for roi_type 0");
    // Same two radii in the other order: key order matters even within an area.
    QTest::newRow("8 radii swapped in order") << 8 << rois(QByteArray(kRing).replace("\"in_r\":80,\"out_r\":120", "\"out_r\":120,\"in_r\":80"), 1)
                                              << QStringLiteral("keys");
    QTest::newRow("18 once") << 18 << kOnce << QString();
    QTest::newRow("18 camera_id as text") << 18 << QByteArray(kOnce).replace("\"camera_id\":1", "\"camera_id\":\"1\"")
                                          << QStringLiteral("array[0].camera_id: text");
    QTest::newRow("2 eight cameras") << 2 << paramBody(8) << QString();
    // Type 2 needs exactly eight camera objects.
    QTest::newRow("2 one camera") << 2 << paramBody(1) << QStringLiteral("camera: 1 objects, expected 8");
    QTest::newRow("2 password a number") << 2 << paramBody(8).replace("\"password\":\t\"0.0.0.0\"", "\"password\":\t1")
                                         << QStringLiteral("password: number");
    QTest::newRow("9 shares") << 9 << QByteArray("{\"memoryinfo\":[{\"shmid\":1,\"semid\":2,\"cameraid\":1,\"size\":460800,"
                                                 "\"width\":640,\"height\":480,\"fps\":10}]}")
                              << QString();
}

void TestRelayPeer::bodies()
{
    QFETCH(int, type);
    QFETCH(QByteArray, body);
    QFETCH(QString, violation);
    // checkBody returns the parsed fields and a list of violations.
    const BodyCheck c = checkBody(type, body);
    if (violation.isEmpty()) {
        QVERIFY2(c.violations.isEmpty(), qPrintable(c.violations.join(QLatin1String("; "))));
        // A passing body that is not empty must yield at least one parsed field.
        QVERIFY(!c.fields.isEmpty() || body.isEmpty());
    } else {
        QVERIFY2(!c.violations.isEmpty(), "no violation");
        // Only the first violation is matched; the whole list is printed on failure.
        QVERIFY2(c.violations.first().contains(violation), qPrintable(c.violations.join(QLatin1String("; "))));
    }
}

// Keys come back in document order (QJsonObject would sort them); numbers
// keep their printed text.
void TestRelayPeer::orderedReader()
{
    OrderedJson j;
    QString err;
    QVERIFY(readOrderedJson("{\"z\":1,\"a\":[1.50,{\"y\\u0041\":true}],\"m\":null}", &j, &err));
    QCOMPARE(j.keys(), (QStringList{"z", "a", "m"}));
    QCOMPARE(j.member("a")->items[0].numberText, QByteArray("1.50"));
    QCOMPARE(j.member("a")->items[1].keys(), QStringList{"yA"});
    // A trailing comma is refused.
    QVERIFY(!readOrderedJson("{\"a\":1,}", &j, &err));
    // One hundred nested arrays exceed the reader's depth limit, and err says so; err is reused
    // from the earlier calls.
    QVERIFY(!readOrderedJson(QByteArray(100, '[') + QByteArray(100, ']'), &j, &err));
    QVERIFY(err.contains("deeper"));
}

void TestRelayPeer::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::newRow("defaults") << QStringList{} << true;
    QTest::newRow("localhost") << QStringList{"--host", "localhost"} << true;
    QTest::newRow("other loopback") << QStringList{"--host", "127.0.0.2"} << true;
    QTest::newRow("LAN address refused") << QStringList{"--host", "192.168.1.10"} << false;
    QTest::newRow("any address refused") << QStringList{"--host", "0.0.0.0"} << false;
    QTest::newRow("name refused") << QStringList{"--host", "example.com"} << false;
    QTest::newRow("withhold types") << QStringList{"--withhold", "7,18"} << true;
    // Types above 20 cannot be withheld.
    QTest::newRow("withhold type 21") << QStringList{"--withhold", "21"} << false;
    QTest::newRow("port 0") << QStringList{"--port", "0"} << false;
    QTest::newRow("unknown") << QStringList{"--bogus"} << false;
}

void TestRelayPeer::options()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    Options o;
    QString error;
    QCOMPARE(parseOptions(args, &o, &error), ok);
    // An error text appears exactly when parsing fails.
    QCOMPARE(error.isEmpty(), ok);
    if (ok)
        QVERIFY(QHostAddress(o.host).isLoopback());
}

// ---------------------------------------------------------------- behaviour

// Every message gets one ack as a read of its own; the product list comes
// as a batch of its own at least 100 ms after the ack of its query.
void TestRelayPeer::acksAndAnswers()
{
    TestEnv env;
    Monitor m;
    PeerRig rig(optionsFor(m));
    QTRY_VERIFY_WITH_TIMEOUT(m.socket(), kWaitMs);
    // Both ends must see the connection before the monitor writes.
    QTRY_VERIFY_WITH_TIMEOUT(rig.peer->isConnected(), kWaitMs);
    m.send(frame(14, ""));
    // Type 14 brings two reads: the ack, then the answer with the product list.
    QTRY_COMPARE_WITH_TIMEOUT(m.reads.size(), 2, kWaitMs);
    // Types 20 and 17 in one write: one ack each plus 17's answer, five reads in all.
    m.send(frame(20, kCancel) + frame(17, ""));
    QTRY_COMPARE_WITH_TIMEOUT(m.reads.size(), 5, kWaitMs);
    // A pause so any extra read would show before the exact count.
    QTest::qWait(400);
    QCOMPARE(m.reads.size(), 5);
    QCOMPARE(m.reads[0].second, QByteArray("/back/\r\n\r\n"));
    QVERIFY(m.reads[1].second.startsWith("/answer/\r\nSessionId: 14\r\n\r\n"));
    // The answer follows its ack by at least 100 ms.
    QVERIFY(m.reads[1].first - m.reads[0].first >= 100);
    // The answer's body starts after the first blank line and must be JSON with a "result" array.
    const QByteArray list = m.reads[1].second.mid(m.reads[1].second.indexOf("\r\n\r\n") + 4);
    QVERIFY(QJsonDocument::fromJson(list).object().value("result").isArray());
    QCOMPARE(m.count("/back/\r\n\r\n"), 3);
    QVERIFY(m.reads[4].second.startsWith("/answer/\r\nSessionId: 17\r\n\r\n"));
    // Every pair of consecutive reads is at least 100 ms apart, acks included.
    for (int i = 1; i < m.reads.size(); ++i)
        QVERIFY2(m.reads[i].first - m.reads[i - 1].first >= 100, "batches closer than 100 ms");
    QCOMPARE(rig.peer->counts(), (QMap<int, int>{{14, 1}, {17, 1}, {20, 1}}));
    QCOMPARE(rig.peer->violationCount(), 0);
    QCOMPARE(rig.peer->acksSent(), 3);
}

void TestRelayPeer::ackModes_data()
{
    QTest::addColumn<QString>("command");
    // Normal mode would give three acks for the three messages; each row changes that.
    QTest::addColumn<int>("acks");         // for messages 1, 7, 1
    QTest::addColumn<int>("minDelayMs");   // from the last message to the first ack
    QTest::newRow("withheld") << "ack off" << 0 << 0;
    // Only type 7 is withheld: the two type-1 messages are acked.
    QTest::newRow("withheld for type 7") << "ack withhold 7" << 2 << 0;
    // The first two messages go unacked, the third is acked.
    QTest::newRow("withheld for the first 2") << "ack first 2" << 1 << 0;
    QTest::newRow("doubled") << "ack double on" << 6 << 0;
    // 400 ms delay checked with 100 ms of slack.
    QTest::newRow("delayed") << "ack delay 400" << 3 << 300;
}

void TestRelayPeer::ackModes()
{
    QFETCH(QString, command);
    QFETCH(int, acks);
    QFETCH(int, minDelayMs);
    TestEnv env;
    Monitor m;
    PeerRig rig(optionsFor(m));
    QTRY_VERIFY_WITH_TIMEOUT(rig.peer->isConnected() && m.socket(), kWaitMs);
    QVERIFY(!rig.command(command).startsWith("error"));
    const QByteArray stats = kStats;
    // Taken on the monitor's clock, the same one that stamps reads.
    const qint64 sentAt = m.clock.elapsed();
    m.send(frame(1, "device_id=p&operater=A&utc=1&description=x") + frame(7, stats) + frame(1, "device_id=p&operater=A&utc=2&description=y"));
    // The peer must have counted all three messages first, so an ack mode that sends nothing is
    // not judged too early.
    QTRY_COMPARE_WITH_TIMEOUT(rig.peer->messageCount(), 3, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m.count("/back/\r\n\r\n"), acks, kWaitMs);
    // A pause to catch any late or extra ack.
    QTest::qWait(500);
    QCOMPARE(m.count("/back/\r\n\r\n"), acks);
    // Reads equal acks: each ack is its own read and nothing else arrives, as heartbeats are off.
    QCOMPARE(m.reads.size(), acks);   // each ack a read of its own
    if (acks > 0)
        QVERIFY(m.reads[0].first - sentAt >= minDelayMs);
}

void TestRelayPeer::heartbeatRelineAndSecondConnection()
{
    TestEnv env;
    Monitor m;
    Options o = optionsFor(m);
    // Heartbeat every 250 ms and one reline 100 ms after connecting.
    o.heartbeatMs = 250;
    o.relineAfterMs = 100;
    PeerRig rig(o);
    QTRY_VERIFY_WITH_TIMEOUT(m.count("/reline/\r\n\r\n") == 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m.count("/heart/\r\n\r\n") >= 3, kWaitMs);
    QCOMPARE(rig.command("heartbeat 0"), QStringLiteral("heartbeat 0"));
    // Heartbeats already queued may still arrive; the count is taken after this pause and must not
    // grow over the next 600 ms.
    QTest::qWait(300);
    const int beats = m.count("/heart/\r\n\r\n");
    QTest::qWait(600);
    QCOMPARE(m.count("/heart/\r\n\r\n"), beats);
    QCOMPARE(rig.command("reline"), QStringLiteral("reline"));
    QTRY_COMPARE_WITH_TIMEOUT(m.count("/reline/\r\n\r\n"), 2, kWaitMs);

    // A second connection: it becomes the current one and gets the acks.
    QVERIFY(!rig.command("connect2").startsWith("error"));
    QTRY_COMPARE_WITH_TIMEOUT(m.sockets.size(), 2, kWaitMs);
    QCOMPARE(rig.peer->connectionCount(), 2);
    // A message on the second socket gets the only ack so far, since count() covers reads from
    // every connection.
    m.sockets[1]->write(frame(14, ""));
    QTRY_VERIFY_WITH_TIMEOUT(m.count("/back/\r\n\r\n") == 1, kWaitMs);
    QCOMPARE(rig.peer->counts().value(14), 1);
}

void TestRelayPeer::streamFaultsCloseAndReconnect_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("violation");
    // Over the cap of 1000 set in the test below.
    QTest::newRow("over the cap") << QByteArray("7:1001:..!{") << "over the cap";
    QTest::newRow("bad header") << QByteArray("hello") << "bad header";
    QTest::newRow("10-digit length") << QByteArray("7:1234567890:..!") << "more than 9 digits";
}

// A stream the peer cannot follow is logged as a violation and closed; the
// peer comes back after its back-off.
void TestRelayPeer::streamFaultsCloseAndReconnect()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, violation);
    TestEnv env;
    Monitor m;
    Options o = optionsFor(m);
    // Lowered cap so the first row can exceed it with a short header.
    o.lengthCap = 1000;
    PeerRig rig(o);
    QTRY_VERIFY_WITH_TIMEOUT(rig.peer->isConnected() && m.socket(), kWaitMs);
    QTcpSocket* first = m.socket();
    // A good frame first: it must be counted before the bad stream closes the connection.
    m.send(frame(14, "") + stream);
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, kWaitMs);
    QCOMPARE(rig.peer->counts().value(14), 1);
    QCOMPARE(rig.peer->violationCount(), 1);
    QVERIFY2(rig.peer->violations().first().contains(violation), qPrintable(rig.peer->violations().first()));
    // The reconnect after back-off shows as a second monitor socket.
    QTRY_COMPARE_WITH_TIMEOUT(m.sockets.size(), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(rig.peer->isConnected(), kWaitMs);
}

// Closed after the Nth message, before its ack: the monitor sends it again
// on the next connection.
void TestRelayPeer::closeAfterMessages()
{
    TestEnv env;
    Monitor m;
    Options o = optionsFor(m);
    // Closes after the second message: of three frames, two are counted.
    o.closeAfter = 2;
    PeerRig rig(o);
    QTRY_VERIFY_WITH_TIMEOUT(rig.peer->isConnected() && m.socket(), kWaitMs);
    QTcpSocket* first = m.socket();
    m.send(frame(14, "") + frame(14, "") + frame(14, ""));
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, kWaitMs);
    QCOMPARE(rig.peer->counts().value(14), 2);
    QTRY_COMPARE_WITH_TIMEOUT(m.sockets.size(), 2, kWaitMs);
    // A pause so a late ack would be seen; only the first message's ack arrives, so the second is
    // closed before its ack.
    QTest::qWait(300);
    QCOMPARE(m.count("/back/\r\n\r\n"), 1);
}

void TestRelayPeer::faults_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("fault");
    QTest::addColumn<qint64>("arg");
    // Seed and arg go to faultBytes, which gives the exact bytes the peer must send.
    QTest::addColumn<quint32>("seed");
    using F = RelayPeer::Fault;
    QTest::newRow("garbage") << "fault garbage 4000 7" << int(F::Garbage) << qint64(4000) << 7u;
    QTest::newRow("truncated ack") << "fault truncated" << int(F::Truncated) << qint64(0) << 1u;
    QTest::newRow("truncated answer") << "fault truncated 1" << int(F::Truncated) << qint64(1) << 1u;
    QTest::newRow("oversized") << "fault oversized" << int(F::Oversized) << qint64(0) << 1u;
    QTest::newRow("1 MiB body") << "fault megabyte" << int(F::MegabyteBody) << qint64(0) << 1u;
    QTest::newRow("30-digit session") << "fault long-session" << int(F::LongSession) << qint64(0) << 1u;
    QTest::newRow("monitor frames") << "fault monitor-frames" << int(F::MonitorFrames) << qint64(0) << 1u;
    QTest::newRow("NUL bytes") << "fault nul" << int(F::NulBytes) << qint64(0) << 1u;
    QTest::newRow("invalid UTF-8") << "fault bad-utf8" << int(F::BadUtf8) << qint64(0) << 1u;
    QTest::newRow("two batches") << "fault two-batches" << int(F::TwoBatches) << qint64(0) << 1u;
}

// Each fault arrives byte for byte, and its bytes are what its name says.
void TestRelayPeer::faults()
{
    QFETCH(QString, command);
    QFETCH(int, fault);
    QFETCH(qint64, arg);
    QFETCH(quint32, seed);
    const auto f = RelayPeer::Fault(fault);
    const QByteArray want = RelayPeer::faultBytes(f, arg, seed);
    // The part after the first blank line of the expected bytes.
    const auto body = [&want] { return want.mid(want.indexOf("\r\n\r\n") + 4); };
    switch (f) {
    case RelayPeer::Fault::Garbage:
        // Garbage has the requested size, is the same for the same seed, differs for the next
        // seed, and holds no '\r', so it never forms a header end.
        QCOMPARE(want.size(), 4000);
        QCOMPARE(RelayPeer::faultBytes(f, arg, seed), want);
        QVERIFY(RelayPeer::faultBytes(f, arg, seed + 1) != want);
        QVERIFY(!want.contains('\r'));
        break;
    case RelayPeer::Fault::Truncated:
        // Truncated output never reaches a blank line.
        QVERIFY(!want.contains("\r\n\r\n"));
        break;
    case RelayPeer::Fault::Oversized:
        // More than 65535 bytes, yet the body is still a JSON object.
        QVERIFY(want.size() > 65535);
        QVERIFY(QJsonDocument::fromJson(body()).isObject());
        break;
    case RelayPeer::Fault::MegabyteBody:
        QCOMPARE(body().size(), 1024 * 1024);
        break;
    case RelayPeer::Fault::LongSession:
        QVERIFY(want.contains("SessionId: 123456789012345678901234567890\r\n"));
        break;
    case RelayPeer::Fault::MonitorFrames:
        QVERIFY(want.startsWith("7:12345678901234567890:..!"));
        break;
    case RelayPeer::Fault::NulBytes:
        QVERIFY(want.contains('\0'));
        break;
    case RelayPeer::Fault::BadUtf8:
        QVERIFY(!isValidUtf8(want));
        break;
    case RelayPeer::Fault::TwoBatches:
        // Two header ends in one write: two batches the monitor reads at once.
        QCOMPARE(want.count("\r\n\r\n"), 2);
        break;
    }

    TestEnv env;
    Monitor m;
    PeerRig rig(optionsFor(m));
    QTRY_VERIFY_WITH_TIMEOUT(rig.peer->isConnected() && m.socket(), kWaitMs);
    // The peer replies with "fault" and the fault name, the command's second word.
    QCOMPARE(rig.command(command), QStringLiteral("fault %1").arg(command.split(' ')[1]));
    // Waits for the full size before comparing bytes, so a partial arrival is not compared.
    QTRY_COMPARE_WITH_TIMEOUT(m.bytes.size(), want.size(), kWaitMs);
    QCOMPARE(m.bytes, want);
    // Only smaller faults are held to arriving as a single read.
    if (want.size() < 60000)
        QCOMPARE(m.reads.size(), 1);   // one write
}

// Slow reads hold a big message back; stopped reads leave the monitor's
// bytes unsent; normal reads take everything.
void TestRelayPeer::slowAndStoppedReads()
{
    TestEnv env;
    Monitor m;
    PeerRig rig(optionsFor(m));
    QTRY_VERIFY_WITH_TIMEOUT(rig.peer->isConnected() && m.socket(), kWaitMs);
    // At this read rate the frame of just over 20,000 bytes is not complete after a second.
    QCOMPARE(rig.command("read rate 2000"), QStringLiteral("read rate 2000"));
    const QByteArray big = frame(5, "/" + QByteArray(20000, 'a'));
    m.send(big);
    QTest::qWait(1000);
    QCOMPARE(rig.peer->messageCount(), 0);
    QCOMPARE(rig.command("read stop"), QStringLiteral("read stop"));
    const QByteArray mib = frame(5, "/" + QByteArray(1024 * 1024, 'b'));
    // 24 frames of over a MiB each while the peer does not read.
    for (int i = 0; i < 24; ++i)
        m.send(mib);
    QTest::qWait(1000);
    // Bytes still queued on the monitor's socket show the peer left them unread.
    QVERIFY2(m.socket()->bytesToWrite() > 0, "the monitor could write everything");
    QCOMPARE(rig.peer->messageCount(), 0);
    QCOMPARE(rig.command("read normal"), QStringLiteral("read normal"));
    // 24 MiB through the loopback: over 40 s under the race checker on a
    // loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(rig.peer->messageCount(), 25, 120000);
    QTRY_COMPARE_WITH_TIMEOUT(m.count("/back/\r\n\r\n"), 25, 120000);
}

// Armed, the peer resets the connection once a header is in and its body
// is not; the half frame is never counted.
void TestRelayPeer::resetMidFrame()
{
    TestEnv env;
    Monitor m;
    Options o = optionsFor(m);
    o.logPath = env.path("cnt_net/relaypeer.log");
    PeerRig rig(o);
    QTRY_VERIFY_WITH_TIMEOUT(rig.peer->isConnected() && m.socket(), kWaitMs);
    QTcpSocket* first = m.socket();
    rig.command("abort mid-frame");
    // A body of 200,000 bytes, so the header can arrive while the body is still in transit.
    m.send(frame(5, "/" + QByteArray(200000, 'c')));
    // Pushes the bytes to the system now rather than on the next event loop pass.
    first->flush();
    // Watched below Qt, before its event loop runs: a reset reads as
    // ECONNRESET, a plain close as end of file.
    const int fd = ::dup(int(first->socketDescriptor()));
    pollfd pfd{fd, POLLIN, 0};
    QVERIFY(::poll(&pfd, 1, kWaitMs) == 1);
    char byte;
    // Cleared first so the errno read below belongs to this recv, and saved before close can
    // change it.
    errno = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    const int err = errno;
    ::close(fd);
    // A reset gives -1 with ECONNRESET; a plain close would give 0.
    QCOMPARE(got, ssize_t(-1));
    QCOMPARE(err, ECONNRESET);
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, kWaitMs);
    // The half frame is never counted as a message.
    QCOMPARE(rig.peer->messageCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m.sockets.size(), 2, kWaitMs);
    QVERIFY(env.readFile("cnt_net/relaypeer.log").contains("\"reset mid-frame\""));
}

// One JSON line per message with its lengths, fields or violations and the
// body; the file stops at its cap with a last line saying so.
void TestRelayPeer::logLinesAndCap()
{
    TestEnv env;
    Monitor m;
    Options o = optionsFor(m);
    o.logPath = env.path("cnt_net/relaypeer.log");
    // Cap of 4000 bytes, reached by the 40 messages sent further down.
    o.logCap = 4000;
    PeerRig rig(o);
    QTRY_VERIFY_WITH_TIMEOUT(rig.peer->isConnected() && m.socket(), kWaitMs);
    const QByteArray record = "device_id=p&operater=A&utc=1&description=\xE4\xB8\xAD";
    // A valid type-1 record and a type 17 with a body, which is a violation.
    m.send(frame(1, record) + frame(17, "x"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.peer->messageCount(), 2, kWaitMs);
    QList<QJsonObject> lines;
    for (const QByteArray& l : env.readFile("cnt_net/relaypeer.log").split('\n'))
        if (!l.isEmpty())
            lines << QJsonDocument::fromJson(l).object();
    // One line for the connection and one per message.
    QCOMPARE(lines.size(), 3);   // connected, two messages
    const QJsonObject one = lines[1];
    QCOMPARE(one.value("type").toInt(), 1);
    // Declared and actual lengths are in bytes, the three-byte character included.
    QCOMPARE(one.value("declared").toInt(), record.size());
    QCOMPARE(one.value("actual").toInt(), record.size());
    QCOMPARE(one.value("fields").toObject().value("description").toString(), QString::fromUtf8("\xE4\xB8\xAD"));
    // The raw body is logged as base64.
    QCOMPARE(QByteArray::fromBase64(one.value("body").toString().toLatin1()), record);
    QVERIFY(one.contains("t"));
    QVERIFY(lines[2].value("violations").toArray().first().toString().contains("expected empty"));

    for (int i = 0; i < 40; ++i)
        m.send(frame(1, record));
    QTRY_COMPARE_WITH_TIMEOUT(rig.peer->messageCount(), 42, kWaitMs);
    const QByteArray log = env.readFile("cnt_net/relaypeer.log");
    QVERIFY(log.size() <= 4000);
    QVERIFY(log.endsWith("{\"event\":\"log capped\"}\n"));
    // The peer's own byte count matches the file.
    QCOMPARE(rig.peer->logBytes(), qint64(log.size()));
}

// The program as the monitor starts it: options from the environment, the
// log under cnt_net/, commands on stdin, the counts at the end.
void TestRelayPeer::program()
{
    TestEnv env;
    Monitor m;
    QProcess p;
    // Run in the test directory, so the log lands under its cnt_net/.
    p.setWorkingDirectory(env.dir());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);   // the peer's complaints show in the test's output
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Options reach the program through MM_RELAYPEER_ARGS; --exit-after is passed on the command
    // line.
    e.insert("MM_RELAYPEER_ARGS", QStringLiteral("--port %1 --heartbeat 0 --backoff 50").arg(m.server.serverPort()));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(MM_RELAYPEER_PROGRAM), QStringList{"--exit-after", "20"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m.socket(), kWaitMs);
    m.send(frame(14, "") + frame(19, ""));
    // Both types are acked, 19 included, though its body check reports a violation.
    QTRY_COMPARE_WITH_TIMEOUT(m.count("/back/\r\n\r\n"), 2, kWaitMs);
    // Commands go in on stdin; status prints the counts so far.
    p.write("ack off\nstatus\n");
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("type 19: 1"), kWaitMs);
    out.clear();
    // Ends the program with a signal; it must still exit with 0 and print its final counts.
    p.terminate();
    QVERIFY(p.waitForFinished(kWaitMs));
    QCOMPARE(p.exitCode(), 0);
    out = p.readAllStandardOutput();
    // The type-19 message gives the single violation, "never sent".
    QVERIFY2(out.contains("type 14: 1") && out.contains("1 violations") && out.contains("never sent"), out.constData());
    QVERIFY(env.readFile("cnt_net/relaypeer.log").contains("\"type\":14"));

    // --exit-after ends a peer that never got a connection, with its counts.
    QProcess timed;
    timed.setWorkingDirectory(env.dir());
    // --no-log writes no file; nothing is expected to listen on port 1, so no connection is ever
    // made.
    timed.start(QStringLiteral(MM_RELAYPEER_PROGRAM), QStringList{"--exit-after", "0.5", "--no-log", "--port", "1"});
    QVERIFY(timed.waitForFinished(kWaitMs));
    QCOMPARE(timed.exitCode(), 0);
    QVERIFY(timed.readAllStandardOutput().contains("relaypeer: 0 messages"));

    QProcess refused;
    // A non-loopback host ends the program with exit code 2 and a message naming loopback.
    refused.start(QStringLiteral(MM_RELAYPEER_PROGRAM), QStringList{"--host", "10.0.0.1"});
    QVERIFY(refused.waitForFinished(kWaitMs));
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY(refused.readAllStandardError().contains("loopback"));
}

// A core application with no GUI gives the event loop and applicationFilePath that the checks use.
QTEST_GUILESS_MAIN(TestRelayPeer)
#include "tst_relaypeer.moc"
