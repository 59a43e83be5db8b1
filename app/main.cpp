// SPDX-License-Identifier: MIT
// tavrinex: the application. "/s" (or "/S") as the only argument runs one backup without a
// window and exits with its result, so a scheduler sees a failure as one. It works in a folder
// of its own (app/work_folder.h), entered before anything else; --help and --version create
// nothing and need no display.

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>

#include "app/app_log.h"
#include "app/backup_flow.h"
#include "app/instance_lock.h"
#include "app/main_window.h"
#include "app/offsite_step.h"
#include "app/progress_hook.h"
#include "app/report_windows.h"
#include "app/settings.h"
#include "app/work_folder.h"
#include "tavrinex_version.h"

namespace {

constexpr const char kUsage[] =
    "Użycie: tavrinex [/s | --help | --version]\n"
    "Kopia karty SD kasy lub drukarki fiskalnej na dysk komputera.\n"
    "\n"
    "  (bez argumentów)  okno programu\n"
    "  /s, /S            jedna kopia bez okna; status wyjścia to numer błędu (0 = sukces),\n"
    "                    opis błędu na standardowym wyjściu błędów i w tavrinex.log;\n"
    "                    90: kopia zrobiona, kopia poza sklepem (restic) nie\n"
    "  --help            ten opis\n"
    "  --version         wersja programu\n"
    "\n"
    "Folder roboczy (tavrinex.ini, tavrinex.log, pliki dla sterownika): $TAVRINEX_HOME,\n"
    "inaczej $XDG_DATA_HOME/tavrinex, inaczej ~/.local/share/tavrinex.\n"
    "Port COMn: urządzenie wybrane w oknie, inaczej $TAVRINEX_COMn, inaczej /dev/ttyS<n-1>.\n";

// What the command line asks before anything else happens: the help, the version, or an option
// that is not understood (a mistyped "--help" in a crontab must not open a window nobody sees).
// -1: none of them; anything else that is not "/s" opens the window, as it always did.
int answer_option(int argc, char** argv) {
    if (argc != 2 || std::strncmp(argv[1], "--", 2) != 0) return -1;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("tavrinex (Tavrinex) %s\n%s", TAVRINEX_VERSION, TAVRINEX_VERSION_NOTICE);
        return 0;
    }
    std::fprintf(stderr, "tavrinex: nieznana opcja %s\n%s", argv[1], kUsage);
    return 2;
}

bool silent_argument(int argc, char** argv) {
    return argc == 2 && (std::strcmp(argv[1], "/s") == 0 || std::strcmp(argv[1], "/S") == 0);
}

// Cron mails every line a job prints: Qt's notes on the runtime folder (XDG_RUNTIME_DIR is never
// set for cron, nor right after su) are no news to anybody.
QtMessageHandler qt_default_handler = nullptr;
void quiet_runtime_dir(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
        (text.startsWith(QLatin1String("QStandardPaths:")) &&
         text.contains(QLatin1String("runtime directory"))))
        return;
    qt_default_handler(type, context, text);
}

void print_error(const QString& text) {
    std::fprintf(stderr, "tavrinex: %s\n", text.toUtf8().constData());
}

// "tavrinex /s": no window and no message box whatever DISPLAY says (nobody is there to click
// one; a stale display would abort the run), so no GUI at all. The result text goes to the log
// always and to standard error on failure; the exit status is the result.
int run_silent(int argc, char** argv, const QString& folder, const QString& folder_error) {
    QCoreApplication app(argc, argv);
    if (!folder_error.isEmpty()) {
        print_error(folder_error);
        return tx::app::kNotStarted;
    }
    tx::app::InstanceLock lock(folder);
    if (!lock.acquire()) {
        print_error(lock.refusal());
        tx::app::append_log(QStringLiteral("TAVRINEX:") + lock.refusal());
        return tx::app::kNotStarted;
    }
    tx::app::ConnectionForm form;
    if (tx::app::load_settings(form, tx::app::settings_path()))
        print_error(tx::app::modem_speed_warning());
    tx::app::ConnectionRecord record;
    tx::app::BackupFlow::Steps steps;
    steps.after_success = tx::app::offsite_step({});
    const tx::app::BackupOutcome outcome =
        tx::app::BackupFlow(tx::app::run_on_worker, steps).run(form, record);
    const int status = tx::app::silent_exit_status(outcome);
    if (status != 0) print_error(outcome.message.text);
    return status;
}

int run_window(int argc, char** argv, const QString& folder, const QString& folder_error) {
    QApplication app(argc, argv);
    // The desktop's launcher and task bar match the window with its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavrinex"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tavrinex")));
    tx::app::install_polish_qt_texts();
    const QString warning = QString::fromLatin1(tx::app::kCaptionWarning);
    if (!folder_error.isEmpty()) {
        tx::app::show_message_box(nullptr, warning, folder_error);
        return tx::app::kNotStarted;
    }
    tx::app::InstanceLock lock(folder);
    if (!lock.acquire()) {
        tx::app::show_message_box(nullptr, warning, lock.refusal());
        return tx::app::kNotStarted;
    }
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

}  // namespace

int main(int argc, char** argv) {
    if (const int answered = answer_option(argc, argv); answered >= 0) return answered;
    qt_default_handler = qInstallMessageHandler(quiet_runtime_dir);
    const QString folder = tx::app::work_folder_path();
    const QString folder_error = tx::app::enter_work_folder(folder);
    if (silent_argument(argc, argv)) return run_silent(argc, argv, folder, folder_error);
    return run_window(argc, argv, folder, folder_error);
}
