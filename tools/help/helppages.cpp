#include "helppages.h"

#include "colorbutton.h"
#include "globals.h"
#include "kitlayout.h"
#include "messages.h"
#include "pixmaps.h"
#include "savefilecommit.h"

#include <QDir>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>

namespace helppages {

namespace {

// Each page: its title, then its buttons with their sentences (rows of
// the message table from 3500 on).
struct Page {
    int title;
    QList<Entry> entries;
};
const Page kContent[kPages] = {
    {3500, {{126, 3510}, {215, 3511}, {541, 3512}, {111, 3513}}},
    {3501, {{127, 3514}, {136, 3515}, {573, 3516}, {576, 3517}, {650, 3518}, {651, 3519}}},
    {3502, {{129, 3520}, {130, 3521}, {42, 3522}, {212, 3523}}},
    {3503, {{49, 3524}, {51, 3525}, {53, 3526}, {33, 3527}, {104, 3528}, {9, 3529}}},
    {3504, {{55, 3530}, {57, 3531}, {48, 3532}, {63, 3533}, {559, 3534}, {560, 3535}}},
    {3505, {{59, 3536}, {62, 3537}, {516, 3538}, {131, 3539}, {132, 3540}}},
    {3506, {{47, 3541}, {61, 3542}, {48, 3532}, {212, 3523}, {42, 3522}}},
    {3507, {{339, 3543}, {340, 3544}, {146, 3545}, {58, 3546}}},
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

// The largest font of up to px pixels in which text, wrapped, fits box.
QFont FittedWrapped(const QString& text, int px, const QRect& box)
{
    QFont f = MicroHei(px);
    while (f.pixelSize() > 10
           && QFontMetrics(f).boundingRect(box, Qt::TextWordWrap, text).height() > box.height())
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
    const Page& content = kContent[page];
    const QString title = QStringLiteral("%1 / %2   %3").arg(page + 1).arg(kPages).arg(Msg(content.title));
    p.setPen(QColor(0xff, 0xd0, 0x40));
    p.setFont(Fitted(title, 32, size.width() - 2 * margin));
    p.drawText(QRect(margin, top, size.width() - 2 * margin, 50), Qt::AlignLeft | Qt::AlignVCenter, title);

    // One row per button: the button as the program shows it, its
    // sentence beside it.
    const int first = top + 60;
    const int rowH = std::max(40, (size.height() - first - 10) / kRowsPerPage);
    const QSize button(200, std::min(66, rowH - 10));
    p.setPen(Qt::white);
    int y = first;
    for (const Entry& e : content.entries) {
        if (y + rowH > size.height())
            break;
        p.drawImage(margin, y + (rowH - button.height()) / 2, ButtonPicture(e.button, button));
        const QRect text(margin + button.width() + 16, y, size.width() - 2 * margin - button.width() - 16, rowH - 4);
        const QString sentence = Msg(e.description);
        p.setFont(FittedWrapped(sentence, 22, text));
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, sentence);
        y += rowH;
    }
    return out;
}

// The page in its 256 most frequent colours: flat ground, text and button
// skins need no more, and the file is a third of the full-colour one.
QImage Paletted(const QImage& page)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < page.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x)
            ++counts[line[x]];
    }
    QList<std::pair<int, QRgb>> byCount;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        byCount.append({it.value(), it.key()});
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<QRgb> table;
    for (int i = 0; i < byCount.size() && i < 256; ++i)
        table.append(byCount[i].second);
    return page.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
}

}   // namespace

int PageTitle(int page)
{
    return page >= 0 && page < kPages ? kContent[page].title : -1;
}

QList<Entry> PageEntries(int page)
{
    return page >= 0 && page < kPages ? kContent[page].entries : QList<Entry>{};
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
        if (!file.open(QIODevice::WriteOnly) || !Paletted(DrawPage(page, size)).save(&file, "PNG", 0) || !CommitSaveFile(file)) {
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
