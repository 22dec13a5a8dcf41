/*
 * Saves, restores and deletes named parameter groups, each a folder under "paraGroup" below the
 * program directory that holds a copy of PARAM.db and the camera template folders. Backup copies
 * the current set into a hidden ".new-<name>" stage, checks the database copy there, then swaps
 * the stage in for any group of that name. Restore copies a group into ".restore", checks it,
 * moves the items it replaces into ".previous" and the staged ones into place, undoing every move
 * on failure. Each copy and move first asks injected() with a label and fails as that step would
 * when it answers true; progress, when set, is called with files done and total.
 */
#include "paramgroups.h"

#include "dbsnapshot.h"

#include "globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <glog/logging.h>

#include <atomic>
#include <unistd.h>
#include <utility>
#include <vector>

const QString ParamGroups::kFolder = QStringLiteral("paraGroup");
const QString ParamGroups::kDefault = QStringLiteral("default");
// The working names all start with a dot, so CheckName refuses them as group names and list()
// never shows them.
const QString ParamGroups::kRestoreStage = QStringLiteral(".restore");
const QString ParamGroups::kPrevious = QStringLiteral(".previous");

namespace {

// The only plain files restore takes from a group; groupItems skips and logs any other file.
const QString kParamDb = QStringLiteral("PARAM.db");
const QString kSerialDb = QStringLiteral("SN.db");
const QString kFactoryArchive = QStringLiteral("20clearsh.tar.gz");
// Beside a database: a journal moved apart from its database would be rolled
// into the wrong one at the next open.
const char* const kSidecars[] = {"-journal", "-wal", "-shm"};

// Camera 2, detection 3 gives "cammer23"; isTemplateFolder accepts only digits 1..8 in both
// places.
QString templateFolder(int camera, int detection)
{
    return QStringLiteral("cammer%1%2").arg(camera).arg(detection);
}

bool isTemplateFolder(const QString& name)
{
    // Static, so the expression is compiled once for all calls.
    static const QRegularExpression re(QStringLiteral("^cammer[1-8][1-8]$"));
    return re.match(name).hasMatch();
}

// A PARAM.db the program can start from: it opens, passes the quick check
// and has its table "sysparam".
bool paramDbSound(const QString& file, QString* why)
{
    // Checked first, so a missing file is reported as missing and not as a failed open.
    if (!QFileInfo(file).isFile()) {
        *why = QStringLiteral("%1 missing").arg(file);
        return false;
    }
    OwnConnection c(file, true);
    if (!c.db().open()) {
        *why = QStringLiteral("%1 does not open: %2").arg(file, c.db().lastError().text());
        return false;
    }
    QSqlQuery q(c.db());
    // SQLite's quick_check answers a single row "ok" when it finds nothing; any other first row
    // means damage, and lastError may then be empty because the query itself ran.
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() || q.value(0).toString() != QLatin1String("ok")) {
        *why = QStringLiteral("%1 is damaged: %2").arg(file, q.lastError().text());
        return false;
    }
    // Exactly one table of that name must exist; a database without it is refused like a damaged
    // one.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'sysparam'")) || !q.next() || q.value(0).toInt() != 1) {
        *why = QStringLiteral("%1 has no table sysparam").arg(file);
        return false;
    }
    return true;
}

// Counts regular files at any depth, hidden ones included, and does not enter linked folders;
// copyTree copies the same files, so progress totals and steps agree.
int countFiles(const QString& dir)
{
    int n = 0;
    const QFileInfoList infos = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : infos) {
        if (fi.isDir() && !fi.isSymLink())
            n += countFiles(fi.absoluteFilePath());
        else if (fi.isFile())
            ++n;
    }
    return n;
}

// A dangling link reports exists() false, hence the isSymLink test; a link to a folder is removed
// as a link and never followed, and a failed removal is only logged.
void removeQuietly(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.exists() && !fi.isSymLink())
        return;
    const bool removed = fi.isDir() && !fi.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        LOG(WARNING) << "parameter groups: " << path.toStdString() << " not removed";
}

}   // namespace

