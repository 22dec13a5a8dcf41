#pragma once
// A change of the interface language (gLan) without a restart.  One call,
// AnnounceLanguageChange, renews every text on the screen:
//  - a text that is a whole message of the old language (button and check
//    box labels, labels, combo entries) becomes the same message in the new
//    one, in every window and its children;
//  - then every window and its children get QEvent::LanguageChange, on
//    which a widget renews what the sweep cannot know: texts composed of
//    messages or chosen by state, painted texts, pictures of a language.
// A widget whose texts are not messages (the language combo, whose entries
// are each in their own language) sets the property kFixedTexts.  A
// ColorButton labelled by message id renews itself.  GUI thread only.
#include <QString>

inline constexpr char kFixedTexts[] = "mmFixedTexts";

// The same message in language `to` when text is message of language
// `from` (the lowest such id), else text unchanged.
QString RetranslatedText(const QString& text, int from, int to);

// gLan has changed from `from`: every window's texts follow.
void AnnounceLanguageChange(int from);
