/*
 * Lets the user name the 16 cavities of each camera slot and keeps the names in a database file of
 * two tables, one row per slot. Databaseinit opens the file, makes both tables with default rows
 * when either is missing, and reads the saved rows into memory. init then copies the saved table
 * over the working one, relabels the views and fills the edits. Switching camera writes the edits
 * to the working row of the slot being left before showing the next one. Accept copies the working
 * table into the saved one and reloads memory; getResult answers from memory only, never from the
 * file.
 */
#include "editcavitywidget.h"

#include "cameraglobals.h"
#include "colorbutton.h"
#include "combobox.h"
#include "databaseopener.h"
#include "edit.h"
#include "keypadhost.h"
#include "kitlayout.h"
#include "messages.h"
#include "numberinput.h"
#include "numcharinput.h"
#include "pagefit.h"
#include "pixmaps.h"
#include "projectmessages.h"
#include "settingspage.h"
#include "storenotice.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <glog/logging.h>

const char* const EditCavitywidget::kConnection = "sql_CavityDatabase_connection";
const char* const EditCavitywidget::kFile = "CavityDatabase.db";
const char* const EditCavitywidget::kSavedTable = "CavityName_table";
const char* const EditCavitywidget::kWorkTable = "TempSave_table";

namespace {

// The design size the layout below adds up to: four columns of 180 px and
// nine rows (the button row 70 px, eight rows of 60 px), spacing and
// margins 10 px.
constexpr int kDesignW = 4 * 180 + 3 * 10 + 2 * 10;
// Together 770 by 650 px, which PageFit scales to the screen.
constexpr int kDesignH = 70 + 8 * 60 + 8 * 10 + 2 * 10;

// Message number of cavity i's caption: 0..7 give 460..467 and 8..15 give 596..603, so i = 8 gives
// 596.
int cavityCaption(int i)
{
    return i < 8 ? 460 + i : 588 + i;
}

// The primary key of a slot's row in both tables: slot 0 gives "Camera0".
QString rowKey(int slot)
{
    return QStringLiteral("Camera%1").arg(slot);
}

// White space in any script (the stored column splits at it).
QString withoutWhiteSpace(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

}   // namespace

// The names come in one fixed language, so the stored defaults, and the fallback editedColumn
// writes for an empty field, stay the same when the interface language changes.
QStringList EditCavitywidget::DefaultNames()
{
    QStringList names;
    for (int i = 0; i < kCavities; ++i)
        names << Msg(cavityCaption(i), LanSimplifiedChinese);
    return names;
}

// simplified() folds any run of white space into one space, so "a  b" gives "a", "b" and fourteen
// empty names. A column of eighteen words keeps its first sixteen. An empty column gives sixteen
// empty names.
QStringList EditCavitywidget::SplitNames(const QString& column)
{
    QStringList names = column.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    while (names.size() < kCavities)
        names << QString();
    return names.mid(0, kCavities);
}

EditCavitywidget::EditCavitywidget(SettingsPage* settingsDialog, LabelView labelView)
    : QWidget(nullptr, Qt::CustomizeWindowHint), settingsDialog(settingsDialog), labelView_(std::move(labelView))
{
    // Scales the 770 by 650 design to gShowW by gShowH; the 30 pt font and the 180 by 60 fields
    // take the same scale.
    const PageFit fit = PageFit::forScreen(gShowW, gShowH, kDesignW, kDesignH);
    const QFont font = fit.pointFont(QString::fromLatin1(kMicroHeiFamily), 30);
    const QSize field = fit.size(180, 60);

    auto* grid = new QGridLayout(this);
    grid->setSpacing(fit.px(10));
    grid->setContentsMargins(fit.px(10), fit.px(10), fit.px(10), fit.px(10));
    // The window takes the layout's size, which showEvent then centres.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    for (int i = 0; i < kCavities; ++i) {
        nameEdit[i] = new Edit(EditFlagCharPad | 4, this, 1);
        nameEdit[i]->setFixedSize(field);
        nameEdit[i]->setFont(font);
        // A name is one stored word: white space never enters, typed or set.
        connect(nameEdit[i], &QLineEdit::textChanged, nameEdit[i], [e = nameEdit[i]](const QString& text) {
            const QString kept = withoutWhiteSpace(text);
            if (kept != text) {
                const int cursor = std::min(e->cursorPosition(), int(kept.size()));
                e->setText(kept);
                e->setCursorPosition(cursor);
            }
        });
        cavityLabel[i] = new QLabel(Msg(cavityCaption(i)), this);
        cavityLabel[i]->setFixedSize(field);
        cavityLabel[i]->setFont(font);
        cavityLabel[i]->setAlignment(Qt::AlignCenter);
        SetTextColor(cavityLabel[i], Qt::yellow);
    }
    confirmButton = new ColorButton(Msg(121), this);
    cancelButton = new ColorButton(Msg(124), this);
    confirmButton->setFixedSize(fit.size(180, 70));
    cancelButton->setFixedSize(fit.size(180, 70));
    cameraBox = new ComboBox(this);
    cameraBox->setFixedSize(field);
    cameraBox->setFont(font);
    cameraBox->setItemHeight(field.height());
    // At most eight entries, as the tables hold eight rows. Each entry's data is its slot, which
    // SlotChangeCam and changeEvent read back.
    for (int slot = 0; slot < numCamera && slot < 8; ++slot)
        cameraBox->addItem(Msg(595).arg(slot + 1), slot);
    cameraBox->setCurrentIndex(0);

