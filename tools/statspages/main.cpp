// mm_stats_pages: the statistics page or the cycle-time page on its own.
#include "cameraglobals.h"
#include "detectcyclesql.h"
#include "detectcyclewidget.h"
#include "exportdialog.h"
#include "globals.h"
#include "imagemaker.h"
#include "kitfonts.h"
#include "messages.h"
#include "pixmaps.h"
#include "progressbox.h"
#include "recordswriter.h"
#include "resstatisticsparam.h"
#include "statisticswidget.h"
#include "statsdays.h"
#include "wizardpara.h"
#include "toolsetup.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QListWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <cstring>

namespace {

// This text goes to stdout for --help, and to stderr after the error line for a bad argument.
const char kUsage[] =
    "usage: mm_stats_pages [options]\n"
    "Shows the statistics page or the cycle-time page on its own, on the\n"
    "screen's size, until it is closed (or saves a screenshot with --shot).\n"
    "  --page P        statistics (default), cycle, export (the cycle-time\n"
    "                  export dialog over its page) or progress (its progress box)\n"
    "  --dir DIR       program directory to use as it is (e.g. build/demo);\n"
    "                  without it a temporary one is filled with generated days:\n"
    "                  today busy, yesterday busy, the day before empty, and a\n"
    "                  day of cycle times every 10 s\n"
    "  --cameras N     cameras (1-8, default 2); --detections D (1-8, default 2)\n"
    "  --mode M        machine mode (detection names), default 0\n"
    "  --lang L        0 Simplified Chinese, 1 English, 2 Traditional Chinese\n"
    "  --day R         row of the day list to show (0 today, 1 yesterday, 2 empty)\n"
    "  --camera-tab T  camera tab to show (0 all cameras)\n"
    "  --shot FILE     save the screen as FILE once painted, then quit\n";

// Runs a local event loop for ms milliseconds so that pending show, layout and paint events are
// handled before the screen is grabbed. Nothing ends it early.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Today's statistics file (busy), two archives (busy, empty), restime.txt
// at today's 08:00, and cycle-time files for today and two archives.
void generate(int cameras, int detections)
{
    // Statistics archives are named after the date of statisticsDayStartOf(now). The cycle-time
    // files further down use the calendar date of now.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime dayStart = statisticsDayStartOf(now);
    const QDate day = dayStart.date();
    // Today's file and yesterday's archive get busy days, and the archive two days back gets an
    // empty Day(). These match the rows 0, 1 and 2 that --day picks.
    statsdays::writeStatisticsFile(QStringLiteral("ResStatistics.db"), statsdays::busyDay(cameras, detections, 3));
    statsdays::writeStatisticsFile(QStringLiteral("ResStatistics/%1.db").arg(day.addDays(-1).toString(Qt::ISODate)),
                                   statsdays::busyDay(cameras, detections, 4));
    statsdays::writeStatisticsFile(QStringLiteral("ResStatistics/%1.db").arg(day.addDays(-2).toString(Qt::ISODate)),
                                   statsdays::Day());
    // restime.txt holds the day start as decimal seconds since the epoch, with no newline.
    QFile t(QStringLiteral("restime.txt"));
    if (t.open(QIODevice::WriteOnly))
        t.write(QByteArray::number(dayStart.toSecsSinceEpoch()));
    t.close();

    const QDate today = now.date();
    // Today's cycle times run from midnight up to the current time. Yesterday's archive uses
    // writeCycleDay's default span, and the archive three days back covers only 06:00 to 18:00.
    statsdays::writeCycleDay(QStringLiteral("DetectCycle.db"), today, 10000, QTime(0, 0), now.time());
    statsdays::writeCycleDay(QStringLiteral("DetectCycle/%1.db").arg(today.addDays(-1).toString(Qt::ISODate)),
                             today.addDays(-1), 10000);
    statsdays::writeCycleDay(QStringLiteral("DetectCycle/%1.db").arg(today.addDays(-3).toString(Qt::ISODate)),
                             today.addDays(-3), 30000, QTime(6, 0), QTime(18, 0));
    // DetectCycle/time.txt holds today's date in ISO form.
    QFile d(QStringLiteral("DetectCycle/time.txt"));
    if (d.open(QIODevice::WriteOnly))
        d.write(today.toString(Qt::ISODate).toLatin1());
    d.close();
    QDir().mkpath(QStringLiteral("cnt_net"));
    // The old file is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(QStringLiteral("cnt_net/xls"));
    QFile::copy(QStringLiteral(MM_XLS_PROGRAM), QStringLiteral("cnt_net/xls"));
}

}   // namespace

