#pragma once
// The record page (page 5): the operation record of today or of an archived
// day, and the data export reached from the advanced page.
//
// Looking at a day never creates or changes a file: archived days are read
// through "dbList", opened read-only, so a day removed after the listing
// shows an empty table instead of a new empty database.  Today is read
// through the window's own connection to RECORD.db.
#include "optionspage.h"

#include <QSqlDatabase>

class DataExport;
class QListWidget;
class QListWidgetItem;
class QSqlTableModel;
class QTableView;

class RecordPage : public OptionsPage {
    Q_OBJECT
public:
    RecordPage(SettingsPageContext& context, QWidget* parent);

    void build() override;
    // Connects the page's controls (end of the dialog's construction).
    void Wire();
    // The days listed again, today first, and today's records shown (the
    // page opened).
    void ListDays();
    void opened() override;

    // The days (today first, then the archives newest first) and the chosen
    // day's records.
    QListWidget* recordDayList = nullptr;
    QTableView* recordTable = nullptr;
    // The table's model (owned), or none before the first day is shown.
    QSqlTableModel* recordModel = nullptr;
    // "dbList": the archived day shown, opened read-only.
    QSqlDatabase recordDb;
    // The running or last export; made at the first press.
    DataExport* dataExport = nullptr;

public slots:
    void UpdateRecord(QListWidgetItem* item);
    void SlotExportData();

private:
    void FitRecordColumns();
};
