#include "languageswitch.h"

#include "colorbutton.h"
#include "messages.h"
#include "textwrap.h"
#include "wizardpara.h"
#include "wizardparastore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace {

// Text -> lowest message id, in one language.
QHash<QString, int> IdsOf(int language)
{
    QHash<QString, int> ids;
    for (int id = kMessageIds - 1; id >= 0; --id) {
        const QString& text = Msg(id, language);
        if (!text.isEmpty())
            ids.insert(text, id);
    }
    return ids;
}

QString Renewed(const QHash<QString, int>& ids, const QString& text, int to)
{
    const auto it = ids.constFind(text);
    if (it == ids.constEnd())
        return text;
    const QString& now = Msg(it.value(), to);
    return now.isEmpty() ? text : now;
}

bool Fixed(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (w->property(kFixedTexts).toBool())
            return true;
    return false;
}

// A caption broken into lines for its column is found by its one-line text
// and broken again, in the new language, at the same width.
void RenewButton(QAbstractButton* b, const QHash<QString, int>& ids, int to)
{
    const QString text = b->text();
    if (ids.contains(text) || !WrapWidthOf(b)) {
        b->setText(Renewed(ids, text, to));
        return;
    }
    for (const QString& line : UnwrappedCandidates(text)) {
        if (ids.contains(line)) {
            SetWrappedText(b, Renewed(ids, line, to), WrapWidthOf(b));
            return;
        }
    }
}

void RenewOne(QWidget* w, const QHash<QString, int>& ids, int to)
{
    if (Fixed(w))
        return;
    if (auto* b = qobject_cast<ColorButton*>(w); b && b->messageId() >= 0)
        return;   // renews itself from its id
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        RenewButton(b, ids, to);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (!l->text().isEmpty())
            l->setText(Renewed(ids, l->text(), to));
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < c->count(); ++i)
            c->setItemText(i, Renewed(ids, c->itemText(i), to));
    }
}

}   // namespace

QString RetranslatedText(const QString& text, int from, int to)
{
    if (text.isEmpty() || from == to)
        return text;
    return Renewed(IdsOf(from), text, to);
}

void AnnounceLanguageChange(int from)
{
    // Sent, not posted: what follows (a box, a repaint) is in the new
    // language already.  A window may close another while it renews.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows << w;
    // The strip's default lamp labels are messages kept outside any widget.
    if (gpWPara && from != gLan)
        LoadStatusLabels(*gpWPara);
    const QHash<QString, int> ids = IdsOf(from);
    for (const QPointer<QWidget>& w : windows) {
        if (!w || from == gLan)
            continue;
        RenewOne(w, ids, gLan);
        for (QWidget* child : w->findChildren<QWidget*>())
            RenewOne(child, ids, gLan);
    }
    for (const QPointer<QWidget>& w : windows) {
        if (!w)
            continue;
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w, &event);
    }
}
