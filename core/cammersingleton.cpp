#include "cammersingleton.h"

#include "messages.h"
#include "modalhook.h"
#include "namevaluerows.h"
#include "relaylink.h"
#include "storedints.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVarLengthArray>

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

constexpr int kDefaultA = 3;
constexpr int kDefaultB = 45;
constexpr int kDefaultC = 100;
const QRect kDefaultRect(QPoint(50, 50), QPoint(100, 100));   // view coordinates

template <typename T, size_t N>
bool sameInts(const T (&a)[N], const T (&b)[N])
{
    return std::memcmp(a, b, sizeof(a)) == 0;
}

QString queryError(const QSqlQuery& q)
{
    return q.lastError().text();
}

}   // namespace

// ---------------------------------------------------------------------------

CammerSingleton::CammerSingleton(int camera)
    : cameraIndex(camera)
{
    std::memset(roiCount, 0, sizeof(roiCount));
    std::memset(roiMinSize, 0, sizeof(roiMinSize));
    std::memset(roiSensibility, 0, sizeof(roiSensibility));
    std::memset(roiMaxArea, 0, sizeof(roiMaxArea));
    std::memset(roiMethod, 0, sizeof(roiMethod));
    std::memset(roiShape, 0, sizeof(roiShape));
    std::memset(roiOutput, 0, sizeof(roiOutput));
    std::memset(detectOptions, 0, sizeof(detectOptions));
    std::memset(roiNgCount, 0, sizeof(roiNgCount));
    std::memset(countUnusable, 0, sizeof(countUnusable));
    std::memset(rowKept, 0, sizeof(rowKept));
}

bool CammerSingleton::operator==(const CammerSingleton& o) const
{
    if (cameraIndex != o.cameraIndex || !sameInts(roiCount, o.roiCount) || !sameInts(roiMinSize, o.roiMinSize)
        || !sameInts(roiSensibility, o.roiSensibility) || !sameInts(roiMaxArea, o.roiMaxArea)
        || !sameInts(roiMethod, o.roiMethod) || !sameInts(roiShape, o.roiShape) || !sameInts(roiOutput, o.roiOutput)
        || !sameInts(detectOptions, o.detectOptions) || !sameInts(roiNgCount, o.roiNgCount))
        return false;
    for (int d = 0; d < kDetections; ++d) {
        for (int i = 0; i < kAreas; ++i) {
            if (roiRect[d][i] != o.roiRect[d][i] || roiCircle[d][i] != o.roiCircle[d][i]
                || roiPolygon[d][i] != o.roiPolygon[d][i])
                return false;
        }
    }
    return true;
}

cv::Rect CammerSingleton::AreaImageRect(int d, int i) const
{
    switch (roiShape[d][i]) {
    case RoiShapeRect:
        return roiRect[d][i].ImageRect();
    case RoiShapeCircle:
        return roiCircle[d][i].ImageRect();
    default:
        return roiPolygon[d][i].ImageRect();
    }
}

cv::Mat CammerSingleton::UpdateAreaMask(int d, int i)
{
    switch (roiShape[d][i]) {
    case RoiShapeRect:
        roiRect[d][i].setImageRect();
        return roiRect[d][i].UpdateMask();
    case RoiShapeCircle:
        roiCircle[d][i].setImageRect();
        return roiCircle[d][i].UpdateMask();
    default:
        roiPolygon[d][i].setImageRect();
        return roiPolygon[d][i].UpdateMask();
    }
}

void CammerSingleton::RebuildMasks(AreaMaskArray& masks)
{
    for (int d = 0; d < kDetections; ++d) {
        const int n = std::clamp(roiCount[d], 0, kAreas);
        for (int i = 0; i < kAreas; ++i)
            masks[d][i] = i < n ? UpdateAreaMask(d, i) : cv::Mat();
    }
}

cv::Mat CammerSingleton::SetDefaultArea(int d, int i)
{
    roiMinSize[d][i] = kDefaultA;
    roiSensibility[d][i] = kDefaultB;
    roiMaxArea[d][i] = kDefaultC;
    roiMethod[d][i] = AreaFuncDefect;
    roiShape[d][i] = RoiShapeRect;
    roiOutput[i] = 0;
    roiRect[d][i].rect = kDefaultRect;
    roiRect[d][i].setImageRect();
    return roiRect[d][i].UpdateMask();
}