    grid->addWidget(cameraBox, 0, 0);
    grid->addWidget(cancelButton, 0, 2);
    grid->addWidget(confirmButton, 0, 3);
    for (int i = 0; i < kCavities; ++i) {
        // Four cavities per pair of rows, caption above its edit: i = 5 puts the caption at row 3,
        // column 1 and the edit at row 4.
        grid->addWidget(cavityLabel[i], 2 * (i / 4) + 1, i % 4);
        grid->addWidget(nameEdit[i], 2 * (i / 4) + 2, i % 4);
    }

    connect(confirmButton, &QPushButton::clicked, this, &EditCavitywidget::Accept);
    connect(cancelButton, &QPushButton::clicked, this, &EditCavitywidget::Reject);
    // Connected after the entries were added, so filling the box calls no SlotChangeCam before the
    // file is open.
    connect(cameraBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &EditCavitywidget::SlotChangeCam);
}

void EditCavitywidget::changeEvent(QEvent* event)
{
    // Each entry's text is rebuilt from its stored slot, since the text is Msg(595) composed with
    // slot + 1.
    if (event->type() == QEvent::LanguageChange)
        for (int i = 0; i < cameraBox->count(); ++i)
            cameraBox->setItemText(i, Msg(595).arg(cameraBox->itemData(i).toInt() + 1));
    QWidget::changeEvent(event);
}

EditCavitywidget::~EditCavitywidget()
{
    // The member is reset before removeDatabase, which expects no QSqlDatabase object still to
    // refer to the connection.
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QString::fromLatin1(kConnection));
    }
}

