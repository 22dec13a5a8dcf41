/*
 * Shows the PNG help pages of the current language's folder one at a time, with Last, Next, Alarm
 * and Return buttons in a row along the top. The constructor lays out the buttons and calls
 * LoadPictures, which fills pictures and pictureCount; the slots move the shared global gHelpC and
 * repaint, and paintEvent draws that picture or a message. Because pictureCount changes on reload,
 * gHelpC is clamped before it is used.
 */
#include "helpwidget.h"

#include "colorbutton.h"
#include "kitlayout.h"
#include "messages.h"
#include "projectmessages.h"
#include "mojuwizard.h"
#include "pixmaps.h"

#include <QEvent>
#include <QDir>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

QString HelpWidget::Folder(int language)
{
    return language == LanSimplifiedChinese ? QStringLiteral("./help/") : QStringLiteral("./help-en/");
}

int HelpWidget::Clamped(int index, int count)
{
    // count 0 gives 0 without calling std::clamp, whose upper bound would then fall below the
    // lower one; with 5 pictures, 7 gives 4 and -1 gives 0.
    return count <= 0 ? 0 : std::clamp(index, 0, count - 1);
}

HelpWidget::HelpWidget(QWidget* parent) : QWidget(parent)
{
    setGeometry(0, 0, gShowW, gShowH);
    const bool large = gShowW > 1024;
    const int w = large ? 150 : 80;
    const int h = large ? 60 : 30;
    lastButton = new ColorButton(339, this);
    nextButton = new ColorButton(340, this);
    alarmButton = new ColorButton(146, this);
    returnButton = new ColorButton(58, this);
    int x = 10;
    // Buttons sit 5 pixels apart: large at x 10, 165, 320 and 475, ending at 625, inside the
    // 630-wide gray band that paintEvent draws; small ones end at 345, inside 355.
    for (ColorButton* b : {lastButton, nextButton, alarmButton, returnButton}) {
        b->setGeometry(x, 5, w, h);
        x += w + 5;
    }
    connect(lastButton, &QPushButton::clicked, this, &HelpWidget::SlotLast);
    connect(nextButton, &QPushButton::clicked, this, &HelpWidget::SlotNext);
    connect(alarmButton, &QPushButton::clicked, this, &HelpWidget::SlotAlarm);
    connect(returnButton, &QPushButton::clicked, this, &HelpWidget::SlotReturn);

    LoadPictures();
}

HelpWidget::~HelpWidget() = default;

void HelpWidget::LoadPictures()
{
    // Releases the previous folder's pictures, since at most pictureCount of them are refilled.
    for (QPixmap& picture : pictures)
        picture = QPixmap();
    pictureCount = 0;
    const QString folder = Folder(gLan);
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.png")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files) {
        // Files past the fiftieth in name order are ignored.
        if (pictureCount == kMaxPictures)
            break;
        // A file that does not load as a picture is not a page.
        if (pictures[pictureCount].load(folder + file.fileName()))
            ++pictureCount;
    }
}

void HelpWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        LoadPictures();
        // With no pictures gHelpC is left as it was rather than reset to 0.
        if (pictureCount > 0)
            clampChapter();
        update();
    }
    QWidget::changeEvent(event);
}

void HelpWidget::clampChapter()
{
    gHelpC = Clamped(gHelpC, pictureCount);
}

void HelpWidget::SlotNext()
{
    if (pictureCount == 0)
        return;
    clampChapter();
    // Wraps: with 5 pictures, Next from 4 gives 0.
    gHelpC = (gHelpC + 1) % pictureCount;
    update();
}

void HelpWidget::SlotLast()
{
    if (pictureCount == 0)
        return;
    clampChapter();
    gHelpC = gHelpC == 0 ? pictureCount - 1 : gHelpC - 1;
    update();
}

void HelpWidget::SlotAlarm()
{
    if (pictureCount == 0)
        return;
    // The last picture when fewer are loaded: with 4 pictures this gives 3.
    gHelpC = Clamped(kAlarmPicture, pictureCount);
    update();
}

void HelpWidget::SlotReturn()
{
    hide();
}

void HelpWidget::showEvent(QShowEvent* event)
{
    if (pictureCount > 0)
        clampChapter();
    QWidget::showEvent(event);
}

void HelpWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool large = gShowW > 1024;
    if (pictureCount > 0) {
        // A picture smaller than the screen leaves no camera view beside it.
        p.fillRect(rect(), QColor(0x20, 0x28, 0x30));
        // Clamped here too, because gHelpC may change between a clamp and a paint.
        p.drawPixmap(0, 0, pictures[Clamped(gHelpC, pictureCount)]);
    } else {
        DrawPixmap(p, rect(), gpPixmapBG);
        // Not a blank page: the operator is told where the pages are missing.
        const QString text = Msg(kMsgNoHelpPages).arg(Folder(gLan));
        const QRect box = NoPicturesRect(size());
        QFont font = MicroHei(large ? 30 : 20);
        // Shrinks one pixel at a time until the wrapped text fits the box's height, stopping at 8
        // pixels.
        while (font.pixelSize() > 8
               && QFontMetrics(font).boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, text).height() > box.height())
            font.setPixelSize(font.pixelSize() - 1);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
    }
    // Painted last, under the child buttons, as their band.
    p.fillRect(0, 0, large ? 630 : 355, large ? 70 : 40, Qt::gray);
}

QRect HelpWidget::NoPicturesRect(QSize page)
{
    const int top = page.width() > 1024 ? 80 : 50;
    return QRect(20, top, page.width() - 40, page.height() - top - 20);
}