int main(int argc, char** argv)
{
    InitToolLogging(argv[0]);
    // Screenshots into files need no display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--shot") == 0)
            UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    RegisterKitFonts();
    QString page = QStringLiteral("statistics"), dir, shot;
    int cameras = 2, detections = 2, mode = 0, lang = 0, dayRow = 0, cameraTab = 0;
    const QStringList args = app.arguments().mid(1);
    // Every option takes a value: two arguments a step.
    for (int i = 0; i < args.size(); i += 2) {
        const QString& a = args[i];
        // The value is empty when an option comes last, and the check below turns that into an
        // error.
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // used stays true only for a known option. --help and -h have already returned before this
        // point.
        bool used = true;
        if (a == QLatin1String("--page"))
            page = next;
        else if (a == QLatin1String("--dir"))
            dir = next;
        else if (a == QLatin1String("--shot"))
            shot = QFileInfo(next).absoluteFilePath();
        else if (a == QLatin1String("--cameras"))
            cameras = qBound(1, next.toInt(), 8);
        else if (a == QLatin1String("--detections"))
            detections = qBound(1, next.toInt(), 8);
        else if (a == QLatin1String("--mode"))
            mode = next.toInt();
        else if (a == QLatin1String("--lang"))
            lang = qBound(0, next.toInt(), 2);
        else if (a == QLatin1String("--day"))
            dayRow = next.toInt();
        else if (a == QLatin1String("--camera-tab"))
            cameraTab = next.toInt();
        else
            used = false;
        // An unknown option or an empty value exits with 2. For example, a trailing "--cameras"
        // has no value and fails, while "--cameras 12" passes and is clamped to 8.
        if (!used || next.isEmpty()) {
            std::fprintf(stderr, "mm_stats_pages: bad argument %s\n%s", qPrintable(a), kUsage);
            return 2;
        }
    }

    // Both temporary directories are removed when main returns, so the generated days and pictures
    // last only for this run.
    QTemporaryDir tmp;
    QTemporaryDir pictures;
    // The interface pictures are generated into a directory of their own and loaded from it with a
    // trailing slash appended.
    MakeInterfaceImages(pictures.path());
    LoadPixmaps(pictures.path() + QStringLiteral("/"));
    if (dir.isEmpty())
        dir = tmp.path();
    QDir().mkpath(dir);
    // The working directory becomes the program directory, so the relative paths in generate and
    // in the stores below resolve inside it.
    QDir::setCurrent(dir);
    // Days are generated only into the temporary directory; a directory given with --dir is used
    // as it is.
    if (dir == tmp.path())
        generate(cameras, detections);

    // These globals are set before any widget is made, from the options and the primary screen's
    // size.
    gLan = lang;
    FillMessageTable();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    gShowW = screen.width();
    gShowH = screen.height();
    numCamera = cameras;
    gDNum = detections;
    WizardPara para;
    para.systemMode = mode;
    gpWPara = &para;

    // The statistics store and the cycle-time store share one writer. ResStatistics is created
    // first in case a --dir directory lacks it.
    RecordsWriter writer;
    QDir().mkpath(QStringLiteral("ResStatistics"));
    ResStatisticsParam store(writer);
    gpResStatisticsParam = &store;
    gisUseStatistics = true;
    DetectCycleSQL::instance = new DetectCycleSQL(writer);

    std::unique_ptr<StatisticsWidget> statistics;
    QWidget* shown = nullptr;
    if (page == QLatin1String("statistics")) {
        statistics = std::make_unique<StatisticsWidget>();
        statistics->show();
        statistics->cameraTabs->setCurrentIndex(cameraTab);
        // Row 0 and rows past the list's end leave the list as it opened. Emitting itemClicked
        // runs what a click would, which setCurrentRow alone does not trigger.
        if (dayRow > 0 && dayRow < statistics->dayList->count()) {
            statistics->dayList->setCurrentRow(dayRow);
            emit statistics->dayList->itemClicked(statistics->dayList->item(dayRow));
        }
        shown = statistics.get();
    } else {
        auto* cycle = new DetectCycleWidget;   // deletes itself when closed
        cycle->show();
        shown = cycle;
        if (page == QLatin1String("export")) {
            // The dialog is a child of the cycle page, so it is deleted along with it.
            auto* dialog = new ExportDialog(cycle);
            dialog->show();
        } else if (page == QLatin1String("progress")) {
            cycle->progressBox->setProgress(12, 29);
            cycle->progressBox->show();
        }
    }
    Q_UNUSED(shown);

    int rc = 0;
    if (!shot.isEmpty()) {
        // Waits 400 ms for painting, then grabs the whole primary screen. The exit code is 1 when
        // the file cannot be saved.
        settle(400);
        rc = QGuiApplication::primaryScreen()->grabWindow(0).save(shot) ? 0 : 1;
    } else {
        QApplication::setQuitOnLastWindowClosed(true);
        rc = app.exec();
    }
    // The page is destroyed while gpResStatisticsParam still points at the live store. The pointer
    // is cleared afterwards so no global refers to the local store once main returns.
    statistics.reset();
    gpResStatisticsParam = nullptr;
    return rc;
}
