/*
 * Maps each camera slot and detection to a folder, and reads and writes the template and
 * ignore-point BMPs kept there. Pixels move between QImage rows and the packed byte buffers of a
 * CameraSlotState. Loading goes from the path to ReadPicture (existence, BitmapFileComplete,
 * QImageReader), then a geometry check, then CopyRowsOut into the slot's buffer; a central-half
 * base template is built when slot 0 ends up invalid. Saving goes the other way: packed rows are
 * copied into a fresh QImage, and WriteBitmap commits it through QSaveFile. The save functions
 * then pass the absolute path to gpNet when netEnabled and RelayReady allow.
 */
#include "slotpictures.h"

#include "bitmapheader.h"
#include "graycolortable.h"
#include "relaylink.h"
#include "savefilecommit.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <cstring>

namespace {

// Camera and detection are each shifted by one and joined with no separator, so camIndex 0, d 2
// gives "./cammer13". The path is relative, so it resolves against the process's current
// directory.
QString SlotFolder(int camIndex, int d)
{
    return QStringLiteral("./cammer%1%2").arg(camIndex + 1).arg(d + 1);
}

// The picture at path, or a null image.  A missing file is the normal case
// (nothing stored yet) and stays quiet; a file that exists but does not load,
// or a BMP cut short, is logged.
QImage ReadPicture(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    // The completeness check runs before decoding, so a truncated BMP is refused rather than
    // half-read; why receives the reason for the log.
    QString why;
    if (!BitmapFileComplete(path, &why)) {
        qWarning().noquote() << "picture" << path << "cut short:" << why;
        return {};
    }
    // A reader object is used rather than QImage::load so that errorString can say why decoding
    // failed.
    QImageReader reader(path);
    QImage picture = reader.read();
    if (picture.isNull())
        qWarning().noquote() << "cannot read picture" << path << ":" << reader.errorString();
    return picture;
}

// Used only in log text, for example "640x480, 8 bits".
QString Describe(const QImage& picture)
{
    return QStringLiteral("%1x%2, %3 bits").arg(picture.width()).arg(picture.height()).arg(picture.depth());
}

// Copies the first rowBytes of every row of picture into dst, rows packed.
void CopyRowsOut(const QImage& picture, int rowBytes, uchar* dst)
{
    // Source rows are read through constScanLine, so the QImage's 4-byte row alignment is skipped.
    // A 642-wide grey picture has 644-byte QImage rows but 642-byte packed rows, and dst must hold
    // height x rowBytes bytes.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(dst + static_cast<size_t>(y) * rowBytes, picture.constScanLine(y), static_cast<size_t>(rowBytes));
}

void ReleaseBuffer(std::vector<uchar>& buffer)
{
    // Swapping with an empty vector frees the storage, where clear would keep the capacity. The
    // slot then reads as "no picture" because its size is no longer colorLen.
    std::vector<uchar>().swap(buffer);
}

// Base template when none is stored: the central half of the picture.  Only
// the first imageLen bytes carry it, also in a colour slot.
void SynthesizeBaseTemplate(CameraSlotState& slot, int d)
{
    // A null buffer leaves slot 0 invalid and templateCount unchanged.
    uchar* buffer = slot.TemplateBuffer(d, 0);
    if (!buffer)
        return;
    // All colorLen bytes are zeroed, so in a colour slot everything past imageLen stays 0.
    std::memset(buffer, 0, static_cast<size_t>(slot.colorLen));
    const int w = slot.imageW;
    const int h = slot.imageH;
    // Bounds are inclusive: for 640 x 480, x runs 160..480 and y runs 120..360. The y < h and x <
    // w tests only matter for tiny sizes; with H = 1, h/4 is 0 and only row 0 is set.
    for (int y = h / 4; y <= 3 * (h / 4) && y < h; ++y)
        for (int x = w / 4; x <= 3 * (w / 4) && x < w; ++x)
            buffer[static_cast<size_t>(y) * w + x] = 255;
    // The synthesized base counts as a valid template in templateCount like a loaded one.
    slot.templateValid[d][0] = 1;
    ++slot.templateCount[d];
}

// Writes picture as a BMP beside path and renames it over path, so a failed
// write leaves the old file.  Logged on failure.
bool WriteBitmap(const QString& path, const QImage& picture)
{
    // QSaveFile writes to a temporary beside path, and the old file is untouched until the commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "cannot write" << path << ":" << file.errorString() << "; old file kept";
        return false;
    }
    QImageWriter writer(&file, "bmp");
    if (!writer.write(picture)) {
        // The temporary is discarded so a half-written picture can never be committed.
        file.cancelWriting();
        qWarning().noquote() << "cannot write" << path << ":" << writer.errorString() << "; old file kept";
        return false;
    }
    // The final step; its failure is logged and reported like the other two.
    if (!CommitSaveFile(file)) {
        qWarning().noquote() << "cannot write" << path << ":" << file.errorString() << "; old file kept";
        return false;
    }
    return true;
}

}   // namespace