// Tested in order: blank or whitespace-only gives Empty; longer than kMaxNameLength, a leading
// dot, a slash, a backslash or a control character gives Refused; only then is "default"
// Protected. Example: ".x" is Refused, "default" Protected, " a" Ok because only the emptiness
// test trims.
ParamGroups::NameCheck ParamGroups::CheckName(const QString& name)
{
    if (name.trimmed().isEmpty())
        return NameCheck::Empty;
    if (name.size() > kMaxNameLength || name.startsWith(QLatin1Char('.')))
        return NameCheck::Refused;
    for (const QChar ch : name)
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.category() == QChar::Other_Control)
            return NameCheck::Refused;
    if (name == kDefault)
        return NameCheck::Protected;
    return NameCheck::Ok;
}

// Made absolute once, so the paths built later and the relative labels given to injected() do not
// depend on the working directory.
ParamGroups::ParamGroups(const QString& programDir) : root_(QDir(programDir).absolutePath()) {}

QString ParamGroups::groupsDir() const { return QDir(root_).filePath(kFolder); }
QString ParamGroups::groupDir(const QString& name) const { return QDir(groupsDir()).filePath(name); }

// Creates the groups folder when missing and only logs when it cannot; returns folder names sorted
// by name, dot-named working folders left out.
QStringList ParamGroups::list() const
{
    const QString dir = groupsDir();
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir))
        LOG(WARNING) << "parameter groups: " << dir.toStdString() << " cannot be made";
    QStringList out;
    for (const QString& name : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (!name.startsWith(QLatin1Char('.')))
            out << name;
    return out;
}

// The label given to injected() is "move " plus the path relative to the program directory, e.g.
// "move paraGroup/a"; why is written only on failure.
bool ParamGroups::move(const QString& from, const QString& to, QString* why)
{
    // Renames only: everything stays below the program directory, on one
    // file system, so a move is never a half-done copy.
    if (injected(QStringLiteral("move ") + QDir(root_).relativeFilePath(from)) || !QDir().rename(from, to)) {
        *why = QStringLiteral("%1 not moved to %2").arg(from, to);
        return false;
    }
    return true;
}

// Succeeds only when reading ends without error, every chunk is written whole, flush and fsync
// both succeed and the bytes copied equal the size at open. NewOnly refuses an existing
// destination; a partial file is left for the caller, which removes its whole stage.
bool ParamGroups::copyFile(const QString& from, const QString& to, Result& r, QString* why)
{
    if (injected(QStringLiteral("copy ") + QDir(root_).relativeFilePath(from))) {
        *why = QStringLiteral("copy of %1 failed").arg(from);
        return false;
    }
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1: %2").arg(from, in.errorString());
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *why = QStringLiteral("cannot create %1: %2").arg(to, out.errorString());
        return false;
    }
    const qint64 size = in.size();
    qint64 n = 0;
    bool ok = true;
    for (;;) {
        // Reads in 1 MiB chunks: a 2.5 MiB file takes chunks of 1, 1 and 0.5 MiB, then an empty
        // read ends the loop.
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty()) {
            // An empty read means either end of file or a read error; error() tells them apart.
            ok = in.error() == QFileDevice::NoError;
            break;
        }
        if (out.write(chunk) != chunk.size()) {
            ok = false;
            break;
        }
        n += chunk.size();
    }
    // Flushed, so a restore that reboots right after finds it whole.
    ok = ok && out.flush() && ::fsync(out.handle()) == 0 && n == size;
    if (!ok) {
        *why = QStringLiteral("copy of %1 failed (%2 of %3 bytes): %4")
                   .arg(from)
                   .arg(n)
                   .arg(size)
                   .arg(out.error() != QFileDevice::NoError ? out.errorString() : in.errorString());
        return false;
    }
    // Counted into the result only after the file is complete.
    ++r.files;
    r.bytes += n;
    return true;
}

// mkdir fails when to already exists, so a tree is never merged into an old one. Linked folders
// are skipped, files (links to files copied by content) counted in done with progress after each;
// other entry kinds are passed over silently.
bool ParamGroups::copyTree(const QString& from, const QString& to, int* done, int total, Result& r, QString* why)
{
    if (!QDir().mkdir(to)) {
        *why = QStringLiteral("cannot make %1").arg(to);
        return false;
    }
    const QFileInfoList infos =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : infos) {
        const QString dst = QDir(to).filePath(fi.fileName());
        if (fi.isDir()) {
            if (fi.isSymLink()) {
                LOG(INFO) << "parameter groups: linked folder " << fi.filePath().toStdString() << " not followed";
                continue;
            }
            if (!copyTree(fi.absoluteFilePath(), dst, done, total, r, why))
                return false;
        } else if (fi.isFile()) {
            if (!copyFile(fi.absoluteFilePath(), dst, r, why))
                return false;
            ++*done;
            if (progress)
                progress(*done, total);
        }
    }
    return true;
}

