/*
 * Breaks captions into lines that fit a width. WrapText cuts the text into pieces and fills lines
 * greedily. SetWrappedText stores the width as a button property, so a later caption can be broken
 * the same way, and sets the button's height from its line count. UnwrappedCandidates gives the
 * one-line forms a broken caption may have come from.
 */
#include "textwrap.h"

#include "checkbox.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QStringList>

namespace {
constexpr char kWrapWidth[] = "mmWrapWidth";
}

QString WrapText(const QString& text, const QFont& font, int width)
{
    const QFontMetrics fm(font);
    // A non-positive width, or text that already fits, comes back unchanged with no breaks.
    if (width <= 0 || fm.horizontalAdvance(text) <= width)
        return text;
    // Pieces: words of Latin text with their following space, single
    // characters of Chinese text.
    QStringList pieces;
    QString word;
    for (QChar ch : text) {
        if (ch.unicode() >= 0x2e80) {
            if (!word.isEmpty())
                pieces << word;
            word.clear();
            pieces << QString(ch);
        } else if (ch == QLatin1Char(' ')) {
            pieces << word + ch;
            word.clear();
        } else {
            word += ch;
        }
    }
    if (!word.isEmpty())
        pieces << word;
    QString out;
    QString line;
    for (const QString& piece : pieces) {
        // A break happens only when the line already holds something, so a piece wider than width
        // still gets a line of its own. Trailing spaces are left out of the measure.
        if (!line.isEmpty() && fm.horizontalAdvance(line + piece.trimmed()) > width) {
            out += line.trimmed() + QLatin1Char('\n');
            line.clear();
        }
        line += piece;
    }
    return out + line.trimmed();
}

void SetWrappedText(QAbstractButton* button, const QString& text, int width)
{
    button->setProperty(kWrapWidth, width);
    button->setText(WrapText(text, button->font(), width));
    // Every line of a wrapped caption shows; a check box keeps its touch square.
    const int lines = int(button->text().count(QLatin1Char('\n'))) + 1;
    // A check box is never made shorter than its touch side, even when it has only one line.
    const int floor = qobject_cast<CheckBox*>(button) ? CheckBox::kTouchSide : 0;
    button->setMinimumHeight(qMax(floor, lines * QFontMetrics(button->font()).height()));
}

int WrapWidthOf(const QAbstractButton* button)
{
    return button->property(kWrapWidth).toInt();
}

QStringList UnwrappedCandidates(const QString& text)
{
    if (!text.contains(QLatin1Char('\n')))
        return {};
    QString spaced = text;
    QString joined = text;
    // Two copies are needed because replace and remove change the string in place; the spaced form
    // comes first.
    return {spaced.replace(QLatin1Char('\n'), QLatin1Char(' ')), joined.remove(QLatin1Char('\n'))};
}
