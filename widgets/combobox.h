#pragma once
// A combo box that never takes the focus (so touching it never closes a
// keypad) and reports every press.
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

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
