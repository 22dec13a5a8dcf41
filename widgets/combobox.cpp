/*
 * Implements the touch combo box. It never takes focus and watches its own events to emit clicked
 * on each press. The open list is a QListView whose items are kept at least a finger high by a
 * style sheet. fitFont shrinks only the closed field's font to its edit area, and showPopup keeps
 * the list no smaller than the field.
 */
#include "combobox.h"

#include "kitlayout.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QListView>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

ComboBox::ComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // Filters its own events, so every press emits clicked before the normal handling.
    installEventFilter(this);
    setFocusPolicy(Qt::NoFocus);
    listView = new QListView(this);
    setView(listView);
    setItemHeight(kFingerSide);
}

ComboBox::~ComboBox() = default;

void ComboBox::setItemHeight(int h)
{
    // Each call replaces the whole style sheet, so the tab-bar rule is written again with the new
    // height.
    setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item{height:%1px;}").arg(std::max(h, kFingerSide))
                  + QStringLiteral("QComboBox::tab-bar{border-width:0px;}"));
}

int ComboBox::textRoom() const
{
    QStyleOptionComboBox opt;
    opt.initFrom(this);
    opt.rect = QRect(QPoint(0, 0), size());
    // The edit field's width less a 4 px margin, measured at the current size.
    return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).width() - 4;
}

void ComboBox::fitFont(const QFont& font)
{
    // The list keeps the full font; only the field below is shrunk.
    view()->setFont(font);
    QFont f = font;
    auto widest = [&] {
        int w = 0;
        for (int i = 0; i < count(); ++i)
            w = std::max(w, QFontMetrics(f).horizontalAdvance(itemText(i)));
        return w;
    };
    const int room = textRoom();
    // Steps down 1 px at a time until the widest entry fits or 8 px is reached. A font set in
    // points reports pixelSize -1 and is not shrunk.
    while (f.pixelSize() > 8 && widest() > room)
        f.setPixelSize(f.pixelSize() - 1);
    setFont(f);
}

// A page that sets only the field's font leaves the open list at the
// application's: the list reads at least as large as the field.
void ComboBox::showPopup()
{
    if (QFontInfo(view()->font()).pixelSize() < QFontInfo(font()).pixelSize())
        view()->setFont(font());
    QComboBox::showPopup();
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::MouseButtonPress)
        emit clicked();
    return QComboBox::eventFilter(watched, event);
}
