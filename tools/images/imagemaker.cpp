/*
 * Paints the fixed set of interface pictures and saves each one as a PNG in a given folder. Each
 * table entry pairs a file name and pixel size with a paint function that draws from that size
 * alone. Draw paints the entry into a transparent premultiplied image in bands of a few rows, then
 * converts it row by row to straight alpha. MakeInterfaceImages makes the folder, tries every
 * entry in table order, and returns the paths it could not write. Several paint functions share
 * the rounded box, badge and arrow helpers.
 */
#include "imagemaker.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstring>
#include <functional>

namespace {
using Painter = std::function<void(QPainter&, const QSize&)>;

// One output file: the name it is saved under, the image size in pixels, and the function that
// paints it. The painter receives that same size, so every shape is scaled from it.
struct Picture {
    const char* name;
    QSize size;
    Painter paint;
};

// The gradient runs from y=0 to y=h with x fixed, so any rectangle of height h filled with it
// shades from top to bottom whatever its width.
QLinearGradient vertical(int h, const QColor& top, const QColor& bottom)
{
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

void background(QPainter& p, const QSize& s)
{
    p.fillRect(QRect(QPoint(0, 0), s), vertical(s.height(), QColor(0x22, 0x30, 0x44), QColor(0x0b, 0x12, 0x1c)));
    p.setPen(QPen(QColor(0x3a, 0x4e, 0x68), 2));
    // A 2-pixel pen is centred on the path, so insetting the rectangle by 1 on each side keeps the
    // whole border inside the image, for example columns 0 to 799 for an 800-wide picture.
    p.drawRect(QRect(1, 1, s.width() - 2, s.height() - 2));
}

void title(QPainter& p, const QSize& s)
{
    p.fillRect(QRect(QPoint(0, 0), s), vertical(s.height(), QColor(0x2f, 0x6f, 0xb0), QColor(0x18, 0x3c, 0x66)));
    p.fillRect(QRect(0, s.height() - 2, s.width(), 2), QColor(0x8f, 0xc3, 0xf0));
}

void line(QPainter& p, const QSize& s)
{
    p.fillRect(QRect(QPoint(0, 0), s), QColor(0x8a, 0xa0, 0xb8));
}

void roundBox(QPainter& p, const QSize& s, const QBrush& fill, const QColor& border, int radius)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 2));
    p.setBrush(fill);
    // The inset of 1 keeps the 2-pixel border inside the image, as in background. The radius is
    // given in pixels for both corner axes.
    p.drawRoundedRect(QRectF(1, 1, s.width() - 2, s.height() - 2), radius, radius);
}

void valueBox(QPainter& p, const QSize& s)
{
    roundBox(p, s, QColor(0x08, 0x14, 0x1e), QColor(0x5d, 0x7a, 0x96), 6);
}

void track(QPainter& p, const QSize& s)
{
    // The radius is a third of the height by integer division: the 40-row track gets 13 and the
    // 24-row fill gets 8, so both ends round in proportion to their own height.
    roundBox(p, s, vertical(s.height(), QColor(0x1a, 0x1d, 0x22), QColor(0x3a, 0x3f, 0x48)), QColor(0x60, 0x68, 0x74), s.height() / 3);
}

void fill(QPainter& p, const QSize& s)
{
    roundBox(p, s, vertical(s.height(), QColor(0x6f, 0xd6, 0x9a), QColor(0x1e, 0x84, 0x49)), QColor(0x1e, 0x84, 0x49), s.height() / 3);
}

void knob(QPainter& p, const QSize& s)
{
    roundBox(p, s, vertical(s.height(), QColor(0xff, 0xff, 0xff), QColor(0xb8, 0xbe, 0xc6)), QColor(0x30, 0x34, 0x3a), 3);
}

void button(QPainter& p, const QSize& s, bool pressed)
{
    const QLinearGradient g = pressed ? vertical(s.height(), QColor(0x12, 0x33, 0x63), QColor(0x1f, 0x4f, 0x99))
                                      : vertical(s.height(), QColor(0x4a, 0x8c, 0xe0), QColor(0x1c, 0x4a, 0x90));
    roundBox(p, s, g, pressed ? QColor(0x9c, 0xc8, 0xff) : QColor(0xd0, 0xe4, 0xff), 12);
}

// The lamp fills the top square; the strip writes the lamp's name over the
// rest of the picture, so that stays empty.
void lamp(QPainter& p, const QSize& s, bool lit)
{
    p.setRenderHint(QPainter::Antialiasing);
    // d is the width less a 2-pixel margin on each side. The 32-wide lamp pictures get a 28-pixel
    // circle at (2,2), which covers only rows 2 to 30 of their 46.
    const double d = s.width() - 4;
    // The gradient centre sits up and left of the circle's middle (0.4 and 0.35 of d rather than
    // 0.5), so the first colour stop is drawn off-centre.
    QRadialGradient g(2 + d * 0.4, 2 + d * 0.35, d * 0.6);
    g.setColorAt(0, lit ? QColor(0xb8, 0xff, 0xc0) : QColor(0xa0, 0xa4, 0xaa));
    g.setColorAt(1, lit ? QColor(0x10, 0xa0, 0x30) : QColor(0x40, 0x44, 0x4a));
    p.setBrush(g);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 2));
    p.drawEllipse(QRectF(2, 2, d, d));
}

