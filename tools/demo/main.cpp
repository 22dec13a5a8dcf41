// mm_make_demo: lays out a program directory for the demo (see demolayout.h).
#include "demolayout.h"
#include "toolsetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

// Goes to stdout with exit 0 on --help, and to stderr with exit 2 when DIR is missing or an
// argument is unknown.
const char kUsage[] =
    "usage: mm_make_demo DIR [--cameras N] [--lang 0|1|2]\n"
    "       mm_make_demo DIR --show\n"
    "Lays out a program directory for the monitor: PARAM.db (with the relay link\n"
    "on), the areas of each camera, SN.db, the templates, realytime.txt,\n"
    "time.txt, camsim.json with its command FIFO camsim.cmd, the scenes under\n"
    "scenes/ that mm_boardsim --machine swaps, and the cycle-time export\n"
    "program as cnt_net/xls.\n"
    "  --cameras N   simulated cameras, 1 to 8 (default 2)\n"
    "  --lang L      0 Simplified Chinese, 1 English, 2 Traditional Chinese\n"
    "                (default: the parameters' default)\n"
    "  --show        prints \"cameras N lang L\" of the layout in DIR as the\n"
    "                monitor reads it (the settings may have changed the language)\n";

// Accepts only a whole decimal number within lo to hi, both ends included. For example, "--lang 3"
// fails the 0 to 2 range and "abc" fails to parse. *out is written only on success, so a failure
// leaves the option's default in place for the caller's error path.
bool toInt(const QString& s, int lo, int hi, int* out)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// The help folders the build drew, replaced whole.
bool PlaceHelpPages(const QString& dir)
{
    // Each folder in DIR is removed and made again, so no page from an earlier layout survives.
    // Only *.png files are copied, in name order. An empty source folder counts as failure.
    for (const QString& name : {QStringLiteral("help"), QStringLiteral("help-en")}) {
        const QDir from(QStringLiteral(MM_HELP_PAGES "/") + name);
        const QString to = QDir(dir).filePath(name);
        QDir(to).removeRecursively();
        QDir().mkpath(to);
        const QStringList pages = from.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        if (pages.isEmpty()) {
            std::fprintf(stderr, "mm_make_demo: no help pages in %s\n", qPrintable(from.path()));
            return false;
        }
        for (const QString& page : pages)
            if (!QFile::copy(from.filePath(page), QDir(to).filePath(page))) {
                std::fprintf(stderr, "mm_make_demo: cannot place %s\n", qPrintable(QDir(to).filePath(page)));
                return false;
            }
    }
    return true;
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitToolLogging(argv[0]);
    demo::Options o;
    bool show = false;
    // Exit codes: 2 for usage errors, 1 when the layout cannot be read or written, 0 on success.
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == QLatin1String("--cameras")) {
            // The ++i consumes the value word, so a bad or missing value stops with exit 2 instead
            // of being read as DIR.
            if (i + 1 >= args.size() || !toInt(args[++i], 1, demo::kMaxCameras, &o.cameras)) {
                std::fprintf(stderr, "mm_make_demo: --cameras takes 1 to %d\n", demo::kMaxCameras);
                return 2;
            }
        } else if (a == QLatin1String("--lang")) {
            if (i + 1 >= args.size() || !toInt(args[++i], 0, 2, &o.language)) {
                std::fputs("mm_make_demo: --lang takes 0, 1 or 2\n", stderr);
                return 2;
            }
        } else if (a == QLatin1String("--show")) {
            show = true;
        } else if (!a.startsWith(QLatin1Char('-')) && o.dir.isEmpty()) {
            o.dir = a;
        } else {
            std::fprintf(stderr, "mm_make_demo: unknown argument %s\n%s", qPrintable(a), kUsage);
            return 2;
        }
    }
    if (o.dir.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QString error;
    if (show) {
        // The stores write their side files (sysadd.txt when PARAM.db is
        // damaged) into the working directory, which is the program
        // directory's in the monitor: never the caller's.
        if (!QDir::setCurrent(o.dir)) {
            std::fprintf(stderr, "mm_make_demo: no layout in %s\n", qPrintable(o.dir));
            return 1;
        }
        // found receives the layout as readLayout reads it back, so the printed language can
        // differ from any --lang given when the layout was made.
        demo::Options found;
        if (!demo::readLayout(o.dir, &found, &error)) {
            std::fprintf(stderr, "mm_make_demo: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("cameras %d lang %d\n", found.cameras, found.language);
        return 0;
    }
    // The layout is made first. The export program and the help pages are then placed into the
    // directory it created.
    if (!demo::makeLayout(o, &error)) {
        std::fprintf(stderr, "mm_make_demo: %s\n", qPrintable(error));
        return 1;
    }
    // Ours, built beside this tool; replaced so a rebuilt program is used.
    const QString xls = QDir(o.dir).filePath(QStringLiteral("cnt_net/xls"));
    // Makes DIR/cnt_net, because the copy below does not create missing folders.
    QDir().mkpath(QFileInfo(xls).absolutePath());
    // QFile::copy does not overwrite an existing file, so the old program must be removed for the
    // rebuilt one to land.
    QFile::remove(xls);
    if (!QFile::copy(QStringLiteral(MM_XLS_PROGRAM), xls)) {
        std::fprintf(stderr, "mm_make_demo: cannot place %s\n", qPrintable(xls));
        return 1;
    }
    if (!PlaceHelpPages(o.dir))
        return 1;
    std::printf("mm_make_demo: %s laid out with %d camera(s)\n", qPrintable(o.dir), o.cameras);
    return 0;
}
