/*
 * The export range dialog: two date-time editors with OK and Cancel. OK turns the chosen range
 * into one SELECT per calendar day and writes the lines to sql.txt through QSaveFile, leaving
 * lines and written for the caller to check. When the modal hook is set, exec answers without
 * showing the window, through the same acceptedDialog or reject.
 */
#include "exportdialog.h"

#include "colorbutton.h"
#include "editdatetime.h"
#include "globals.h"
#include "kitbox.h"
#include "kitfonts.h"
#include "modalhook.h"
#include "pixmaps.h"
#include "savefilecommit.h"

#include <QPainter>
#include <QSaveFile>
#include <glog/logging.h>

const char* const ExportDialog::kSqlFile = "sql.txt";

namespace {
QString instant(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

QString sqlLine(const QDateTime& first, const QDateTime& last)
{
    return QStringLiteral("SELECT roundstart,roundtime FROM detect_cycle WHERE roundstart BETWEEN datetime(\"%1\") AND datetime(\"%2\")")
        .arg(instant(first), instant(last));
}
}   // namespace

// A reversed range is swapped first. Each day before the last is cut at 23:59:59.999. For example,
// start day D 22:00 and end day D+2 08:00 give three lines: D 22:00 to 23:59:59.999, D+1 00:00 to
// 23:59:59.999, and D+2 00:00 to 08:00. A range within one day gives one line.
QStringList buildSqlLines(QDateTime start, QDateTime end)
{
    if (end < start)
        std::swap(start, end);
    QStringList lines;
    while (start.date() != end.date()) {
        lines << sqlLine(start, QDateTime(start.date(), QTime(23, 59, 59, 999)));
        start = QDateTime(start.date().addDays(1), QTime(0, 0));
    }
    lines << sqlLine(start, end);
    return lines;
}

ExportDialog::ExportDialog(QWidget* parent)
    : QDialog(parent), fit_(PageFit::forScreen(gShowW, gShowH, 1000, 500))
{
    // A window of its own (placed on the screen), not a child clipped to
    // the page it opens over.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    setGeometry(fit_.centred(1000, 500, gShowW, gShowH));
    setFixedSize(size());
    // The captions keep the editors' look, not the list labels' of the page
    // the dialog opens over (whose style sheet a child would inherit).
    setStyleSheet(QStringLiteral("QLabel{background-color: transparent; border: none;}"));

    startEdit = new EditDateTime(QStringLiteral("开始日期"), this);
    endEdit = new EditDateTime(QStringLiteral("结束日期"), this);
    for (EditDateTime* e : {startEdit, endEdit}) {
        e->ShowDateTime();
        e->adjustSize();
    }
    // Placed here rather than while painting: moving children from
    // paintEvent would schedule another paint.
    startEdit->move(std::max(0, (width() - startEdit->width()) / 2 - fit_.px(50)), fit_.px(150));
    endEdit->move(std::max(0, (width() - endEdit->width()) / 2 - fit_.px(50)), fit_.px(250));

    okButton = new ColorButton(QStringLiteral("确定"), this, ColorButtonSizeNormal);
    cancelButton = new ColorButton(QStringLiteral("取消"), this, ColorButtonSizeNormal);
    const QSize buttonSize = fit_.size(150, 60);
    okButton->setGeometry(QRect(QPoint(width() / 2 - fit_.px(180), fit_.px(420)), buttonSize));
    cancelButton->setGeometry(QRect(QPoint(width() / 2 + fit_.px(30), fit_.px(420)), buttonSize));
    connect(okButton, &QPushButton::clicked, this, &ExportDialog::acceptedDialog);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

int ExportDialog::exec()
{
    // Under the hook the answer comes from modal::answer. result() then returns what accept or
    // reject has set.
    if (modal::hooked()) {
        const int answer =
            AnswerShown(this, {QStringLiteral("ExportDialog"), -1, QStringLiteral("导出选项")}, &modal::answer);
        if (answer == QDialog::Accepted)
            acceptedDialog();
        else
            reject();
        return result();
    }
    return QDialog::exec();
}

void ExportDialog::acceptedDialog()
{
    // lines is filled even when sql.txt cannot be written, so the caller must check written.
    lines = buildSqlLines(startEdit->m_getDateTime(), endEdit->m_getDateTime());
    QSaveFile file(QString::fromLatin1(kSqlFile));
    written = false;
    // QSaveFile writes to a temporary file, so sql.txt is replaced only when CommitSaveFile
    // succeeds; otherwise the previous file stays.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const QString& line : lines)
            file.write(line.toUtf8() + '\n');
        written = CommitSaveFile(file);
    }
    if (!written)
        LOG(ERROR) << "sql.txt could not be written: " << file.errorString().toStdString();
    // The dialog is accepted even when writing fails; the caller tells the two apart by written.
    accept();
}

void ExportDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int title = fit_.px(60);
    DrawPixmap(p, QRect(0, title, width(), height() - title), gpPixmapBG);
    DrawPixmap(p, QRect(0, 0, width(), title), gpPixmapTitle);
    p.setPen(QColor(0, 255, 255));
    QFont font(QString::fromLatin1(kMicroHeiFamily));
    font.setPixelSize(fit_.fontPx(32));
    p.setFont(font);
    p.drawText(QRect(0, 0, width(), title), Qt::AlignCenter, QStringLiteral("导出选项"));
}
