#include "cyclecounters.h"

#include "clock.h"
#include "projectmessages.h"
#include "savefilecommit.h"
#include "storedints.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <glog/logging.h>

#include <cctype>

int gAllNum[kCameraSlots] = {};
int gFailNum[kCameraSlots] = {};

namespace {
const char kCountFile[] = "count.txt";
constexpr unsigned kMaxCount = 100000000;

int Bounded(int value)
{
    return unsigned(value) > kMaxCount ? 0 : value;   // negative counts as above
}

// Moves a damaged count.txt aside; the new name, or empty when it stays.
QString SetAside()
{
    const QString file = QLatin1String(kCountFile);
    const QString stamp = appClock().now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString aside = QStringLiteral("%1.broken_%2").arg(file, stamp);
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = QStringLiteral("%1.broken_%2_%3").arg(file, stamp).arg(n);
    return QFile::rename(file, aside) ? aside : QString();
}
}   // namespace

CountReadResult CountRead()
{
    CountReadResult result;
    QFile file{QLatin1String(kCountFile)};
    QByteArray text;
    if (file.open(QIODevice::ReadOnly)) {
        text = file.readAll();
        file.close();
        // Every write holds all sixteen counts, each followed by a space: a
        // file with fewer was cut, and a last number without its space may
        // have lost digits, so it is not taken.
        const bool cutInNumber = !text.isEmpty() && !std::isspace(uchar(text.back()));
        if (cutInNumber) {
            int end = int(text.size());
            while (end > 0 && !std::isspace(uchar(text[end - 1])))
                --end;
            text.truncate(end);
        }
        QVector<int> items;
        result.damaged = !ParseWholeInts(text, &items, 2 * kCameraSlots) || items.size() != 2 * kCameraSlots
            || cutInNumber;
        if (result.damaged)
            result.keptAs = SetAside();
    }
    // Slot 0 all, slot 0 NG, slot 1 all, ...
    const QVector<int> values = ParseStoredInts(text, 2 * kCameraSlots);
    for (int c = 0; c < kCameraSlots; ++c) {
        gAllNum[c] = Bounded(values[2 * c]);
        gFailNum[c] = Bounded(values[2 * c + 1]);
    }
    return result;
}

QByteArray CountText()
{
    QByteArray text;
    for (int c = 0; c < kCameraSlots; ++c)
        text += QByteArray::number(gAllNum[c]) + ' ' + QByteArray::number(gFailNum[c]) + ' ';
    return text;
}

bool CountWrite()
{
    return CountWriteText(CountText());
}

bool CountWriteText(const QByteArray& text)
{
    // A power loss mid-write must not zero the counters: write aside, then rename.
    QSaveFile file{QLatin1String(kCountFile)};
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(text) == text.size() && CommitSaveFile(file);
}

bool CountWriteText(const QByteArray& text, StoreTrouble& trouble, const StoreTell& tell)
{
    if (CountWriteText(text)) {
        if (trouble.worked())
            LOG(WARNING) << kCountFile << " takes the counters again";
        return true;
    }
    if (trouble.failed()) {
        LOG(ERROR) << kCountFile << ": counters not written; kept in memory until the file takes them";
        if (tell)
            tell(kMsgStoreNotWritten, QString::fromLatin1(kCountFile));
    }
    return false;
}
