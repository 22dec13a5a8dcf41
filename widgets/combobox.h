#pragma once
// A combo box that never takes the focus (so touching it never closes a
// keypad) and reports every press.  No item of its open list is lower than
// a finger (kFingerSide), whatever height a page scaled down for a small
// screen asks for.
#include <QComboBox>

class QListView;

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent);
    ~ComboBox() override;

    void setItemHeight(int h);
    // The field's font: `font`, made smaller until the widest entry fits
    // beside the arrow (the open list keeps `font`).
    void fitFont(const QFont& font);
    // The room for an entry's text in the closed field.
    int textRoom() const;

    QListView* listView = nullptr;

    void showPopup() override;

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
