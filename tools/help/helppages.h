#pragma once
// The help pages the program ships: one PNG per topic of the main screen,
// drawn from the program's own widgets (the kit's buttons with the labels
// the side bar, the area page and the alarm show), each with a sentence of
// the message table on what it does and when the operator uses it, for the
// help folder of each language ("help/" Simplified Chinese, "help-en/"
// English, which Traditional Chinese shares).  Page 6 is the alarm's, the
// one the viewer's Alarm button and the area page open.
// Needs a QApplication (the buttons are rendered offscreen).
#include <QSize>
#include <QString>
#include <QStringList>

namespace helppages {

constexpr int kPages = 8;
constexpr int kAlarmPage = 6;
// At most this many buttons on a page: each row keeps room for two lines
// of its sentence at 1024 x 600.
constexpr int kRowsPerPage = 6;

// A button as the page shows it: its caption's message id and the id of
// the sentence that explains it.
struct Entry {
    int button;
    int description;
};

// The message id of page `page`'s title, and its buttons in order.
int PageTitle(int page);
QList<Entry> PageEntries(int page);

// Draws every page of `language` at `size` into `folder` (made if missing,
// "00.png" ... "07.png", replaced); the files written, or empty with
// *error set.
QStringList WritePages(const QString& folder, int language, QSize size, QString* error);

// Both help folders under program directory `dir`.
bool WriteHelpFolders(const QString& dir, QSize size, QString* error);

}   // namespace helppages
