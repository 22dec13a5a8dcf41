/*
 * A keyboard of 37 character keys and four wide keys: keys 0 to 10 always show digits and an
 * underscore, and keys 11 to 36 take their labels from the page shown. Each key's id in the button
 * group is its index in charKeys, so setContent appends whatever text that key shows at the moment
 * of the press. showPage is the only place that relabels keys 11 to 36 and the two page keys. It
 * runs in the constructor and again on every show, so the keyboard opens on the upper-case page
 * each time.
 */
#include "numcharinput.h"

#include "colorbutton.h"
#include "edit.h"
#include "keypadhost.h"
#include "kitlayout.h"
#include "messages.h"
#include "numberinput.h"

#include <QButtonGroup>

NumCharInput* gpNumCharPad = nullptr;

namespace {
const QString kDigitRow = QStringLiteral("1234567890_");
// Rows 1 to 3 of each page, joined: 10 + 9 + 7 keys.
const QString kUpper = QStringLiteral("QWERTYUIOPASDFGHJKLZXCVBNM");
const QString kLower = QStringLiteral("qwertyuiopasdfghjklzxcvbnm");
const QString kSymbols = QStringLiteral("-=[]\\;',./@#$%^?*()`~!{}:\"");

// Row r holds ids kRowFirst[r] to kRowFirst[r] + kRowCount[r] - 1; the rows cover 0 to 36 with no
// gap, so row 3 is 30 to 36.
const int kRowFirst[4] = {0, 11, 21, 30};
const int kRowCount[4] = {11, 10, 9, 7};

// The symbol key and the caps key each switch between the two message ids of their enum as the
// page changes.
enum SymbolLabel { LabelSymbol = 441,
                   LabelCharacter = 442 };
enum CapsLabel { LabelLower = 158,
                 LabelCapital = 159 };
}

NumCharInput::NumCharInput(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    setFocusPolicy(Qt::NoFocus);
    const bool large = IsLargeLayout();
    const int m = large ? 10 : 6, k = large ? 65 : 37, g = large ? 5 : 3, W = large ? 80 : 50;
    const int p = k + g;
    const int pw = large ? 785 : 450;
    resize(pw, large ? 295 : 165);
    // Rows are staggered to the right. In the small layout (m 6, k 37) the rows start at x 6, 24,
    // 34 and 60.
    const int rowOffset[4] = {m, m + k / 2, m + 4 * (k / 5), m + 3 * (k / 2)};

    keyGroup = new QButtonGroup(this);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < kRowCount[r]; ++c) {
            const int id = kRowFirst[r] + c;
            auto* key = new ColorButton(QString(), this, ColorButtonSizeNormal);
            key->setFocusPolicy(Qt::NoFocus);
            // Keys are k pixels square with the pitch p = k + g both ways, so row r lies at y = m
            // + r * p.
            key->setGeometry(rowOffset[r] + c * p, m + r * p, k, k);
            keyGroup->addButton(key, id);
            charKeys[id] = key;
        }
    }
    for (int id = 0; id < 11; ++id)
        charKeys[id]->setText(kDigitRow.mid(id, 1));

    // A wide key W pixels across, labelled by a message id and placed at x on the given row.
    auto wide = [&](int id, int x, int row) {
        auto* key = new ColorButton(id, this, ColorButtonSizeNormal);
        key->setFocusPolicy(Qt::NoFocus);
        key->setGeometry(x, m + row * p, W, k);
        return key;
    };
    // The symbol key closes row 2 at the right margin. Caps opens row 3, and backspace and confirm
    // close it side by side.
    symbolKey = wide(LabelSymbol, pw - m - W, 2);
    capsKey = wide(LabelLower, m, 3);
    backspaceKey = wide(157, pw - 2 * m - 2 * W, 3);
    confirmKey = wide(121, pw - m - W, 3);

    connect(keyGroup, &QButtonGroup::idClicked, this, &NumCharInput::setContent);
    connect(symbolKey, &QPushButton::clicked, this, &NumCharInput::SlotChgChar_Punc);
    connect(capsKey, &QPushButton::clicked, this, &NumCharInput::SlotCap);
    connect(backspaceKey, &QPushButton::clicked, this, &NumCharInput::eraseContent);
    connect(confirmKey, &QPushButton::clicked, this, &NumCharInput::HideUpdate);
    // Without this call keys 11 to 36 would stay blank, because the loop above labels only the
    // digit row.
    showPage(PageUpper);
    hide();
}

NumCharInput::~NumCharInput()
{
    // Boxes that close after the window's keypads went (at the program's
    // end) look the keypad up through this pointer.
    if (gpNumCharPad == this)
        gpNumCharPad = nullptr;
}

void NumCharInput::showPage(Page page)
{
    page_ = page;
    // Each of the three strings holds 26 characters, one for each of keys 11 to 36, so every page
    // relabels all of them.
    const QString& letters = page == PageUpper ? kUpper : page == PageLower ? kLower
                                                                            : kSymbols;
    for (int i = 0; i < letters.size(); ++i)
        charKeys[11 + i]->setText(letters.mid(i, 1));
    symbolKey->setMessage(page == PageSymbols ? LabelCharacter : LabelSymbol);
    capsKey->setMessage(page == PageLower ? LabelCapital : LabelLower);
}

void NumCharInput::SlotChgChar_Punc()
{
    // Symbols lead back to upper case, and either letter page leads to symbols.
    showPage(page_ == PageSymbols ? PageUpper : PageSymbols);
}

void NumCharInput::SlotCap()
{
    // Lower case from the upper-case and the symbol page, upper case from lower case.
    showPage(page_ == PageLower ? PageUpper : PageLower);
}

void NumCharInput::setContent(int id)
{
    Edit* target = keypadHost().keypadTarget();
    // Ids outside 0 to 36 would index past charKeys.
    if (!target || id < 0 || id >= 37)
        return;
    target->setText(target->text() + charKeys[id]->text());
    target->setCursorPosition(target->text().length());
}

// Unlike the numeric keypad, there is no first-key state here, so typing after an erase always
// appends.
void NumCharInput::eraseContent()
{
    Edit* target = keypadHost().keypadTarget();
    if (!target)
        return;
    QString text = target->text();
    text.chop(1);
    target->setText(text);
    target->setCursorPosition(text.isEmpty() ? 0 : text.length() - 1);
}

void NumCharInput::HideUpdate()
{
    // If the keyboard is already hidden, nothing needs repainting; otherwise the parent repaints
    // the area the keyboard covered.
    if (!isVisible())
        return;
    hide();
    if (QWidget* p = parentWidget())
        p->update();
}

void NumCharInput::mousePressEvent(QMouseEvent*)
{
}

void NumCharInput::mouseReleaseEvent(QMouseEvent*)
{
}

void NumCharInput::paintEvent(QPaintEvent* event)
{
    PaintKeypadBackground(this, event);
}

void NumCharInput::showEvent(QShowEvent* event)
{
    // Runs before the base handler, so the first paint already shows the upper-case labels.
    showPage(PageUpper);
    QWidget::showEvent(event);
}
