// tavrinex: the application. "/s" (or "/S") as the only argument runs one backup without a
// window and exits with its result, so a scheduler sees a failure as one. It works in a folder
// of its own (app/work_folder.h), entered before anything else; --help and --version create
// nothing and need no display.

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/backup_flow.h"
#include "app/instance_lock.h"
#include "app/main_window.h"
#include "app/progress_hook.h"
#include "app/report_windows.h"
#include "app/settings.h"
#include "app/work_folder.h"

namespace {

constexpr const char* kVersion = "1.40";

int print_help() {
    std::printf(
        "Użycie: tavrinex [/s | --help | --version]\n"
        "Kopia karty SD kasy lub drukarki fiskalnej na dysk komputera.\n"
        "\n"
        "  (bez argumentów)  okno programu\n"
        "  /s, /S            jedna kopia bez okna; status wyjścia to numer błędu (0 = sukces),\n"
        "                    opis błędu na standardowym wyjściu błędów i w tavrinex.log\n"
        "  --help            ten opis\n"
        "  --version         wersja programu\n"
        "\n"
        "Folder roboczy (tavrinex.ini, tavrinex.log, pliki dla sterownika): $TAVRINEX_HOME,\n"
        "inaczej $XDG_DATA_HOME/tavrinex, inaczej ~/.local/share/tavrinex.\n"
        "Port COMn: urządzenie wybrane w oknie, inaczej $TAVRINEX_COMn, inaczej /dev/ttyS<n-1>.\n");
    return 0;
}

int print_version() {
    std::printf("tavrinex %s\n", kVersion);
    return 0;
}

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
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return print_help();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return print_version();
    const bool silent = silent_argument(argc, argv);
    const QString folder = tx::app::work_folder_path();
    const QString folder_error = tx::app::enter_work_folder(folder);
    if (silent && !has_display() && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (!folder_error.isEmpty()) {
        if (silent || offscreen())
            print_message(nullptr, QString::fromLatin1(tx::app::kCaptionWarning), folder_error);
        else
            tx::app::show_message_box(nullptr, QString::fromLatin1(tx::app::kCaptionWarning),
                                      folder_error);
        return tx::app::kNotStarted;
    }
    tx::app::InstanceLock lock(folder);
    if (!lock.acquire()) {
        if (silent || offscreen())
            print_message(nullptr, QString::fromLatin1(tx::app::kCaptionWarning), lock.refusal());
        else
            tx::app::show_message_box(nullptr, QString::fromLatin1(tx::app::kCaptionWarning),
                                      lock.refusal());
        return tx::app::kNotStarted;
    }
    if (silent) {
        tx::app::ConnectionForm form;
        if (tx::app::load_settings(form, tx::app::settings_path()))
            print_message(nullptr, QString::fromLatin1(tx::app::kCaptionWarning),
                          tx::app::modem_speed_warning());
        tx::app::ConnectionRecord record;
        const tx::app::BackupOutcome outcome =
            tx::app::BackupFlow(tx::app::run_on_worker).run(form, record);
        if (outcome.result != 0)
            print_message(nullptr, outcome.message.caption, outcome.message.text);
        return outcome.result;
    }
    tx::app::install_polish_qt_texts();
    tx::app::TfParametryPolaczenia window;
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