// The template folders of cameras 1..8 and detections 1..detections that
// exist; total grows by the files in them.
QStringList ParamGroups::backupFolders(int detections, int* total) const
{
    QStringList folders;
    for (int c = 1; c <= kCameraSlots; ++c)
        for (int d = 1; d <= detections; ++d) {
            const QString f = templateFolder(c, d);
            const QFileInfo fi(QDir(root_).filePath(f));
            if (fi.isDir() && !fi.isSymLink()) {
                folders << f;
                *total += countFiles(fi.absoluteFilePath());
            }
        }
    return folders;
}

// The current set copied into stage: the folders, then a checked snapshot
// of PARAM.db.
bool ParamGroups::stageBackup(const QStringList& folders, const QString& stage, int total, Result& r, QString* why)
{
    int done = 0;
    if (progress)
        progress(0, total);
    if (!QDir().mkdir(stage)) {
        *why = QStringLiteral("cannot make %1").arg(stage);
        return false;
    }
    for (const QString& f : folders)
        if (!copyTree(QDir(root_).filePath(f), QDir(stage).filePath(f), &done, total, r, why))
            return false;
    const QString paramCopy = QDir(stage).filePath(kParamDb);
    if (injected(QStringLiteral("copy ") + kParamDb)) {
        *why = QStringLiteral("copy of %1 failed").arg(kParamDb);
        return false;
    }
    // The database comes through SnapshotDatabase rather than copyFile, and the copy must pass
    // paramDbSound before it may replace a group.
    if (!SnapshotDatabase(QDir(root_).filePath(kParamDb), paramCopy, why) || !paramDbSound(paramCopy, why))
        return false;
    ++r.files;
    r.bytes += QFileInfo(paramCopy).size();
    if (progress)
        progress(++done, total);
    return true;
}

// The swap: the old group leaves only once the new one is complete, and
// comes back when the new one cannot take its name.
bool ParamGroups::swapGroup(const QString& name, const QString& stage, QString* why)
{
    const QString target = groupDir(name);
    if (!QFileInfo::exists(target))
        return move(stage, target, why);
    const QString old = QDir(groupsDir()).filePath(QStringLiteral(".old-") + name);
    removeQuietly(old);
    if (!move(target, old, why))
        return false;
    if (!move(stage, target, why)) {
        QString back;
        if (!move(old, target, &back))
            LOG(ERROR) << "parameter groups: " << back.toStdString();
        return false;
    }
    removeQuietly(old);
    return true;
}

// Only an Ok name is backed up, so "default" can never be overwritten here; every failure after
// the name check removes the stage through fail.
ParamGroups::Result ParamGroups::backup(const QString& name, int detections)
{
    Result r;
    r.name = CheckName(name);
    if (r.name != NameCheck::Ok) {
        r.detail = QStringLiteral("group name refused");
        return r;
    }
    // Clamped into 0..kDetections, so a bad count only narrows or widens which template folders
    // are looked for.
    detections = qBound(0, detections, kDetections);
    const QString groups = groupsDir();
    const QString stage = QDir(groups).filePath(QStringLiteral(".new-") + name);
    const auto fail = [&](const QString& why) {
        removeQuietly(stage);
        r.ok = false;
        r.detail = why;
        LOG(ERROR) << "parameter group " << name.toStdString() << " not backed up: " << why.toStdString();
        return r;
    };

    // Tested before anything is staged, so a missing database leaves the groups untouched.
    if (!QFileInfo(QDir(root_).filePath(kParamDb)).isFile())
        return fail(QStringLiteral("no %1").arg(kParamDb));
    // Starts at 1 for the PARAM.db snapshot, which backupFolders does not count.
    int total = 1;
    const QStringList folders = backupFolders(detections, &total);
    if (!QFileInfo(groups).isDir() && !QDir().mkpath(groups))
        return fail(QStringLiteral("cannot make %1").arg(groups));
    removeQuietly(stage);
    // A stage that could not be removed is refused here with its own message instead of failing
    // later at mkdir.
    if (QFileInfo::exists(stage))
        return fail(QStringLiteral("stale %1 stays").arg(stage));
    QString why;
    if (!stageBackup(folders, stage, total, r, &why) || !swapGroup(name, stage, &why))
        return fail(why);
    r.ok = true;
    LOG(INFO) << "parameter group " << name.toStdString() << " backed up: " << r.files << " files, " << r.bytes
              << " bytes";
    return r;
}