QString TemplateFile(int camIndex, int d, int t)
{
    // t is written unshifted and unpadded: t 12 gives ".../template12.bmp", while d is shifted by
    // one in the folder name.
    return SlotFolder(camIndex, d) + QStringLiteral("/template%1.bmp").arg(t);
}

QString IgnorePointFile(int camIndex, int d)
{
    return SlotFolder(camIndex, d) + QStringLiteral("/ignorepoint.bmp");
}

QStringList LoadTemplateLibrary(CameraSlotState& slot, int camIndex, QStringList* otherSize)
{
    QStringList unusable;
    // The fit test compares bits. Grey has colorLen W x H at depth 8; colour has colorLen 4 x W x
    // H at depth 32. For 640 x 480 colour, 1228800 x 8 = 9830400 = 32 x 640 x 480.
    const qint64 wantedBits = qint64(slot.colorLen) * 8;
    for (int d = 0; d < kDetections; ++d) {
        // The count and every flag are rebuilt from what loads now, so nothing from a previous
        // load survives.
        slot.templateCount[d] = 0;
        for (int t = 0; t < static_cast<int>(slot.templates[d].size()); ++t) {
            slot.templateValid[d][t] = 0;
            const QString path = TemplateFile(camIndex, d, t);
            const QImage picture = ReadPicture(path);
            // A file that exists but gives no image is returned, but it does not go into
            // otherSize, because it never read as a picture.
            if (picture.isNull() && QFileInfo::exists(path))
                unusable << path;
            // With imageLen 0 or less nothing is usable, and every slot of the detection is
            // released.
            const bool usable = !picture.isNull() && slot.imageLen > 0 && picture.width() == slot.imageW
                && picture.height() == slot.imageH
                && qint64(picture.depth()) * picture.width() * picture.height() == wantedBits;
            if (!usable) {
                if (!picture.isNull()) {
                    qWarning().noquote() << "template picture" << path << "unusable (" << Describe(picture)
                                         << "), slot left empty";
                    unusable << path;
                    if (otherSize)
                        *otherSize << path;
                }
                // An unusable slot keeps no buffer at all, so old pixels cannot be mistaken for a
                // template.
                ReleaseBuffer(slot.templates[d][t]);
                continue;
            }
            // rowBytes is colorLen / imageH: 640 for a 640-wide grey slot, 2560 for a 640-wide
            // colour slot.
            CopyRowsOut(picture, slot.colorLen / slot.imageH, slot.TemplateBuffer(d, t));
            slot.templateValid[d][t] = 1;
            ++slot.templateCount[d];
        }
        // The fallback runs after all slots are tried, so a loaded template0.bmp always wins over
        // the synthesized one.
        if (!slot.templates[d].empty() && !slot.templateValid[d][0])
            SynthesizeBaseTemplate(slot, d);
    }
    return unusable;
}

QStringList LoadIgnorePoint(CameraSlotState& slot, int camIndex, QStringList* otherSize)
{
    QStringList unusable;
    for (int d = 0; d < kDetections; ++d) {
        std::vector<uchar>& mask = slot.ignoreMask[d];
        // The mask is sized to imageLen and zeroed before any check, so every early continue
        // leaves an all-zero mask of the right size.
        mask.assign(static_cast<size_t>(slot.imageLen), 0);
        const QString path = IgnorePointFile(camIndex, d);
        const QImage picture = ReadPicture(path);
        if (picture.isNull() && QFileInfo::exists(path))
            unusable << path;
        if (picture.isNull() || slot.imageLen <= 0)
            continue;
        // Only depth 8 is accepted, so each row is exactly imageW bytes of mask.
        if (picture.width() != slot.imageW || picture.height() != slot.imageH || picture.depth() != 8) {
            qWarning().noquote() << "ignore-point picture" << path << "unusable (" << Describe(picture)
                                 << "), no ignore points";
            unusable << path;
            if (otherSize)
                *otherSize << path;
            continue;
        }
        CopyRowsOut(picture, slot.imageW, mask.data());
    }
    return unusable;
}

