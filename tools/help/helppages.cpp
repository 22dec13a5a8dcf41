#include "helppages.h"

#include "colorbutton.h"
#include "globals.h"
#include "kitlayout.h"
#include "messages.h"
#include "pixmaps.h"
#include "savefilecommit.h"

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>

namespace helppages {

namespace {

// Title, then the buttons a page explains.
const QList<int> kPageMessages[kPages] = {
    {126, 126, 215, 541},                // the screens: multi-screen, settings, statistics
    {127, 127, 136},                     // stop and start detection
    {129, 129, 130},                     // re-sampling the templates, then the areas
    {130, 49, 51, 53, 104, 9, 55, 57},   // the area page's tools
    {130, 59, 62, 48, 63},               // the templates of a detection
    {131, 131, 132, 516},                // manual snapshots
    {146, 47, 61, 42},                   // the alarm: don't detect, re-detected, return
    {111, 339, 340, 146, 58},            // this viewer
};

// A button of the program as it shows on the screen.
QImage ButtonPicture(int id, QSize size)
{
    ColorButton button(id, nullptr, ColorButtonSizeLarge);
    button.setFixedSize(size);
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    button.render(&picture);
    return picture;
}

// The largest font of up to px pixels in which text fits width.
QFont Fitted(const QString& text, int px, int width)
{
    QFont f = MicroHei(px);
    while (f.pixelSize() > 8 && QFontMetrics(f).horizontalAdvance(text) > width)
        f.setPixelSize(f.pixelSize() - 1);
    return f;
}

QImage DrawPage(int page, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    QPainter p(&out);
    p.fillRect(out.rect(), QColor(0x20, 0x28, 0x30));
    // The viewer's buttons cover the top band (70 px on the large screen):
    // the page starts below it.
    const int top = 80;
    const int margin = 20;
    const QList<int>& ids = kPageMessages[page];
    const QString title = QStringLiteral("%1 / %2   %3").arg(page + 1).arg(kPages).arg(Msg(ids.first()));
    p.setPen(QColor(0xff, 0xd0, 0x40));
    p.setFont(Fitted(title, 40, size.width() - 2 * margin));
    p.drawText(QRect(margin, top, size.width() - 2 * margin, 60), Qt::AlignLeft | Qt::AlignVCenter, title);

    // The buttons in rows, each with its label written beside it.
    const QSize button(240, 83);
    const int columns = std::max(1, (size.width() - margin) / (2 * button.width() + 2 * margin));
    const int cellW = (size.width() - margin) / columns;
    int x = margin, y = top + 80;
    p.setPen(Qt::white);
    for (int i = 1; i < ids.size(); ++i) {
        if (y + button.height() > size.height())
            break;
        p.drawImage(x, y, ButtonPicture(ids[i], button));
        const QRect label(x + button.width() + 10, y, cellW - button.width() - 20 - margin, button.height());
        p.setFont(Fitted(Msg(ids[i]), 26, label.width()));
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, Msg(ids[i]));
        x += cellW;
        if (i % columns == 0) {
            x = margin;
            y += button.height() + 20;
        }
    }
    return out;
}

}   // namespace

QList<int> PageMessages(int page)
{
    return page >= 0 && page < kPages ? kPageMessages[page] : QList<int>{};
}

QStringList WritePages(const QString& folder, int language, QSize size, QString* error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make %1").arg(folder);
        return {};
    }
    const int oldLan = gLan, oldW = gShowW, oldH = gShowH;
    gLan = language;
    // The buttons are drawn as the large layout's (240 x 83, its fonts).
    gShowW = std::max(size.width(), 1280);
    gShowH = std::max(size.height(), 800);
    QStringList written;
    for (int page = 0; page < kPages; ++page) {
        const QString path = QDir(folder).filePath(QStringLiteral("%1.png").arg(page, 2, 10, QLatin1Char('0')));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !DrawPage(page, size).save(&file, "PNG") || !CommitSaveFile(file)) {
            *error = QStringLiteral("cannot write %1").arg(path);
            written.clear();
            break;
        }
        written << path;
    }
    gLan = oldLan;
    gShowW = oldW;
    gShowH = oldH;
    return written;
}

bool WriteHelpFolders(const QString& dir, QSize size, QString* error)
{
    const std::pair<const char*, int> folders[] = {{"help", LanSimplifiedChinese}, {"help-en", LanEnglish}};
    for (const auto& [name, language] : folders)
        if (WritePages(QDir(dir).filePath(QString::fromLatin1(name)), language, size, error).isEmpty())
            return false;
    return true;
}

}   // namespace helppages
