// tavrinex: the application. "/s" (or "/S") as the only argument runs one backup without a
// window and exits with its result, so a scheduler sees a failure as one.

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/instance_lock.h"
#include "app/main_window.h"
#include "app/progress_hook.h"
#include "app/report_windows.h"

namespace {

bool silent_argument(int argc, char** argv) {
    return argc == 2 && (std::strcmp(argv[1], "/s") == 0 || std::strcmp(argv[1], "/S") == 0);
}

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// From cron or a timer there is no display to show a box on: the message goes to standard
// error instead.
void print_message(QWidget*, const QString& caption, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
}

bool offscreen() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace

int main(int argc, char** argv) {
    const bool silent = silent_argument(argc, argv);
    if (silent && !has_display() && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    tx::app::InstanceLock lock(QDir::currentPath());
    if (!lock.acquire()) {
        if (silent || offscreen())
            print_message(nullptr, QString::fromLatin1(tx::app::kCaptionWarning), lock.refusal());
        else
            tx::app::show_message_box(nullptr, QString::fromLatin1(tx::app::kCaptionWarning),
                                      lock.refusal());
        return tx::app::kNotStarted;
    }
    if (!silent) tx::app::install_polish_qt_texts();
    tx::app::TfParametryPolaczenia window(silent);
    if (silent) {
        if (offscreen()) window.set_message_sink(print_message);
        window.FormCreate();
        return window.backup_result();
    }
    tx::app::MessageBridge bridge;
    tx::app::ProgressMessageHook hook(window.progress_bar());
    app.installEventFilter(&hook);
    window.FormCreate();
    // The program ends where its windows end it: the main window, the range dialog or the
    // report viewer, whichever of them is shown.
    tx::app::ReportWindows reports(window);
    app.setQuitOnLastWindowClosed(false);
    window.show();
    return app.exec();
}
