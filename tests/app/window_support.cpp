// SPDX-License-Identifier: MIT
#include "app/window_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTest>
#include <cstdlib>

#include "app/cp1250.h"
#include "sim/faults.h"
#include "sim/make_card.h"
#include "sim/profile.h"

namespace tx::app::test {

// Builds the card, loads the profile, applies the card state and the edit, and then starts the
// server. Every failure ends the run through qFatal, because no test can go on without a device.
SimulatedDevice::SimulatedDevice(const char* profile_name, Line line, const char* card_state,
                                 const std::function<void(sim::Profile&)>& edit,
                                 uint32_t line_speed) {
    std::string error;
    // The card file lives in this object's own temporary folder, so it is removed together with
    // the object.
    const std::string card = dir_.filePath(QStringLiteral("card")).toStdString();
    if (!sim::make_card({card, 12, 3000, 7}, error)) qFatal("card: %s", error.c_str());
    auto profile = sim::load_profile(
        std::string(TAVRINEX_SOURCE_DIR "/sim/profiles/") + profile_name + ".ini", error);
    if (!profile) qFatal("profile: %s", error.c_str());
    // Only the texts "missing" and "uninitialised" change the profile; any other text, like
    // nullptr, keeps the state the profile file gives.
    if (card_state) {
        const std::string state = card_state;
        if (state == "missing") profile->card_state = sim::CardState::missing;
        if (state == "uninitialised") profile->card_state = sim::CardState::uninitialised;
    }
    // Applied after card_state, so the edit sees that state and can override it.
    if (edit) edit(*profile);
    device_ = std::make_unique<sim::Device>(*profile, card);
    sim::ServeOptions options;
    options.line_speed = line_speed;
    // line_speed reaches only the pty server through options. The TCP server is given port 0, and
    // the port it actually serves is read back through port().
    simulator_ = line == Line::tcp ? sim::Simulator::start_tcp(*device_, 0, {}, error)
                                   : sim::Simulator::start_pty(*device_, options, error);
    if (!simulator_) qFatal("simulator: %s", error.c_str());
}

// Stops the server before the members are destroyed. simulator_ is declared after device_, so it
// also goes first, and the device still exists while the server shuts down. This also runs when
// stop() was already called.
SimulatedDevice::~SimulatedDevice() {
    simulator_->stop();
}

// A fault text that does not parse ends the run. A parsed fault is added to the device's fault
// list, so call this before the window starts talking to the device.
void SimulatedDevice::add_fault(const char* text) {
    std::string error;
    auto fault = sim::parse_fault(text, error);
    if (!fault) qFatal("fault: %s", error.c_str());
    device_->faults().add(*fault);
}

// Requires an InTempFolder so that tavrinex.ini, written by its relative name, lands in the
// temporary current folder. The file must exist before FormCreate, which creates the window as the
// program does.
WindowUnderTest::WindowUnderTest(const InTempFolder&, const QByteArray& ini_lines) {
    write_all(QStringLiteral("tavrinex.ini"), "[PARAMETERS]\n" + ini_lines);
    window_ = std::make_unique<TfParametryPolaczenia>();
    // The sink is installed before FormCreate, so even boxes raised while the window is being
    // created are recorded instead of shown.
    window_->set_message_sink([this](QWidget*, const QString& caption, const QString& text) {
        messages_.append({caption, text});
    });
    window_->FormCreate();
}

// Reads by relative name, so this is the log in the current folder that the InTempFolder set up.
QString WindowUnderTest::log() const {
    return from_cp1250(read_all(QStringLiteral("tavrinex.log")));
}

// Returns the texts of the backup list widget in display order; the widget is found by its object
// name.
QStringList WindowUnderTest::list() const {
    QStringList entries;
    const auto* list = window_->findChild<QListWidget*>(QStringLiteral("lbKopieBezpieczenstwa"));
    for (int i = 0; i < list->count(); ++i)
        entries.append(list->item(i)->text());
    return entries;
}

// The script writes to record.tmp and then renames it to record, so ran() never sees a
// half-written file. Its first line is pwd, which shows the folder the viewer was started in.
RecordingViewer::RecordingViewer() {
    QDir(dir_.path()).mkpath(QStringLiteral("viewer dir"));
    write_all(path(),
              "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > record.tmp\n"
              "mv record.tmp record\n");
    // The script is given owner-only read, write and execute, which is what lets the window run
    // it.
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool RecordingViewer::ran() const {
    return QFileInfo::exists(dir_.filePath(QStringLiteral("viewer dir/record")));
}

QStringList RecordingViewer::record() const {
    // Waits for the file while processing events, up to 20000 ms. If the script never ran, an
    // empty list comes back.
    if (!QTest::qWaitFor([this] { return ran(); }, 20000)) return {};
    const QByteArray text = read_all(dir_.filePath(QStringLiteral("viewer dir/record")));
    // SkipEmptyParts drops the empty piece after the final newline and any blank argument.
    return QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
}

// The variable is set process-wide, and the destructor removes it. A CommandLog therefore covers
// every command run while it exists.
CommandLog::CommandLog() {
    setenv("TAVRINEX_MIRLO_DIR", QFile::encodeName(dir_.path()).constData(), 1);
}

CommandLog::~CommandLog() {
    unsetenv("TAVRINEX_MIRLO_DIR");
}

// Counts every line that contains both "START" and the command text. For example, a line holding
// "START" and "X000034X" counts once, and a line with only the command does not count.
int CommandLog::starts(const char* command) const {
    const QByteArray trans = read_all(dir_.filePath(QStringLiteral("TRANS.TXT")));
    int count = 0;
    for (const QByteArray& line : trans.split('\n')) {
        if (line.contains("START") && line.contains(command)) ++count;
    }
    return count;
}

}  // namespace tx::app::test