// What the group holds of a set; anything else stays where it is.  total
// grows by the files in it.
QStringList ParamGroups::groupItems(const QString& name, int* total) const
{
    QStringList items;
    const QFileInfoList infos =
        QDir(groupDir(name)).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : infos) {
        const QString n = fi.fileName();
        const bool file = fi.isFile() && (n == kParamDb || n == kSerialDb || n == kFactoryArchive);
        const bool folder = fi.isDir() && !fi.isSymLink() && isTemplateFolder(n);
        if (file) {
            items << n;
            ++*total;
        } else if (folder) {
            items << n;
            *total += countFiles(fi.absoluteFilePath());
        } else {
            LOG(INFO) << "parameter group " << name.toStdString() << ": " << n.toStdString() << " skipped";
        }
    }
    return items;
}

// The group's set copied into stage and checked there.
bool ParamGroups::stageRestore(const QString& source, const QStringList& items, const QString& stage, int total,
                               Result& r, QString* why)
{
    removeQuietly(stage);
    if (QFileInfo::exists(stage) || !QDir().mkdir(stage)) {
        *why = QStringLiteral("cannot make %1").arg(stage);
        return false;
    }
    int done = 0;
    if (progress)
        progress(0, total);
    for (const QString& n : items) {
        const QString from = QDir(source).filePath(n);
        const QString to = QDir(stage).filePath(n);
        // groupItems lists folders only when they are real folders, so the rest are single files.
        if (QFileInfo(from).isDir()) {
            if (!copyTree(from, to, &done, total, r, why))
                return false;
        } else {
            if (!copyFile(from, to, r, why))
                return false;
            if (progress)
                progress(++done, total);
        }
    }
    return paramDbSound(QDir(stage).filePath(kParamDb), why);
}

namespace {

// What a restored set replaces: the group's items, the current template
// folders of detections 1..detections, and the journals beside the
// databases that are replaced.
QStringList replacedBy(const QStringList& items, int detections)
{
    QStringList replaced = items;
    for (int c = 1; c <= kCameraSlots; ++c)
        for (int d = 1; d <= detections; ++d)
            if (!replaced.contains(templateFolder(c, d)))
                replaced << templateFolder(c, d);
    for (const QString& db : {kParamDb, kSerialDb})
        if (items.contains(db))
            for (const char* s : kSidecars)
                replaced << db + QLatin1String(s);
    return replaced;
}

}   // namespace

// The current set out into ".previous", the staged set in.  The last kept
// set stays aside until this one is in place; a failure moves everything
// back.
bool ParamGroups::putInPlace(const QStringList& items, const QStringList& replaced, const QString& stage,
                             QString* why)
{
    const QString previous = QDir(groupsDir()).filePath(kPrevious);
    const QString previousOld = QDir(groupsDir()).filePath(kPrevious + QStringLiteral(".old"));
    removeQuietly(previousOld);
    const bool hadPrevious = QFileInfo::exists(previous);
    // If this move fails nothing else has changed yet.
    if (hadPrevious && !move(previous, previousOld, why))
        return false;
    std::vector<std::pair<QString, QString>> moved;   // from, to
    const auto rollBack = [&]() {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            // Plain rename and not move(), so an injected failure cannot also block the undo.
            if (!QDir().rename(it->second, it->first))
                LOG(ERROR) << "parameter groups: " << it->second.toStdString() << " not moved back to "
                           << it->first.toStdString();
        }
        removeQuietly(previous);
        if (hadPrevious && !QDir().rename(previousOld, previous))
            LOG(ERROR) << "parameter groups: " << previousOld.toStdString() << " not moved back";
        return false;
    };
    if (!QDir().mkdir(previous)) {
        *why = QStringLiteral("cannot make %1").arg(previous);
        return rollBack();
    }
    for (const QString& n : replaced) {
        const QString current = QDir(root_).filePath(n);
        // Items absent from the program directory are skipped; a dangling link still counts and is
        // moved.
        if (!QFileInfo::exists(current) && !QFileInfo(current).isSymLink())
            continue;
        const QString kept = QDir(previous).filePath(n);
        if (!move(current, kept, why))
            return rollBack();
        moved.emplace_back(current, kept);
    }
    // Every item is also in replaced, so its place in the program directory has been emptied
    // before the staged copy is renamed into it.
    for (const QString& n : items) {
        const QString staged = QDir(stage).filePath(n);
        const QString current = QDir(root_).filePath(n);
        if (!move(staged, current, why))
            return rollBack();
        moved.emplace_back(staged, current);
    }
    return true;
}