// A round dark badge the navigation symbols stand on.
void badge(QPainter& p, const QSize& s)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x10, 0x20, 0x30, 190));
    p.setPen(QPen(QColor(0xe0, 0xe8, 0xf0), 3));
    // A 3-pixel pen spreads 1.5 pixels each side of the path, so the inset of 2 keeps the border
    // within the image.
    p.drawRoundedRect(QRectF(2, 2, s.width() - 4, s.height() - 4), 12, 12);
}

// A triangle pointing at angle degrees (0 = right), centred in s.
void arrow(QPainter& p, const QSize& s, int angle, const QColor& color)
{
    // save and restore bracket the translate and rotate, so whatever the caller draws after arrow
    // uses the untransformed coordinates again.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(s.width() / 2.0, s.height() / 2.0);
    // Qt's y axis points down, so -90 turns the tip from right to up and 90 turns it down, as the
    // MoveUp and MoveDown entries rely on.
    p.rotate(angle);
    // For a 64-pixel badge r is 19.2: the tip sits 19.2 right of centre, the base 13.44 left of
    // it, and the base spans 38.4 pixels.
    const double r = qMin(s.width(), s.height()) * 0.3;
    QPainterPath path;
    path.moveTo(r, 0);
    path.lineTo(-r * 0.7, -r);
    path.lineTo(-r * 0.7, r);
    path.closeSubpath();
    p.fillPath(path, color);
    p.restore();
}

void moveButton(QPainter& p, const QSize& s, int angle)
{
    badge(p, s);
    arrow(p, s, angle, Qt::white);
}

void origin(QPainter& p, const QSize& s)
{
    badge(p, s);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(Qt::NoBrush);
    const QRectF frame(s.width() * 0.25, s.height() * 0.25, s.width() * 0.5, s.height() * 0.5);
    p.drawRect(frame);
    p.setBrush(Qt::white);
    p.drawEllipse(frame.center(), s.width() * 0.06, s.height() * 0.06);
}

void magnifier(QPainter& p, const QSize& s, bool plus)
{
    badge(p, s);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF c(s.width() * 0.43, s.height() * 0.43);
    const double r = s.width() * 0.22;
    p.drawEllipse(c, r, r);
    // The handle leaves the ring down-right at 45 degrees (0.72 of r on each axis is close to r
    // divided by √2) and ends at 80% of the size. At 64 pixels it runs from about (37.7,37.7) to
    // (51.2,51.2).
    p.drawLine(c + QPointF(r * 0.72, r * 0.72), QPointF(s.width() * 0.8, s.height() * 0.8));
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    // The horizontal bar alone is the minus sign; plus adds the vertical bar below.
    p.drawLine(c - QPointF(r * 0.55, 0), c + QPointF(r * 0.55, 0));
    if (plus)
        p.drawLine(c - QPointF(0, r * 0.55), c + QPointF(0, r * 0.55));
}

void spinArrow(QPainter& p, const QSize& s, int angle)
{
    arrow(p, s, angle, QColor(0x1f, 0x4f, 0x99));
}

void check(QPainter& p, const QSize& s)
{
    roundBox(p, s, QColor(0x1e, 0x84, 0x49), QColor(0xf0, 0xf0, 0xf0), 4);
    // The stroke scales with the box, so the 32-pixel check gets a 4-pixel tick.
    p.setPen(QPen(Qt::white, s.width() / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(s.width() * 0.22, s.height() * 0.52);
    tick.lineTo(s.width() * 0.42, s.height() * 0.72);
    tick.lineTo(s.width() * 0.78, s.height() * 0.28);
    p.drawPath(tick);
}

// The side bar's emblem: the product's generic name under a mould whose
// two halves close on a part.  No maker's mark.
void logo(QPainter& p, const QSize& s)
{
    roundBox(p, s, vertical(s.height(), QColor(0x1c, 0x3a, 0x5e), QColor(0x0c, 0x1a, 0x2c)), QColor(0x8f, 0xc3, 0xf0), 14);
    const double w = s.width(), h = s.height();
    const QColor steel(0xc8, 0xd4, 0xe0);
    p.fillRect(QRectF(w * 0.30, h * 0.14, w * 0.17, h * 0.40), steel);
    p.fillRect(QRectF(w * 0.53, h * 0.14, w * 0.17, h * 0.40), steel);
    p.setBrush(QColor(0x6f, 0xd6, 0x9a));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.5, h * 0.34), w * 0.045, h * 0.12);
    QFont f;
    f.setBold(true);
    // The font height follows the picture: 110 rows give 23 pixels, and the text is centred in the
    // band from 58% to 94% of the height.
    f.setPixelSize(int(h * 0.21));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, h * 0.58, w, h * 0.36), Qt::AlignCenter, QStringLiteral("Mould Monitor"));
}

