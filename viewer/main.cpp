// tavrinex-viewer [FOLDER | -path=FOLDER]: opens a backup folder read-only.

#include <QApplication>
#include <cstdio>

#include "viewer/arguments.h"
#include "viewer/viewer_window.h"

int main(int argc, char** argv) {
    // The help needs no display, so it is answered before Qt starts.
    if (tx::viewer::parse_arguments({argv + 1, argv + argc}).help) {
        std::fputs(tx::viewer::usage_text().toLocal8Bit().constData(), stdout);
        return 0;
    }
    // Qt takes its own options out of argv; the rest stays as the raw bytes of the path.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrinex-viewer"));
    tx::viewer::ViewerArguments parsed = tx::viewer::parse_arguments({argv + 1, argv + argc});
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