bool CammerSingleton::IsDefaultArea(int d, int i) const
{
    return roiMinSize[d][i] == kDefaultA && roiSensibility[d][i] == kDefaultB && roiMaxArea[d][i] == kDefaultC
        && roiMethod[d][i] == AreaFuncDefect && roiShape[d][i] == RoiShapeRect && roiRect[d][i].rect == kDefaultRect;
}

// ---------------------------------------------------------------------------
// Row texts

QString CammerSingleton::DetectRowText(int d) const
{
    int v[1 + kDetectOptions];
    v[0] = roiCount[d];
    std::copy(std::begin(detectOptions[d]), std::end(detectOptions[d]), v + 1);
    return JoinStoredInts(v, 1 + kDetectOptions);
}

QString CammerSingleton::NgCountRowText(int d) const
{
    // Every count followed by a space.
    return JoinStoredInts(roiNgCount[d], kAreas) + QLatin1Char(' ');
}

QString CammerSingleton::RoiRowText(int d, int i) const
{
    // A B C, method, shape and output, then the shape's numbers; a row that
    // ends with a polygon's points, or with no shape, ends with a space.
    QVarLengthArray<int, 16> v;
    auto add = [&v](std::initializer_list<int> items) {
        for (int item : items)
            v.append(item);
    };
    add({roiMinSize[d][i], roiSensibility[d][i], roiMaxArea[d][i], roiMethod[d][i], roiShape[d][i], roiOutput[i]});
    bool trailingSpace = false;
    switch (roiShape[d][i]) {
    case RoiShapeRect: {
        const QRect& r = roiRect[d][i].rect;
        add({0, r.left(), r.top(), r.right(), r.bottom()});
        break;
    }
    case RoiShapeCircle: {
        const Circle& c = roiCircle[d][i];
        const qint64 r = static_cast<qint64>(c.r2) * 65536 + c.r1;
        add({0, c.cx, c.cy, static_cast<int>(r)});
        break;
    }
    case RoiShapePolygon: {
        const RePolygon& p = roiPolygon[d][i];
        v.append(p.count());
        for (const QPoint& pt : p.points())
            add({pt.x(), pt.y()});
        trailingSpace = true;
        break;
    }
    default:
        trailingSpace = true;
        break;
    }
    QString s = JoinStoredInts(v.constData(), int(v.size()));
    if (trailingSpace)
        s += QLatin1Char(' ');
    return s;
}

namespace {

// The items of a stored row, read in order; past the items every value
// reads 0.
struct RowItems {
    const QVector<int>& items;
    int at = 0;
    int next() { return at < items.size() ? items[at++] : 0; }
    // A point of view coordinates, each brought into the view.
    QPoint point()
    {
        int x = next();
        int y = next();
        CheckInRange(x, 1);
        CheckInRange(y, 0);
        return QPoint(x, y);
    }
};

// The outline of a shape code; false when the code has none that is usable
// (an unknown code, a polygon without a usable point count).
bool ReadOutline(int shape, int pointCount, RowItems& row, RePolygon& polygon, Circle& circle, QRect& rect)
{
    switch (shape) {
    case RoiShapePolygon: {
        if (pointCount < 1 || pointCount > RePolygon::kMaxPoints)
            return false;
        std::vector<QPoint> pts;
        pts.reserve(static_cast<size_t>(pointCount));
        for (int k = 0; k < pointCount; ++k)
            pts.push_back(row.point());
        polygon.setPoints(pts);
        return true;
    }
    case RoiShapeCircle: {
        const QPoint centre = row.point();
        const quint32 packed = static_cast<quint32>(row.next());
        circle.cx = centre.x();
        circle.cy = centre.y();
        circle.r1 = static_cast<int>(packed & 0xFFFFu);
        circle.r2 = static_cast<int>(packed >> 16);
        circle.UpdateRect();
        return true;
    }
    case RoiShapeRect: {
        const QPoint a = row.point();
        const QPoint b = row.point();
        // Corners stored the wrong way round still describe the same area.
        rect = QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                     QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
        return true;
    }
    default:
        return false;
    }
}

}   // namespace