// Unlike backup and remove, "default" is accepted here. The group's own PARAM.db is checked before
// any stage is made, and total starts at 0 because groupItems counts PARAM.db itself.
ParamGroups::Result ParamGroups::restore(const QString& name, int detections)
{
    Result r;
    r.name = CheckName(name);
    if (r.name == NameCheck::Protected)
        r.name = NameCheck::Ok;   // the factory group is restored like any other
    const auto refuse = [&](const QString& why) {
        r.ok = false;
        r.detail = why;
        LOG(ERROR) << "parameter group " << name.toStdString() << " not restored: " << why.toStdString();
        return r;
    };
    if (r.name != NameCheck::Ok)
        return refuse(QStringLiteral("group name refused"));
    detections = qBound(0, detections, kDetections);
    const QString source = groupDir(name);
    if (!QFileInfo(source).isDir())
        return refuse(QStringLiteral("%1 missing").arg(source));
    QString why;
    if (!paramDbSound(QDir(source).filePath(kParamDb), &why))
        return refuse(why);

    int total = 0;
    const QStringList items = groupItems(name, &total);
    const QString stage = QDir(groupsDir()).filePath(kRestoreStage);
    // On a putInPlace failure rollBack has already moved things back; only the stage is left to
    // remove.
    if (!stageRestore(source, items, stage, total, r, &why)
        || !putInPlace(items, replacedBy(items, detections), stage, &why)) {
        removeQuietly(stage);
        return refuse(why);
    }
    removeQuietly(stage);
    // The set kept from the restore before is dropped only after this one succeeded; ".previous"
    // keeps the replaced set.
    removeQuietly(QDir(groupsDir()).filePath(kPrevious + QStringLiteral(".old")));
    r.ok = true;
    LOG(INFO) << "parameter group " << name.toStdString() << " restored: " << r.files << " files, " << r.bytes
              << " bytes; the replaced set is in " << QDir(groupsDir()).filePath(kPrevious).toStdString();
    return r;
}

// "default" comes back Protected and is refused like any name that is not Ok.
ParamGroups::Result ParamGroups::remove(const QString& name)
{
    Result r;
    r.name = CheckName(name);
    const auto fail = [&](const QString& why) {
        r.ok = false;
        r.detail = why;
        LOG(ERROR) << "parameter group " << name.toStdString() << " not deleted: " << why.toStdString();
        return r;
    };
    if (r.name != NameCheck::Ok)
        return fail(QStringLiteral("group name refused"));
    const QString source = groupDir(name);
    if (!QFileInfo(source).isDir())
        return fail(QStringLiteral("%1 missing").arg(source));
    // Out of the listing at once; the removal itself may take a while and
    // leaves only a working folder behind when it fails.
    const QString trash = QDir(groupsDir()).filePath(QStringLiteral(".delete-") + name);
    removeQuietly(trash);
    QString why;
    if (QFileInfo::exists(trash) || !move(source, trash, &why))
        return fail(why.isEmpty() ? QStringLiteral("stale %1 stays").arg(trash) : why);
    // The group has already left the listing, so a failed removal is only logged and the result
    // stays ok.
    removeQuietly(trash);
    r.ok = true;
    LOG(INFO) << "parameter group " << name.toStdString() << " deleted";
    return r;
}
