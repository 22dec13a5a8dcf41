/*
 * Runs the statistics page's export dialogue. start asks the question, then launch takes the
 * current day on the GUI thread and starts a worker thread. The worker (work) finds the USB disk,
 * builds the workbook locally, copies it to the disk with a size check and unmounts. It posts
 * progress and its Outcome back through inbox_, and finishWorker joins the thread, drops the
 * progress box, then shows the result or retries. running_ allows one export at a time, and end
 * clears it before calling onFinished.
 */
#include "statisticsexport.h"

#include "cameraglobals.h"
#include "choosebox.h"
#include "clock.h"
#include "colorbutton.h"
#include "flushedcopy.h"
#include "messages.h"
#include "sharedboxes.h"
#include "usbmount.h"
#include "warnbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <glog/logging.h>

namespace {

// Copies src to dst (never replacing a file), flushed to the device and
// checked for size; a partial copy is removed.
bool copyChecked(const QString& src, const QString& dst, QString* why)
{
    const FlushedCopy c = CopyFlushed(src, dst);
    if (c.failure == FlushedCopy::SourceUnreadable) {
        *why = QStringLiteral("cannot read %1").arg(src);
        return false;
    }
    if (c.failure == FlushedCopy::TargetNotMade) {
        *why = QStringLiteral("cannot create %1: %2").arg(dst, c.targetError);
        return false;
    }
    // A copy that CopyFlushed reports as good still fails when the target's size differs from the
    // source, and the partial target is removed.
    const bool ok = c.ok() && QFileInfo(dst).size() == c.sourceSize;
    if (!ok) {
        *why = QStringLiteral("copy to %1 failed: %2").arg(dst, c.targetError);
        QFile::remove(dst);
    }
    return ok;
}

}   // namespace

StatisticsExport::StatisticsExport(ResStatisticsParam* store, QObject* parent)
    : QObject(parent), store_(store)
{
}

StatisticsExport::~StatisticsExport()
{
    // The worker's lambda captures this, so it is joined before the members it uses go away.
    if (worker_.joinable())
        worker_.join();
    delete progressBox_;
}

QString StatisticsExport::freeExportName(const QString& dir, const QString& stamp)
{
    const QDir d(dir);
    QString path = d.filePath(stamp + QStringLiteral(".xlsx"));
    // Tries "<stamp>.xlsx", then "<stamp>_2.xlsx", "<stamp>_3.xlsx" and so on, up to the first
    // name that does not exist.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = d.filePath(QStringLiteral("%1_%2.xlsx").arg(stamp).arg(n));
    return path;
}

bool StatisticsExport::start(QWidget* page)
{
    if (running_)
        return false;
    running_ = true;
    page_ = page;
    // A No still returns true: the dialogue began and has ended as Cancelled, with the page shown
    // again.
    if (!AskShared(kAskMessage)) {
        end(Result::Cancelled, true);
        return true;
    }
    launch();
    return true;
}

void StatisticsExport::launch()
{
    // The current day as the store holds it now, after its own roll-over
    // check, so it is labelled with its own date.
    StatisticsExportDay current;
    if (store_) {
        // flush makes every queued write reach the file before the worker reads the statistics
        // files.
        store_->checkDate();
        store_->flush();
        current = exportDayFromCounts(store_->statisticsDate, store_->liveCounts);
    } else {
        readExportDay(QString::fromLatin1(ResStatisticsParam::kFile),
                      statisticsDateOf(appClock().now()), numCamera, &current);
    }
    const QString stamp = appClock().now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    // Shows the box with "0 / 0" at once; setProgress does nothing unless running_ is set.
    setProgress(0, 0);
    // On a retry the previous worker has already posted its outcome; it must be joined, because
    // assigning to a joinable std::thread calls std::terminate.
    if (worker_.joinable())
        worker_.join();
    // What the worker needs of the GUI thread's state, taken here.
    const int cameras = numCamera;
    const QString archiveDir = store_ ? store_->archiveDir() : QString::fromLatin1(ResStatisticsParam::kArchiveDir);
    // Everything the worker needs is captured by value; it reaches this only through stepHook and
    // inbox_.post, whose lambdas run on the GUI thread.
    worker_ = std::thread([this, current, stamp, cameras, archiveDir] {
        const Outcome o = work(current, stamp, cameras, archiveDir);
        inbox_.post([this, o] { finishWorker(o); });
    });
}

