#pragma once
// Could a person answer this box by touch?  The modal hook of every test
// asks before it answers: the box must be shown, lie inside the screen, and
// be what a finger meets at the centre of each of its buttons.
#include <QString>

class QWidget;

// Empty when box can be answered by touch, else what stands in the way,
// naming the box by its caption.
QString UntouchableReason(const QWidget* box, const QString& caption);
