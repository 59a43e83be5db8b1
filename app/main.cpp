// SPDX-License-Identifier: MIT
// tavrinex: the application. "/s" (or "/S") as the only argument runs one backup without a
// window and exits with its result, so a scheduler sees a failure as one. It works in a folder
// of its own (app/work_folder.h), entered before anything else; --help and --version create
// nothing and need no display.

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/backup_flow.h"
#include "app/failure_notice.h"
#include "app/instance_lock.h"
#include "app/main_window.h"
#include "app/nightly_run.h"
#include "app/progress_hook.h"
#include "app/report_windows.h"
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
    "                    78: w folderze roboczym nie zapisano jeszcze ustawień\n"
    "                    90: kopia zrobiona, kopia poza sklepem (restic) nie udała się\n"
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

int run_window(int argc, char** argv, const QString& folder_error) {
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
    // The unit hands the run its shared lock as an open descriptor: a program started from here
    // (the notice's waiter, the viewer) must not inherit it and hold up the other tills.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // The waiter that a failed "/s" leaves behind for the click on its desktop notice.
    if (argc == 3 && std::strcmp(argv[1], tx::app::kNoticeWaitOption) == 0)
        return tx::app::wait_for_notice_click(argc, argv, std::strtoul(argv[2], nullptr, 10));
    if (const int answered = answer_option(argc, argv); answered >= 0) return answered;
    qt_default_handler = qInstallMessageHandler(quiet_runtime_dir);
    const QString folder = tx::app::work_folder_path();
    // "tavrinex /s": no window and no message box whatever DISPLAY says (nobody is there to
    // click one; a stale display would abort the run), so no GUI at all.
    if (silent_argument(argc, argv)) return tx::app::run_nightly(argc, argv, folder);
    return run_window(argc, argv, tx::app::enter_work_folder(folder));
}
