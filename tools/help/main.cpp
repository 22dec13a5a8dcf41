// mm_make_help DIR [--size WxH]: draws the help pages into DIR/help and
// DIR/help-en (see helppages.h).  The build runs it into demo/, from where
// mm_make_demo and the install take the pages.
#include "helppages.h"
#include "imagemaker.h"
#include "kitfonts.h"
#include "messages.h"
#include "pixmaps.h"
#include "toolsetup.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    InitToolLogging(argv[0]);
    // It only draws into files: no display needed, none used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString dir;
    QSize size(1024, 600);   // on the screen whole at either layout
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--size") && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            size = wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
        } else if (!args[i].startsWith(QLatin1String("--")) && dir.isEmpty()) {
            dir = args[i];
        } else {
            dir.clear();
            break;
        }
    }
    if (dir.isEmpty() || size.width() < 320 || size.height() < 240) {
        std::fputs("usage: mm_make_help DIR [--size WxH]\n", stderr);
        return 2;
    }
    FillMessageTable();
    RegisterKitFonts();
    // The buttons' skins, drawn as the build draws them for the program,
    // in an "images" folder of the working directory as the program has
    // them (the check box's tick is read from there by its style).
    QTemporaryDir skins;
    const QString images = skins.path() + QStringLiteral("/images");
    MakeInterfaceImages(images);
    LoadPixmaps(images + QLatin1Char('/'));
    dir = QDir(dir).absolutePath();
    QDir::setCurrent(skins.path());
    QString error;
    if (!helppages::WriteHelpFolders(dir, size, &error)) {
        std::fprintf(stderr, "mm_make_help: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
