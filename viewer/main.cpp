// SPDX-License-Identifier: MIT
// tavrinex-viewer [FOLDER | -path=FOLDER]: opens a backup folder read-only.

#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "common/polish_qt.h"
#include "tavrinex_version.h"
#include "viewer/arguments.h"
#include "viewer/viewer_window.h"

int main(int argc, char** argv) {
    // The help, the version and an option not understood need no display: they are answered
    // before Qt starts. The arguments stay the raw bytes of the path.
    const tx::viewer::ViewerArguments parsed = tx::viewer::parse_arguments({argv + 1, argv + argc});
    if (parsed.help) {
        std::fputs(tx::viewer::usage_text().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parsed.version) {
        std::printf("tavrinex-viewer (Tavrinex) %s\n%s", TAVRINEX_VERSION, TAVRINEX_VERSION_NOTICE);
        return 0;
    }
    if (parsed.unknown_option) {
        std::fprintf(stderr, "%s\n%s", parsed.error.toLocal8Bit().constData(),
                     tx::viewer::usage_text().toLocal8Bit().constData());
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrinex-viewer"));
    // The desktop's launcher and task bar match the window with its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavrinex-viewer"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tavrinex")));
    tx::common::install_polish_qt_texts();
    tx::viewer::ViewerWindow window;
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "%s\n%s", parsed.error.toLocal8Bit().constData(),
                     tx::viewer::usage_text().toLocal8Bit().constData());
        window.show_notice(parsed.error);
    } else if (!parsed.folder.empty()) {
        window.open_folder(parsed.folder);
    }
    window.show();
    return app.exec();
}
