#pragma once
// The help pages the program ships: one PNG per topic of the main screen,
// drawn from the program's own widgets (the kit's buttons, lists, sliders
// and check boxes with the labels the side bar, the area page with its
// alarm column, the area editor's row and the zoom column show), each with
// a sentence of the message table on what it does and when the operator
// uses it, for the help folder of each language ("help/" Simplified
// Chinese, "help-en/" English, which Traditional Chinese shares).  Page 6 is
// the alarm's, the one the viewer's Alarm button and the area page open.
// Needs a QApplication (the buttons are rendered offscreen).
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace helppages {

constexpr int kPages = 12;
constexpr int kAlarmPage = 6;
// At most this many buttons on a page: each row keeps room for two lines
// of its sentence at 1024 x 600.
constexpr int kRowsPerPage = 6;

// How a row shows its control.
enum class Look {
    Button,    // a labelled button
    Picture,   // picture-only buttons: the ids are gpPixmapMove entries
    List,      // a drop-down list: the ids are its entries
    Slider,    // a parameter slider: the ids are the names it takes
    Check,     // check boxes: the ids are their captions
};

// A control as the page shows it: the message id of its caption (the one
// drawn), the id of the sentence that explains it, and every further
// caption the same control takes (by state, mode or method), as message
// ids or as texts the program shows alike in every language.
struct Entry {
    int button;
    int description;
    Look look = Look::Button;
    QList<int> more = {};
    QStringList literals = {};
};

// The captions of a row's control in `language` ("%1" stands for a
// number); none for pictures.
QStringList Captions(const Entry& e, int language);
// The gpPixmapMove entries of a picture row, else none.
QList<int> Pictures(const Entry& e);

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