bool EditCavitywidget::Databaseinit()
{
    // A file that does not open or check is kept aside and an empty one
    // takes its place; the tables and their default rows are made below.
    QTemporaryDir scratch;
    // When the scratch folder or the file cannot be made, an empty path goes to the opener. The
    // folder and the file are removed when Databaseinit returns.
    QString emptyCopy;
    if (scratch.isValid()) {
        emptyCopy = scratch.filePath(QStringLiteral("empty.db"));
        QFile empty(emptyCopy);
        if (!empty.open(QIODevice::WriteOnly))
            emptyCopy.clear();
    }
    // Another program's file, or our tables of other columns, is set aside
    // like a damaged one.
    DatabaseOpenOptions options;
    options.ownTable = QString::fromLatin1(kSavedTable);
    options.orTables = QStringList{QString::fromLatin1(kWorkTable)};
    options.emptyIsOurs = true;   // the set-up below makes the tables
    options.ownColumns = QStringList{QStringLiteral("Camera"), QStringLiteral("CavityName")};
    const DatabaseOpenResult r =
        DatabaseOpener::Open(QString::fromLatin1(kConnection), QString::fromLatin1(kFile), emptyCopy, options);
    // A damaged file and a locked one are told to the user; any other failure is only logged.
    if (r.restored) {
        LOG(ERROR) << kFile << " was damaged and kept as " << r.movedAsideTo.toStdString()
                   << "; the cavity names start from their defaults";
        TellStoreTrouble(kMsgStoreSetAside, QStringLiteral("%1 → %2").arg(QString::fromLatin1(kFile), QFileInfo(r.movedAsideTo).fileName()));
    } else if (r.busy) {
        // Sound but held elsewhere past the busy time-out: names confirmed
        // now may not reach it.
        LOG(ERROR) << kFile << " is locked: " << r.error.toStdString();
        TellStoreTrouble(kMsgStoreChangesNotSaved, QString::fromLatin1(kFile));
    } else if (!r.ok) {
        LOG(ERROR) << kFile << ": " << r.error.toStdString();
    }
    // Fetched without opening it: when the open failed the connection is closed, and every query
    // path below checks isOpen first.
    db_ = QSqlDatabase::database(QString::fromLatin1(kConnection), false);

    const QStringList tables = db_.isOpen() ? db_.tables() : QStringList();
    if (db_.isOpen() && (!tables.contains(QLatin1String(kSavedTable)) || !tables.contains(QLatin1String(kWorkTable)))) {
        // A statement that fails because its table or row exists changes
        // nothing, so names already saved stay.
        const QString defaults = DefaultNames().join(QLatin1Char(' '));
        // One commit for the sixteen rows: each of its own would sync the
        // disk twice, on the GUI thread, at a start.
        const bool inTransaction = db_.transaction();
        for (const char* table : {kSavedTable, kWorkTable}) {
            QSqlQuery q(db_);
            q.exec(QStringLiteral("create table %1(Camera varchar(32) primary key,CavityName varchar(32))")
                       .arg(QLatin1String(table)));
            for (int slot = 0; slot < 8; ++slot) {
                q.prepare(QStringLiteral("insert into %1 values(?, ?)").arg(QLatin1String(table)));
                q.addBindValue(rowKey(slot));
                q.addBindValue(defaults);
                q.exec();
            }
        }
        // A failed commit is rolled back, so the tables made here are gone again and the check at
        // the end returns false.
        if (inTransaction && !db_.commit()) {
            LOG(ERROR) << kFile << ": " << db_.lastError().text().toStdString();
            db_.rollback();
        }
    }
    // Loaded before returning, so getResult answers from the first call; with no open file every
    // slot has no row and every lookup is empty.
    loadSaved();
    const QStringList now = db_.isOpen() ? db_.tables() : QStringList();
    // Checked again after the set-up: true only when both tables exist now.
    return now.contains(QLatin1String(kSavedTable)) && now.contains(QLatin1String(kWorkTable));
}

// False on a closed file, a failed query or no row for the slot; column is then left untouched.
bool EditCavitywidget::selectRow(const QString& table, int slot, QString* column) const
{
    if (!db_.isOpen())
        return false;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("select CavityName from %1 where Camera=?").arg(table));
    q.addBindValue(rowKey(slot));
    if (!q.exec() || !q.next())
        return false;
    *column = q.value(0).toString();
    return true;
}

void EditCavitywidget::loadSaved()
{
    for (int slot = 0; slot < 8; ++slot) {
        QString column;
        // savedRow_ records whether the row exists, so getResult can tell a missing row from a row
        // whose names are empty.
        savedRow_[slot] = selectRow(QString::fromLatin1(kSavedTable), slot, &column);
        const QStringList names = savedRow_[slot] ? SplitNames(column) : QStringList();
        for (int k = 0; k < kCavities; ++k)
            saved_[slot][k] = k < names.size() ? names[k] : QString();
    }
}

bool EditCavitywidget::Initialize(const QString& source, const QString& target)
{
    // A slot missing in source is skipped and is no failure. An update of a slot missing in target
    // changes nothing and still succeeds, so only a failing statement makes the result false.
    bool written = true;
    for (int slot = 0; slot < 8; ++slot) {
        QString column;
        if (!selectRow(source, slot, &column))
            continue;
        QSqlQuery q(db_);
        q.prepare(QStringLiteral("update %1 set CavityName=:CavityName where Camera=:Camera").arg(target));
        q.bindValue(QStringLiteral(":CavityName"), column);
        q.bindValue(QStringLiteral(":Camera"), rowKey(slot));
        if (!q.exec()) {
            LOG(ERROR) << kFile << ": " << target.toStdString() << " " << rowKey(slot).toStdString()
                       << " not written: " << q.lastError().text().toStdString();
            written = false;
        }
    }
    // The views always show what is saved (a copy that failed leaves the
    // saved names, and the lookups, as they were).
    loadSaved();
    if (labelView_)
        for (int slot = 0; slot < numCamera && slot < 8; ++slot)
            if (savedRow_[slot])
                labelView_(slot, QStringList(saved_[slot], saved_[slot] + kCavities));
    return written;
}

