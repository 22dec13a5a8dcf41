#pragma once
// The touch text field.  Touching it makes it the keypad target and opens
// the on-screen keypad its flags choose, next to the field.
#include <QLineEdit>

enum EditFlag {
    EditFlagCharPad = 2,   // character keyboard instead of the numeric keypad
    EditFlagPadUp1 = 8,    // open the keypad in the grandparent instead of the parent
};

class Edit : public QLineEdit {
    Q_OBJECT
public:
    Edit(int flags, QWidget* parent, int style = 1);
    ~Edit() override;

    void setValue(int v);
    void setValue(double v);

    // Longest text in UTF-8 bytes (0: no limit).  Input that would pass it,
    // typed, pasted or set, keeps only the whole characters that fit where
    // it goes (typing at the limit changes nothing), so a field never holds
    // more than its stored buffer takes.
    void setMaxBytes(int bytes);

    // Where the keypad goes for this field: the container and the top-left
    // corner in it (kept on screen).  In a box too small to hold the keypad
    // without covering its buttons or fields, the keypad is a window of its
    // own beside them instead (asWindow; pos on the screen, container the box).
    struct Placement {
        QWidget* container = nullptr;
        QPoint pos;
        bool asWindow = false;
    };
    Placement keypadPlacement(const QSize& keypadSize) const;

    int flags = 0;

signals:
    void sig_Dot();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // What a focus-in does: the keypad target (a password field emptied).
    void becomeTarget();
    void openKeypad();
    void keepWithinMaxBytes();
    // Moves a keypad placed inside a box out of it when it would cover the
    // box's buttons or fields.
    void placeBesideBox(const QSize& pad, Placement* out) const;
    // Makes the keypad a window of its own beside the field, on the screen.
    void placeOnScreen(const QSize& pad, Placement* out) const;

    int maxBytes_ = 0;
    QString withinMaxBytes_;   // the last text within maxBytes_
};

// Moves a keypad into container at pos and shows it; the keypad survives the
// container.  asWindow: a window of its own belonging to container, at pos
// on the screen, that takes no focus (the field keeps it).
void PlaceKeypad(QWidget* pad, QWidget* container, const QPoint& pos, bool asWindow = false);

// The framed look of style 1.
QString EditFrameStyleSheet();