cv::Mat CammerSingleton::ParseRoiRow(int d, int i, const QByteArray& value, bool* repaired)
{
    if (repaired)
        *repaired = false;
    // The output number is shared by the area index of every detection:
    // an unusable row must not change the other detections' areas.
    auto takeDefault = [&]() {
        if (repaired)
            *repaired = true;
        const int output = roiOutput[i];
        cv::Mat mask = SetDefaultArea(d, i);
        roiOutput[i] = output;
        return mask;
    };

    // Every item must be a whole number.
    QVector<int> items;
    if (!ParseWholeInts(value, &items, 6 + 1 + 2 * RePolygon::kMaxPoints) || items.size() < 5)
        return takeDefault();
    RowItems row{items};
    const int a = row.next();
    const int b = row.next();
    const int c = row.next();
    const int method = row.next();
    const int shape = row.next();
    int output = row.next();
    const int v = row.next();
    if (static_cast<unsigned>(output) > 3u)
        output = 0;

    // A method the engine does not know, or a shape code without an outline,
    // would leave the area without a usable mask: take the default area.
    if (method < 0 || method >= kAreaFuncCount)
        return takeDefault();
    if (!ReadOutline(shape, v, row, roiPolygon[d][i], roiCircle[d][i], roiRect[d][i].rect))
        return takeDefault();

    roiMinSize[d][i] = a;
    roiSensibility[d][i] = b;
    roiMaxArea[d][i] = c;
    roiMethod[d][i] = method;
    roiShape[d][i] = shape;
    roiOutput[i] = output;
    return UpdateAreaMask(d, i);
}

// ---------------------------------------------------------------------------
// Storage

bool CammerSingleton::ensureTable(QSqlDatabase& db)
{
    if (!db.isOpen()) {
        lastError_ = QStringLiteral("%1: database is not open").arg(tableName());
        return false;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("create table if not exists %1 (name text, value text)").arg(tableName()))) {
        lastError_ = QStringLiteral("%1: cannot create table: %2").arg(tableName(), queryError(q));
        return false;
    }
    return true;
}

namespace {

// The row helpers, with the table and row named in the error text.

// select value from <table> where name=<name>.  False on a statement failure.
bool selectValue(namevaluerows::Rows& rows, const QString& table, const QString& name, QByteArray* value,
                 bool* found, QString* error)
{
    value->clear();
    const namevaluerows::Lookup lookup = rows.Select(name, value, error);
    if (lookup == namevaluerows::Lookup::Failed || lookup == namevaluerows::Lookup::Busy) {
        *error = QStringLiteral("%1: select %2: %3").arg(table, name, *error);
        *found = false;
        return false;
    }
    *found = lookup == namevaluerows::Lookup::Found;
    return true;
}

bool insertRow(namevaluerows::Rows& rows, const QString& table, const QString& name, const QString& value,
               QString* error)
{
    if (rows.Insert(name, value, error))
        return true;
    *error = QStringLiteral("%1: insert %2: %3").arg(table, name, *error);
    return false;
}

// Reads the row, inserting "0" when it does not exist.  *found tells
// whether value holds a stored text.  False on a statement failure.
bool selectOrInsertZero(namevaluerows::Rows& rows, const QString& table, const QString& name, QByteArray* value,
                        bool* found, QString* error)
{
    if (!selectValue(rows, table, name, value, found, error))
        return false;
    return *found || insertRow(rows, table, name, QStringLiteral("0"), error);
}

// Updates the row, inserting it when it does not exist.
bool writeRow(namevaluerows::Rows& rows, const QString& table, const QString& name, const QString& value,
              QString* error)
{
    int affected = 0;
    if (!rows.Update(name, value, error, &affected)) {
        *error = QStringLiteral("%1: update %2: %3").arg(table, name, *error);
        return false;
    }
    if (affected > 0)
        return true;
    return insertRow(rows, table, name, value, error);
}

// Deletes the area rows first .. kAreas - 1 of a detection.
bool deleteAreaRows(namevaluerows::Rows& rows, const QString& table, const QString& prefix, int first,
                    QString* error)
{
    if (rows.DeleteNumbered(prefix, first, kAreas - 1, error))
        return true;
    *error = QStringLiteral("%1: delete %2%3 to %2%4: %5").arg(table, prefix).arg(first).arg(kAreas - 1).arg(*error);
    return false;
}

// The row names of a camera table, made once: a load or a save names
// hundreds of rows.
struct RowNames {
    RowNames()
    {
        for (int g = 0; g < kDetections; ++g) {
            detect[g] = QStringLiteral("detect%1").arg(g);
            ngCount[g] = QStringLiteral("detect%1NGCount").arg(g);
            areaPrefix[g] = QStringLiteral("ROI%1-").arg(g);
            for (int i = 0; i < kAreas; ++i)
                area[g][i] = areaPrefix[g] + QString::number(i);
        }
    }
    QString detect[kDetections];
    QString ngCount[kDetections];
    QString areaPrefix[kDetections];   // + the area index: the area's row
    QString area[kDetections][kAreas];
};

const RowNames& rowNames()
{
    static const RowNames names;
    return names;
}

}   // namespace