void EditCavitywidget::init()
{
    // Overwrites the working copy with the saved names, so edits left by a cancelled session are
    // gone. currentCamera stays as the box shows it.
    Initialize(QString::fromLatin1(kSavedTable), QString::fromLatin1(kWorkTable));
    changeCamera();
}

void EditCavitywidget::changeCamera()
{
    QString column;
    // When the row cannot be read, the edits keep the text they showed.
    if (!selectRow(QString::fromLatin1(kWorkTable), currentCamera, &column))
        return;
    const QStringList names = SplitNames(column);
    for (int i = 0; i < kCavities; ++i)
        nameEdit[i]->setText(names[i]);
}

QString EditCavitywidget::editedColumn() const
{
    const QStringList defaults = DefaultNames();
    QStringList names;
    for (int i = 0; i < kCavities; ++i) {
        const QString name = withoutWhiteSpace(nameEdit[i]->text());
        // An empty field would vanish when the column is split again and shift every later name
        // one place left, so it takes its default: field 3 left empty stores defaults[2].
        names << (name.isEmpty() ? defaults[i] : name);
    }
    return names.join(QLatin1Char(' '));
}

bool EditCavitywidget::writeEdits()
{
    if (!db_.isOpen())
        return false;
    QSqlQuery q(db_);
    // Only the row of currentCamera is written; the other slots keep what the working copy holds.
    q.prepare(QStringLiteral("update %1 set CavityName=? where Camera=?").arg(QLatin1String(kWorkTable)));
    q.addBindValue(editedColumn());
    q.addBindValue(rowKey(currentCamera));
    if (q.exec())
        return true;
    LOG(ERROR) << kFile << ": edits of " << rowKey(currentCamera).toStdString()
               << " not kept: " << q.lastError().text().toStdString();
    return false;
}

QString EditCavitywidget::getResult(int camera, int index) const
{
    // Checks the slot against both numCamera and the eight rows, and the index against sixteen,
    // before reading memory.
    if (camera < 0 || camera >= numCamera || camera >= 8 || index < 0 || index >= kCavities || !savedRow_[camera])
        return {};
    return saved_[camera][index];
}

void EditCavitywidget::SlotChangeCam(int index)
{
    // Must run before currentCamera changes, or the edits would land in the row of the slot being
    // opened.
    writeEdits();
    const QVariant slot = cameraBox->itemData(index);
    // Without item data, as for index -1 on an emptied box, the index itself is taken as the slot.
    currentCamera = slot.isValid() ? slot.toInt() : index;
    changeCamera();
}

void EditCavitywidget::Accept()
{
    // The shown camera's edits go into the working copy first, or they would miss the copy into
    // the saved table.
    const bool edited = writeEdits();
    const bool saved = Initialize(QString::fromLatin1(kWorkTable), QString::fromLatin1(kSavedTable));
    // Confirmed names that did not reach the file (locked, read-only, full)
    // are said to be so; the views keep the names the file holds.
    if (!edited || !saved)
        TellStoreTrouble(kMsgStoreChangesNotSaved, QString::fromLatin1(kFile));
    backToSettings();
}

void EditCavitywidget::Reject()
{
    // The working copy keeps any edits, but the next init overwrites it from the saved table.
    backToSettings();
}

void EditCavitywidget::backToSettings()
{
    hide();
    if (settingsDialog)
        settingsDialog->showPage();
}

void EditCavitywidget::mouseReleaseEvent(QMouseEvent* event)
{
    // A release on the dialog itself, outside its children, hides the character pad.
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    QWidget::mouseReleaseEvent(event);
}

void EditCavitywidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawPixmap(p, rect(), gpPixmapBG);
}

void EditCavitywidget::showEvent(QShowEvent* event)
{
    // Centred on the main window, which covers the screen.
    adjustSize();
    // max keeps the top-left corner on the screen when the window is larger: a 770 px window on a
    // 1280 px screen goes to x = 255.
    move(std::max(0, (gShowW - width()) / 2), std::max(0, (gShowH - height()) / 2));
    QWidget::showEvent(event);
}

void EditCavitywidget::hideEvent(QHideEvent* event)
{
    // The keypad is cut loose from the hidden window's edit, and both pads are hidden.
    if (Edit* target = keypadHost().keypadTarget()) {
        target->clearFocus();
        keypadHost().setKeypadTarget(nullptr);
    }
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    QWidget::hideEvent(event);
}
