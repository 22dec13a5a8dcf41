#include "helppages.h"

#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "globals.h"
#include "kitlayout.h"
#include "messages.h"
#include "pixmaps.h"
#include "savefilecommit.h"
#include "slider.h"

#include <QDir>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>

namespace helppages {

namespace {

// Each page: its title, then its controls with their sentences (rows of
// the message table from 3500 on).
struct Page {
    int title;
    QList<Entry> entries;
};
// Every caption the area editor's sliders take, by method (sensitivity
// first: every method has it).
const QList<int> kSliderNames = {22, 24, 10, 11, 13, 14, 16, 20, 362, 522, 649, 582, 583, 584};
// The methods' captions, in code order after defect.
const QList<int> kMethodNames = {15, 17, 21, 392, 393, 398, 521, 561, 581};
// Cavities 2# to 16#.
const QList<int> kCavityNames = {461, 462, 463, 464, 465, 466, 467, 596, 597, 598, 599, 600, 601, 602, 603};
// "2nd" ... "8th".
const QList<int> kOrdinals = {478, 479, 480, 481, 482, 483, 484};

const Page kContent[kPages] = {
    {3500, {{126, 3510}, {215, 3511}, {541, 3512}, {111, 3513}}},
    {3501, {{127, 3514}, {136, 3515}, {573, 3516}, {576, 3517}, {650, 3518}, {651, 3519}}},
    {3502, {{129, 3520}, {130, 3521}, {42, 3522}, {212, 3523}}},
    {3503, {{49, 3524}, {51, 3525}, {53, 3526}, {33, 3527}, {104, 3528}, {9, 3529}}},
    {3504, {{55, 3530}, {57, 3531}, {48, 3532}, {63, 3533}, {559, 3534}, {560, 3535}}},
    {3505,
     {{59, 3536}, {62, 3537}, {516, 3538}, {477, 3580, Look::List, kOrdinals}, {131, 3539}, {132, 3540}}},
    {3506, {{47, 3541}, {61, 3542}, {48, 3532}, {212, 3523}, {42, 3522}}},
    {3570,
     {{41, 3575},
      {223, 3576, Look::List, {224, 60, 207, 208}},
      {43, 3577, Look::List, {44}},
      {263, 3578, Look::List, QList<int>{264, 372, 373, 374, 375, 477} + kOrdinals},
      {50, 3579, Look::Button, {52}}}},
    {3571,
     {{23, 3581, Look::Slider, kSliderNames},
      {25, 3582, Look::Button, kMethodNames},
      {3, 3583},
      {-1, 3584, Look::List, {}, {QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3"), QStringLiteral("N4")}},
      {4, 3585},
      {460, 3586, Look::Check, kCavityNames}}},
    {3572,
     {{30, 3587, Look::Button, {29, 28, 26, 27, 31}},
      {-1, 3588, Look::Button, {}, {QStringLiteral("X +1"), QStringLiteral("X -1"), QStringLiteral("Y +1"), QStringLiteral("Y -1"), QStringLiteral("+10"), QStringLiteral("+1"), QStringLiteral("-1"), QStringLiteral("-10")}},
      {5, 3589, Look::Button, {6, 7, 8}},
      {12, 3590, Look::Button, {32, 34}}}},
    {3573, {{5, 3591, Look::Picture}, {0, 3592, Look::Picture}, {6, 3593, Look::Picture}, {1, 3594, Look::Picture, {2, 3, 4}}}},
    {3507, {{339, 3543}, {340, 3544}, {146, 3545}, {58, 3546}}},
};

// The caption as drawn: a number placeholder shows as 1.
QString Shown(const QString& caption)
{
    return caption.contains(QLatin1String("%1")) ? caption.arg(1) : caption;
}

// background: the widget's own ground (a check box stands on the view).
QImage Rendered(QWidget& w, QSize size, bool background = true)
{
    w.setFixedSize(size);
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    w.render(&picture, QPoint(), QRegion(),
             background ? QWidget::DrawWindowBackground | QWidget::DrawChildren : QWidget::DrawChildren);
    return picture;
}

// A button of the program as it shows on the screen.
QImage ButtonPicture(const QString& caption, QSize size)
{
    ColorButton button(caption, nullptr, ColorButtonSizeLarge);
    return Rendered(button, size);
}

// Picture-only buttons side by side, square, as the zoom column shows them.
QImage PicturesPicture(const QList<int>& pictures, QSize size)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const int n = int(pictures.size());
    const int side = std::min(size.height(), (size.width() - 4 * (n - 1)) / std::max(n, 1));
    int x = 0;
    for (int index : pictures) {
        const QPixmap* picture = index >= 0 && index < 7 ? gpPixmapMove[index] : nullptr;
        ColorButton button(picture ? *picture : QPixmap(), nullptr);
        p.drawImage(x, (size.height() - side) / 2, Rendered(button, QSize(side, side)));
        x += side + 4;
    }
    return out;
}

QImage ListPicture(const QStringList& entries, QSize size)
{
    ComboBox list(nullptr);
    for (const QString& entry : entries)
        list.addItem(Shown(entry));
    list.fitFont(MicroHei(26));
    return Rendered(list, size);
}

// The slider as the area row shows it, drawn at its own width and scaled
// into the row.
QImage SliderPicture(const QString& name, QSize size)
{
    Slider slider(0, 255, 1, 25, nullptr, name);
    const QSize natural(520, 60);
    slider.resize(natural);
    return Rendered(slider, natural).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage CheckPicture(const QString& caption, QSize size)
{
    CheckBox box(nullptr, caption);
    box.setValue(1);
    return Rendered(box, size, false);
}

// The control of a row as the program shows it.
QImage ControlPicture(const Entry& e, QSize size)
{
    const QStringList captions = Captions(e, gLan);
    const QString first = Shown(captions.value(0));
    switch (e.look) {
    case Look::Picture: return PicturesPicture(Pictures(e), size);
    case Look::List: return ListPicture(captions, size);
    case Look::Slider: return SliderPicture(first, size);
    case Look::Check: return CheckPicture(first, size);
    case Look::Button: break;
    }
    return ButtonPicture(first, size);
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
    p.setPen(Qt::white);
    int y = first;
    for (const Entry& e : content.entries) {
        if (y + rowH > size.height())
            break;
        // A slider needs its track beside its name to be recognised.
        const QSize button(e.look == Look::Slider ? 320 : 200, std::min(66, rowH - 10));
        const QImage control = ControlPicture(e, button);
        p.drawImage(margin, y + (rowH - control.height()) / 2, control);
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

QStringList Captions(const Entry& e, int language)
{
    if (e.look == Look::Picture)
        return {};
    QStringList out;
    for (int id : QList<int>{e.button} + e.more)
        if (id >= 0)
            out << Msg(id, language);
    return out + e.literals;
}

QList<int> Pictures(const Entry& e)
{
    return e.look == Look::Picture ? QList<int>{e.button} + e.more : QList<int>{};
}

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