// One load's rows, and what went wrong on the way.
struct CammerSingleton::LoadPass {
    CammerSingleton& set;
    namevaluerows::Rows& rows;
    const QString& table;
    const RowNames& names;
    bool ok = true;
    bool damaged = false;   // message 0 is shown once per load

    void fail(const QString& error)
    {
        ok = false;
        if (set.lastError_.isEmpty())
            set.lastError_ = error;
        LOG(ERROR) << error.toStdString();
    }
    void unread(const QString& error)
    {
        ++set.unreadRows;
        fail(error);
    }
};

bool CammerSingleton::LoadDatafromFile(QSqlDatabase db, AreaMaskArray* masks, const WarnHandler& warn)
{
    lastError_.clear();
    if (!ensureTable(db)) {
        unreadRows = 1;
        LOG(ERROR) << lastError_.toStdString();
        return false;
    }
    const QString table = tableName();
    unreadRows = 0;
    namevaluerows::Rows rows(db, table);
    LoadPass pass{*this, rows, table, rowNames()};
    for (int g = 0; g < kDetections; ++g) {
        countUnusable[g] = 0;
        std::memset(rowKept[g], 0, sizeof(rowKept[g]));
        loadDetectRow(pass, g);
        loadNgCountRow(pass, g);
        loadAreaRows(pass, g, masks);
    }
    if (pass.damaged) {
        if (warn)
            warn(0);
        else if (modal::hooked())
            modal::answer(ModalRequest{QStringLiteral("WarnBox"), 0, Msg(0)});
    }
    return pass.ok;
}

// The count and options.  A count that cannot be read or is not a whole
// number within 0..50 loads no areas and keeps the rows.
void CammerSingleton::loadDetectRow(LoadPass& pass, int g)
{
    QByteArray value;
    QString error;
    bool found = false;
    const QString& detectName = pass.names.detect[g];
    const bool detectRead = selectOrInsertZero(pass.rows, pass.table, detectName, &value, &found, &error);
    if (!detectRead)
        pass.unread(error);
    QVector<int> v;
    const bool parsed = !found || (ParseWholeInts(value, &v, 1 + kDetectOptions) && !v.isEmpty());
    v.resize(1 + kDetectOptions);
    roiCount[g] = v[0];
    for (int k = 0; k < kDetectOptions; ++k)
        detectOptions[g][k] = v[1 + k];
    if (!detectRead || !parsed || static_cast<unsigned>(roiCount[g]) > static_cast<unsigned>(kAreas)) {
        LOG(WARNING) << pass.table.toStdString() << ": " << detectName.toStdString() << " \""
                     << value.left(200).toStdString() << "\" has no usable area count; its rows are kept";
        countUnusable[g] = 1;
        roiCount[g] = 0;
        pass.damaged = pass.damaged || detectRead;
    }
}

