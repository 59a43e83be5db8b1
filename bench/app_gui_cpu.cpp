// SPDX-License-Identifier: MIT
// The GUI thread's share of one core while the application runs a backup from the simulator
// paced at 9600 baud: the worker does the Driver's work, and the GUI thread only paints and
// moves the progress bar on the COUNTER reports, waiting in its event loop in between.
//
//   app_gui_cpu [FILES [BYTES_PER_FILE]]   (default 24 files of 1200 bytes: about a minute)
//
// Prints the backup's wall time, the GUI thread's CPU time and their ratio, and the progress
// steps seen. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <time.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "app/progress_hook.h"
#include "sim/device.h"
#include "sim/make_card.h"
#include "sim/profile.h"
#include "sim/servers.h"

namespace {

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t files = argc > 1 ? uint32_t(std::atoi(argv[1])) : 24;
    const uint64_t size = argc > 2 ? uint64_t(std::atoll(argv[2])) : 1200;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    QTemporaryDir dir;
    std::string error;
    const std::string card = dir.filePath(QStringLiteral("card")).toStdString();
    auto profile = tx::sim::load_profile(TAVRINEX_SOURCE_DIR "/sim/profiles/stx-150.ini", error);
    if (!profile || !tx::sim::make_card({card, files, size, 7}, error)) {
        std::fprintf(stderr, "set-up failed: %s\n", error.c_str());
        return 1;
    }
    tx::sim::Device device(*profile, card);
    tx::sim::ServeOptions paced;
    paced.baud = 9600;
    auto simulator = tx::sim::Simulator::start_tcp(device, 0, paced, error);
    if (!simulator) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }

    QDir::setCurrent(dir.path());
    QFile ini(QStringLiteral("tavrinex.ini"));
    if (!ini.open(QIODevice::WriteOnly)) return 1;
    ini.write("[PARAMETERS]\nV30=1\nCONTYPE=2\nIP=127.0.0.1\nPORTTCP=" +
              QByteArray::number(simulator->port()) + "\nDATA=" + dir.path().toUtf8() +
              "/kopie\nRUN_LUSTRANA=0\n");
    ini.close();

    tx::app::TfParametryPolaczenia window;
    QString message;
    window.set_message_sink(
        [&message](QWidget*, const QString&, const QString& text) { message = text; });
    tx::app::MessageBridge bridge;
    tx::app::ProgressMessageHook hook(window.progress_bar());
    app.installEventFilter(&hook);
    int steps = 0;
    QObject::connect(window.progress_bar(), &QProgressBar::valueChanged,
                     [&steps](int) { ++steps; });
    window.FormCreate();
    window.show();
    QCoreApplication::processEvents();

    const auto started = std::chrono::steady_clock::now();
    const double cpu_before = thread_cpu_seconds();
    window.bBackupClick();
    const double cpu = thread_cpu_seconds() - cpu_before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    simulator->stop();

    std::printf("backup result %d: %s\n", window.backup_result(), message.toUtf8().constData());
    std::printf("card: %u files of %llu bytes, %llu requests served\n", files,
                static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(device.stats().requests.load()));
    std::printf("wall %.1f s, GUI thread CPU %.3f s = %.2f%% of one core, %d progress steps\n",
                wall, cpu, 100.0 * cpu / wall, steps);
    return window.backup_result() == 0 ? 0 : 1;
}