const QList<Picture>& pictures()
{
    // Built on the first call and kept for later calls; files are written in this order. Entries
    // that need a flag or an angle wrap their painter in a lambda, so every entry has the same
    // Painter signature.
    static const QList<Picture> list = {
        {"background.png", {800, 400}, background},
        {"title.png", {800, 60}, title},
        {"line.png", {800, 4}, line},
        {"edit.png", {80, 48}, valueBox},
        {"slideru.png", {400, 24}, fill},
        {"sliderd.png", {400, 40}, track},
        {"slidert.png", {10, 48}, knob},
        {"buttonu.png", {220, 100}, [](QPainter& p, const QSize& s) { button(p, s, false); }},
        {"buttond.png", {220, 100}, [](QPainter& p, const QSize& s) { button(p, s, true); }},
        // gpPixmapOUT[0], "OUT1.png", is the lamp of level 0; [1], "OUT0.png", of level 1.
        {"OUT1.png", {32, 46}, [](QPainter& p, const QSize& s) { lamp(p, s, false); }},
        {"OUT0.png", {32, 46}, [](QPainter& p, const QSize& s) { lamp(p, s, true); }},
        {"Origin.png", {64, 64}, origin},
        {"MoveUp.png", {64, 64}, [](QPainter& p, const QSize& s) { moveButton(p, s, -90); }},
        {"MoveDown.png", {64, 64}, [](QPainter& p, const QSize& s) { moveButton(p, s, 90); }},
        {"MoveLeft.png", {64, 64}, [](QPainter& p, const QSize& s) { moveButton(p, s, 180); }},
        {"MoveRight.png", {64, 64}, [](QPainter& p, const QSize& s) { moveButton(p, s, 0); }},
        {"EnlargeScale.png", {64, 64}, [](QPainter& p, const QSize& s) { magnifier(p, s, true); }},
        {"ReductionScale.png", {64, 64}, [](QPainter& p, const QSize& s) { magnifier(p, s, false); }},
        {"left.png", {60, 60}, [](QPainter& p, const QSize& s) { spinArrow(p, s, 180); }},
        {"right.png", {60, 60}, [](QPainter& p, const QSize& s) { spinArrow(p, s, 0); }},
        {"check.png", {32, 32}, check},
        {"logo2.png", {230, 110}, logo},
    };
    return list;
}
}

namespace {

// Qt hands a fill of many spans and the conversion of a large picture to
// threads of its own pool and waits for them in a way the race checker
// cannot see, so that every picture drawn here would look like a race in
// the tests that draw them.  Drawn in bands of few rows, no fill has the
// spans to be split; converted row by row, no conversion is large enough.
constexpr int kBandRows = 8;

QImage Draw(const Picture& pic)
{
    QImage img(pic.size, QImage::Format_ARGB32_Premultiplied);
    // The image starts fully transparent, so pixels that no painter touches, such as the rows
    // below the lamp circle, stay see-through in the PNG.
    img.fill(Qt::transparent);
    // Each band gets a new painter clipped to kBandRows rows and repaints the whole picture, but
    // only that band's pixels change. A new QPainter starts in its default state, so hints, pens
    // and brushes set in one band do not carry over. A 60-row picture takes 8 passes, and the last
    // pass covers only rows 56 to 59.
    for (int top = 0; top < pic.size.height(); top += kBandRows) {
        QPainter p(&img);
        p.setClipRect(0, top, pic.size.width(), kBandRows);
        pic.paint(p, pic.size);
    }
    // The file keeps straight (not premultiplied) alpha.
    QImage straight(pic.size, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        // One row is copied and converted at a time, per the note above. The row has straight's
        // width and 4-byte format, so its bytesPerLine is exactly one scanline of straight.
        const QImage row = img.copy(0, y, img.width(), 1).convertToFormat(QImage::Format_ARGB32);
        std::memcpy(straight.scanLine(y), row.constScanLine(0), size_t(row.bytesPerLine()));
    }
    return straight;
}

}   // namespace

QStringList MakeInterfaceImages(const QString& dir)
{
    QStringList failed;
    // The result of mkpath is not checked. If the folder cannot be made, every save below fails
    // and its path goes into the returned list.
    QDir().mkpath(dir);
    const QDir out(dir);
    for (const Picture& pic : pictures()) {
        const QString path = out.filePath(QString::fromLatin1(pic.name));
        // Every picture is tried even after a failure. The caller gets back only the paths that
        // could not be written, an empty list when all succeeded.
        if (!Draw(pic).save(path, "PNG"))
            failed << path;
    }
    return failed;
}