// The NG counters.
void CammerSingleton::loadNgCountRow(LoadPass& pass, int g)
{
    QByteArray value;
    QString error;
    bool found = false;
    if (!selectOrInsertZero(pass.rows, pass.table, pass.names.ngCount[g], &value, &found, &error))
        pass.unread(error);
    QVector<int> v;
    if (found && !ParseWholeInts(value, &v, kAreas)) {
        LOG(WARNING) << pass.table.toStdString() << ": detect" << g << "NGCount is damaged; counters from 0";
        v.clear();
    }
    v.resize(kAreas);
    for (int i = 0; i < kAreas; ++i)
        roiNgCount[g][i] = v[i];
}

// The areas, each with its mask into masks.
void CammerSingleton::loadAreaRows(LoadPass& pass, int g, AreaMaskArray* masks)
{
    QByteArray value;
    QString error;
    bool found = false;
    for (int i = 0; i < kAreas; ++i) {
        cv::Mat mask;
        if (i < roiCount[g]) {
            const QString& name = pass.names.area[g][i];
            if (!selectValue(pass.rows, pass.table, name, &value, &found, &error)) {
                pass.unread(error);
                rowKept[g][i] = 1;   // never write over a row that was not read
            }
            bool repaired = false;
            mask = found ? ParseRoiRow(g, i, value, &repaired) : SetDefaultArea(g, i);
            if (repaired) {
                LOG(WARNING) << pass.table.toStdString() << ": row " << name.toStdString() << " \""
                             << value.left(200).toStdString() << "\" is unusable; kept, the default area loaded";
                rowKept[g][i] = 1;
                pass.damaged = true;
            }
        }
        if (masks)
            (*masks)[g][i] = mask;
    }
}

bool CammerSingleton::SaveDatatoFile(QSqlDatabase db, bool netEnabled)
{
    lastError_.clear();
    if (!ensureTable(db)) {
        LOG(ERROR) << lastError_.toStdString();
        return false;
    }
    const QString table = tableName();
    if (unreadRows > 0) {
        lastError_ = QStringLiteral("%1: not saved: %2 rows could not be read at the last load")
                         .arg(table)
                         .arg(unreadRows);
        LOG(ERROR) << lastError_.toStdString();
        return false;
    }
    QSqlQuery sp(db);
    if (!sp.exec(QStringLiteral("savepoint cammer_save"))) {
        lastError_ = QStringLiteral("%1: cannot start the save: %2").arg(table, queryError(sp));
        LOG(ERROR) << lastError_.toStdString();
        return false;
    }

    QString error;
    bool ok = true;
    const RowNames& names = rowNames();
    namevaluerows::Rows rows(db, table);
    for (int g = 0; g < kDetections && ok; ++g) {
        const int count = std::clamp(roiCount[g], 0, kAreas);
        // A detection whose stored count was unusable keeps its rows until
        // it gets areas again.
        const bool keepRows = count == 0 && countUnusable[g];
        ok = (keepRows || writeRow(rows, table, names.detect[g], DetectRowText(g), &error))
            && writeRow(rows, table, names.ngCount[g], NgCountRowText(g), &error);
        for (int i = 0; ok && i < count; ++i) {
            if (rowKept[g][i] && IsDefaultArea(g, i))
                continue;   // still the stand-in for an unusable row
            ok = writeRow(rows, table, names.area[g][i], RoiRowText(g, i), &error);
        }
        // The rows past the count in one statement: a save of eight empty
        // detections is otherwise hundreds of statements.
        ok = ok && (keepRows || deleteAreaRows(rows, table, names.areaPrefix[g], count, &error));
    }

    if (ok) {
        QSqlQuery rel(db);
        if (!rel.exec(QStringLiteral("release cammer_save"))) {
            ok = false;
            error = QStringLiteral("%1: cannot finish the save: %2").arg(table, queryError(rel));
        }
    }
    if (!ok) {
        QSqlQuery rb(db);
        rb.exec(QStringLiteral("rollback to cammer_save"));
        rb.exec(QStringLiteral("release cammer_save"));
        lastError_ = error;
        LOG(ERROR) << lastError_.toStdString();
        return false;
    }

    if (netEnabled && RelayReady(true)) {
        for (int g = 0; g < kDetections; ++g)
            gpNet->CNT_SendROIParam(cameraIndex, g);
    }
    return true;
}