StatisticsExport::Outcome StatisticsExport::work(const StatisticsExportDay& current, const QString& stamp,
                                                 int cameras, const QString& archiveDir)
{
    Outcome o;
    const auto step = [this](const char* name) {
        if (stepHook)
            stepHook(QString::fromLatin1(name));
    };
    step("search");
    // The disk stays held through the copy and is released only once the local file is gone, just
    // before the unmount.
    MountHold hold;
    const QString disk = FindAU(&hold);
    if (disk.isEmpty()) {
        o.result = Result::NoDisk;
        return o;
    }

    step("workbook");
    const QString local = freeExportName(QStringLiteral("."), stamp);
    Myxls xls;
    QString error;
    const auto progress = [this](int k, int n) {
        inbox_.post([this, k, n] { setProgress(k, n); });
    };
    if (!xls.ImportRes(local, current, archiveDir, cameras, progress, &error)) {
        o.result = Result::Failure;
        o.detail = error;
        return o;
    }

    step("copy");
    const QString target = freeExportName(disk, stamp);
    // On failure the local workbook is kept, and its absolute path goes into the detail for the
    // log.
    if (!copyChecked(local, target, &error)) {
        o.result = Result::DiskFailure;
        o.detail = error + QStringLiteral("; kept as %1").arg(QFileInfo(local).absoluteFilePath());
        return o;
    }
    QFile::remove(local);
    hold.release();

    step("unmount");
    // The file is already on the disk, yet a failed unmount still counts as Failure.
    if (!UnmountAU()) {
        o.result = Result::Failure;
        o.detail = QStringLiteral("%1 written, but the disk was not unmounted").arg(target);
        return o;
    }
    o.result = Result::Done;
    o.detail = target;
    return o;
}

void StatisticsExport::finishWorker(const Outcome& o)
{
    if (worker_.joinable())
        worker_.join();
    delete progressBox_;
    progressBox_ = nullptr;
    progressText_.clear();
    switch (o.result) {
    case Result::Done:
        LOG(INFO) << "statistics exported to " << o.detail.toStdString();
        TellShared(kDoneMessage);
        end(Result::Done, true);
        return;
    case Result::NoDisk:
        // Yes relaunches with a fresh snapshot and stamp, and running_ stays set the whole time.
        if (AskShared(kNoDiskMessage))
            launch();
        else
            end(Result::NoDisk, false);
        return;
    case Result::DiskFailure:
        LOG(ERROR) << "statistics export: " << o.detail.toStdString();
        if (AskShared(kNoDiskMessage))
            launch();
        else
            end(Result::DiskFailure, true);
        return;
    case Result::Cancelled:
    // Both end as Failure, so onFinished never sees Cancelled from the worker.
    case Result::Failure:
        LOG(ERROR) << "statistics export failed: " << o.detail.toStdString();
        TellShared(kExportFailedMessage);
        end(Result::Failure, true);
        return;
    }
}

void StatisticsExport::end(Result result, bool showPage)
{
    running_ = false;
    // page_ is a QPointer, so a page destroyed meanwhile is skipped.
    if (showPage && page_)
        page_->show();
    if (onFinished)
        onFinished(result);
}

void StatisticsExport::setProgress(int k, int n)
{
    if (!running_)
        return;
    progressText_ = QStringLiteral("%1 %2 / %3").arg(Msg(kProgressMessage)).arg(k).arg(n);
    if (!progressBox_) {
        // Made once per export and reused for every progress update; it is modeless with its OK
        // button hidden, so the GUI keeps running.
        progressBox_ = new WarnBox(nullptr);
        progressBox_->Relabel();
        progressBox_->okButton->hide();
        progressBox_->setModal(false);
    }
    progressBox_->setText(progressText_, kProgressMessage);
    progressBox_->show();
    progressBox_->update();
}
