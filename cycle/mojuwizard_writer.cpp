// The result-picture folders and the writer thread that fills them.
#include "mojuwizard.h"

#include "cameraglobals.h"
#include "copy2movedisk.h"
#include "globals.h"
#include "relaylink.h"
#include "savefialimagethread.h"
#include "storenotice.h"
#include "wizardpara.h"

#include <QDir>
#include <QThread>
#include <glog/logging.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

// The writer's view of the counts it visits and keeps: copies the GUI
// thread publishes (at start-up and every second), since the globals behind
// them are plain values the GUI thread changes.  Once the window goes the
// gate answers 0 and asks the thread to end, and the window learns that the
// thread has left the window's data through the gate's lock, a hand-over
// the thread checker sees (Qt's own join it does not).
struct MoJuWizard::WriterGate {
    enum Count { Cameras,
                 Detections,
                 KeepNg,
                 KeepOk };
    std::mutex m;
    std::condition_variable cv;
    int counts[4] = {};
    bool closing = false;
    bool left = false;

    int read(Count which)
    {
        std::lock_guard<std::mutex> lock(m);
        if (!closing)
            return counts[which];
        if (!left) {
            QThread::currentThread()->requestInterruption();
            left = true;
            cv.notify_all();
        }
        return 0;
    }

    void publish()
    {
        std::lock_guard<std::mutex> lock(m);
        counts[Cameras] = numCamera;
        counts[Detections] = gDNum;
        counts[KeepNg] = gPicNumNG;
        counts[KeepOk] = gPicNumOK;
    }

    // GUI thread: closes the gate and waits (bounded) until the writer saw it.
    void close(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m);
        closing = true;
        cv.wait_for(lock, limit, [this] { return left; });
    }
};

void MoJuWizard::MakePictureFolders()
{
    for (int c = 1; c <= numCamera && c <= kCameraSlots; ++c) {
        for (int d = 1; d <= kDetections; ++d) {
            const QString base = QStringLiteral("%1//camera%2//detect%3//").arg(QStringLiteral("./alarmimage")).arg(c).arg(d);
            failImageDirs[c - 1][d - 1][0] = base + QStringLiteral("NG");
            failImageDirs[c - 1][d - 1][1] = base + QStringLiteral("OK");
            const QString folders[] = {
                failImageDirs[c - 1][d - 1][0],
                failImageDirs[c - 1][d - 1][1],
                QStringLiteral("./cammer%1%2").arg(c).arg(d),
                QStringLiteral("%1//cammer%2%3").arg(QStringLiteral("./originalimage")).arg(c).arg(d),
            };
            for (const QString& folder : folders)
                if (!QDir().mkpath(folder))
                    LOG(ERROR) << "cannot make folder " << folder.toStdString();
        }
    }
}

void MoJuWizard::PublishWriterCounts()
{
    if (writerGate_)
        writerGate_->publish();
}

void MoJuWizard::StartPictureWriter()
{
    SaveFialImageThread::Ports ports;
    ports.dirs = failImageDirs;
    ports.serial = &failImageSerial;
    writerGate_ = std::make_shared<WriterGate>();
    std::shared_ptr<WriterGate> gate = writerGate_;
    gate->publish();
    ports.cameras = [gate] { return gate->read(WriterGate::Cameras); };
    ports.detections = [gate] { return gate->read(WriterGate::Detections); };
    ports.keepNg = [gate] { return gate->read(WriterGate::KeepNg); };
    ports.keepOk = [gate] { return gate->read(WriterGate::KeepOk); };
    ports.relay = gpNet;
    ports.context = this;
    ports.relayOn = [] { return gpWPara && gpWPara->netEnabled && RelayReady(true); };
    ports.tell = TellStoreTrouble;
    // The copy worker is made here, on the GUI thread, when main has not.
    Copy2MoveDisk* usb = Copy2MoveDisk::instance();
    ports.usbCopy = [usb](const QString& folder, const QString& baseName, const QImage& picture) {
        usb->add_map_actqueue(folder, baseName, picture);
    };
    writer_ = std::make_unique<SaveFialImageThread>(ports);
    gpSaveFialImageThread = writer_.get();
    writer_->start(QThread::InheritPriority);
}

void MoJuWizard::StopPictureWriter()
{
    if (!writer_)
        return;
    // One pass at most (a pass waits 100 ms); a writer in the middle of
    // its pictures is not waited for here but by the join below.
    writerGate_->close(std::chrono::milliseconds(3000));
    writer_->requestInterruption();
    writer_->wait();
    if (gpSaveFialImageThread == writer_.get())
        gpSaveFialImageThread = nullptr;
    writer_.reset();
}
