/*
 * Writes a map of every shown widget to a file when a request file appears, for screen tests. A
 * 100 ms timer looks for FILE.request, and Describe walks each top-level window depth-first
 * through Add. Add writes one compact JSON line per visible widget, then recurses into children
 * that are not windows themselves, since topLevelWidgets already lists those.
 */
#include "widgetmap.h"

#include "commandrunner.h"
#include "kitbox.h"
#include "savefilecommit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

namespace widgetmap {
namespace {

QString TextOf(const QWidget* w)
{
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (const auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    if (const auto* box = qobject_cast<const KitBox*>(w))
        return box->message;   // painted, not a label
    return QString();
}

void Add(const QWidget* w, QStringList* lines)
{
    // A hidden widget returns before its children, so its whole subtree is left out.
    if (!w->isVisible())
        return;
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    // "front" is true when the topmost widget at the centre is w or lies inside w; a label under
    // an open dialog gets false.
    const QWidget* top = QApplication::widgetAt(r.center());
    QJsonObject o;
    o.insert(QStringLiteral("cls"), QString::fromLatin1(w->metaObject()->className()));
    o.insert(QStringLiteral("text"), TextOf(w));
    o.insert(QStringLiteral("name"), w->objectName());
    o.insert(QStringLiteral("window"), QString::fromLatin1(w->window()->metaObject()->className()));
    QStringList path;
    // The walk adds the window's class and then stops, so a button in a QFrame of a QDialog gets
    // "QDialog/QFrame".
    for (const QWidget* a = w->parentWidget(); a; a = a->isWindow() ? nullptr : a->parentWidget())
        path.prepend(QString::fromLatin1(a->metaObject()->className()));
    o.insert(QStringLiteral("path"), path.join(QLatin1Char('/')));
    o.insert(QStringLiteral("x"), r.x());
    o.insert(QStringLiteral("y"), r.y());
    o.insert(QStringLiteral("w"), r.width());
    o.insert(QStringLiteral("h"), r.height());
    // Modality is read from the widget's window, so every widget inside a modal dialog reports
    // true.
    o.insert(QStringLiteral("modal"), w->window()->isModal() || w->window()->testAttribute(Qt::WA_ShowModal));
    o.insert(QStringLiteral("front"), top && (top == w || w->isAncestorOf(top)));
    o.insert(QStringLiteral("enabled"), w->isEnabled());
    o.insert(QStringLiteral("checked"), qobject_cast<const QAbstractButton*>(w) ? qobject_cast<const QAbstractButton*>(w)->isChecked() : false);
    lines->append(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    for (const QObject* child : w->children())
        if (const auto* cw = qobject_cast<const QWidget*>(child); cw && !cw->isWindow())
            Add(cw, lines);
}

}

QString Describe()
{
    QStringList lines;
    for (const QWidget* w : QApplication::topLevelWidgets())
        Add(w, &lines);
    // With no windows the result is a single newline.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void InstallFromEnvironment()
{
    const QString file = qEnvironmentVariable("MOULDMON_WIDGET_MAP");
    if (file.isEmpty() || panelModeEnabled())
        return;
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [file] {
        const QString request = file + QStringLiteral(".request");
        if (!QFile::exists(request))
            return;
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(Describe().toUtf8());
            CommitSaveFile(out);
        }
        // The request is removed even when the open fails, so a failed write is not retried on
        // every tick.
        QFile::remove(request);
    });
    timer->start(100);
}

}