bool SaveIgnorePoint(const CameraSlotState& slot, int camIndex, int d, bool netEnabled)
{
    // The mask must be exactly imageLen bytes, as LoadIgnorePoint leaves it; d is logged
    // one-based.
    if (d < 0 || d >= kDetections || slot.imageLen <= 0
        || slot.ignoreMask[d].size() != static_cast<size_t>(slot.imageLen)) {
        qWarning() << "no ignore-point mask of detection" << d + 1 << "to save";
        return false;
    }
    const QString folder = SlotFolder(camIndex, d);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "cannot make folder" << folder << "; ignore points not saved";
        return false;
    }

    // Indexed8 with the grey table stores each mask byte as its own index, so the file passes
    // LoadIgnorePoint's depth-8 check when read back.
    QImage picture(slot.imageW, slot.imageH, QImage::Format_Indexed8);
    picture.setColorTable(GrayColorTable());
    const uchar* mask = slot.ignoreMask[d].data();
    // Copied row by row because the QImage rows are padded to 4 bytes while the mask is packed.
    for (int y = 0; y < slot.imageH; ++y)
        std::memcpy(picture.scanLine(y), mask + static_cast<size_t>(y) * slot.imageW, static_cast<size_t>(slot.imageW));

    const QString path = IgnorePointFile(camIndex, d);
    if (!WriteBitmap(path, picture))
        return false;
    // Only a file that was really written is sent, as a cleaned absolute path.
    if (netEnabled && RelayReady(true))
        gpNet->CNT_SendTempPic(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    return true;
}

bool WriteTemplateFile(const CameraSlotState& slot, int camIndex, int d, int t, const uchar* pixels)
{
    // pixels must hold colorLen bytes, which cannot be checked here; SaveTemplate checks its
    // vector's size before calling.
    if (!pixels || d < 0 || d >= kDetections || t < 0 || slot.imageLen <= 0 || slot.imageH <= 0) {
        qWarning() << "no template" << t << "of detection" << d + 1 << "to write";
        return false;
    }
    const QString folder = SlotFolder(camIndex, d);
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "cannot make folder" << folder << "; template not saved";
        return false;
    }
    // In colour this is 4 bytes per pixel, matching RGB32's 4 bytes per pixel, so each packed row
    // fills one QImage row exactly.
    const int rowBytes = slot.colorLen / slot.imageH;
    QImage picture(slot.imageW, slot.imageH, slot.color ? QImage::Format_RGB32 : QImage::Format_Indexed8);
    if (!slot.color)
        picture.setColorTable(GrayColorTable());
    for (int y = 0; y < slot.imageH; ++y)
        std::memcpy(picture.scanLine(y), pixels + static_cast<size_t>(y) * rowBytes, static_cast<size_t>(rowBytes));
    return WriteBitmap(TemplateFile(camIndex, d, t), picture);
}

bool SaveTemplate(const CameraSlotState& slot, int camIndex, int d, int t, bool netEnabled)
{
    // A released slot has size 0, not colorLen, so a slot without a picture is refused here.
    if (d < 0 || d >= kDetections || t < 0 || t >= static_cast<int>(slot.templates[d].size())
        || slot.imageLen <= 0 || slot.templates[d][t].size() != static_cast<size_t>(slot.colorLen)) {
        qWarning() << "no template" << t << "of detection" << d + 1 << "to save";
        return false;
    }
    if (!WriteTemplateFile(slot, camIndex, d, t, slot.templates[d][t].data()))
        return false;
    if (netEnabled && RelayReady(true))
        gpNet->CNT_SendTempPic(QDir::cleanPath(QFileInfo(TemplateFile(camIndex, d, t)).absoluteFilePath()));
    return true;
}
