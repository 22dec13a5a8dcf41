#pragma once
// Captions broken into lines where a narrow column cannot hold them in one.
#include <QFont>
#include <QString>
#include <QStringList>

class QAbstractButton;

// text broken into lines no wider than width in font (line breaks at word
// or, for Chinese, character boundaries).
QString WrapText(const QString& text, const QFont& font, int width);
// The caption broken at width, kept as the button's line width so that a
// new caption (a language switch) is broken the same way; the button is
// given the height of its lines.
void SetWrappedText(QAbstractButton* button, const QString& text, int width);
// The width a caption was broken at by SetWrappedText, or 0.
int WrapWidthOf(const QAbstractButton* button);
// The one-line captions that text may have been broken from: its breaks
// read as spaces (Latin words) or as nothing (Chinese characters).
QStringList UnwrappedCandidates(const QString& text);
