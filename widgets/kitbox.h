#pragma once
// What every modal box of the kit shares: a message, a place centred on the
// screen, a window of its own on top of whatever is open, and an exec()
// that lets the modal hook answer first.
#include <QDialog>
#include <QFont>

#include <functional>

struct ModalRequest;

// Geometry of every box of the kit, centred on the screen.
QRect CentredBoxGeometry();
// The message font, made smaller (down to 3/5 of base) until text fits rect;
// adds word wrap to alignment when even that is too large, and then goes on
// down to the readable floor (12 px), and breaks a word that alone is wider
// than rect (a file's name) anywhere.
QFont FitMessageFont(const QFont& base, const QString& text, const QRect& rect, int* alignment);

// Between a box's edges (its white frame) and its message.
constexpr int kBoxTextMargin = 12;
// How a box's message is drawn: the text as drawn, its font and flags, the
// rectangle given to drawText (the caller's, kept the margin away from the
// box's edges) and what the text covers there.
struct BoxMessage {
    QString text;
    QFont font;
    int flags = 0;
    QRect rect;
    QRect covered;
};
// The message of a box of boxSize in textRect with alignment, at the kit's
// message size.
BoxMessage LayOutBoxMessage(const QSize& boxSize, const QRect& textRect, const QString& message, int alignment);
// Paints the common look: background, red message in textRect (kept the
// margin inside the frame), white frame.
void PaintBox(QWidget* box, const QString& message, const QRect& textRect, int alignment, bool frame);
// The same with the message laid out.
void PaintBoxMessage(QWidget* box, const BoxMessage& message);
// The text of a message ready for drawing ("\r\n" line ends become "\n").
QString DrawableMessage(const QString& text);

// Makes box a frameless window of its own (a child widget is drawn under
// the pages and windows raised after it, and a child's exec() blocks
// nothing); its parent only names the window it belongs to.
void MakeBoxWindow(QWidget* box);
// Puts a shown box (or window) on top of every window and page.
void RaiseBox(QWidget* box);
// A hooked exec(): box stands shown and modal, on top, as a person would
// meet it, while ask answers the request (which names the box); then it
// hides again.
int AnswerShown(QDialog* box, ModalRequest request, const std::function<int(const ModalRequest&)>& ask);

class KitBox : public QDialog {
    Q_OBJECT
public:
    // Frameless, centred and hidden: showing a new parent does not show it.
    explicit KitBox(QWidget* parent = nullptr);

    // Stores the message; neither shows nor repaints.  messageId names the
    // table entry when the text came from it (for the modal hook).
    void setText(const QString& text, int messageId = -1);
    // Asks the modal hook first (the box shown while it answers);
    // otherwise runs modally.
    int exec() override;
    // Every showing is a window on top of all others, also after the box
    // was re-parented (which turns a window into a child).
    void setVisible(bool visible) override;

    // The message as the box draws it (above its buttons).
    virtual BoxMessage messageLayout() const;

    QString message;
    int messageId = -1;

protected:
    // Where the box stands when shown: centred on the screen.
    virtual QRect boxGeometry() const;
    // Re-centred at every showing (the screen may have another size by then).
    void showEvent(QShowEvent* event) override;
};
