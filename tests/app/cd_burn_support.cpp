// SPDX-License-Identifier: MIT
#include "app/cd_burn_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdlib>

#include "app/app_test_support.h"

namespace tx::app::test {

namespace {

// The staging folder comes after "-map"; the gate is a FIFO the test writes a line into.
const char* const kScript = R"(#!/bin/sh
PATH=/usr/bin:/bin
here=$(dirname "$0")
echo "$*" >> "$here/calls"
play=$(cat "$here/play")
case "$*" in
*-devices*)
    case $play in
    no-drive) echo "xorriso : SORRY : No drives found"; exit 0 ;;
    list-fails) exit 32 ;;
    read-only) echo "0  -dev '/dev/sr0' r-r--- :  'VENDOR  ' 'DVD-ROM'"; exit 0 ;;
    *) echo "0  -dev '/dev/sr0' rwrw-- :  'VENDOR  ' 'DVD-RW'"
       echo "1  -dev '/dev/sr1' rwrw-- :  'VENDOR  ' 'DVD-RW'"; exit 0 ;;
    esac ;;
*-commit*)
    [ "$play" = burn-fails ] && exit 32
    [ "$play" = gated ] && read line < "$here/gate"
    while [ $# -gt 0 ]; do
        [ "$1" = -map ] && { mkdir -p "$here/../disc"; cp "$2"/* "$here/../disc/"; }
        shift
    done
    exit 0 ;;
esac
exit 1
)";

}  // namespace

StandInXorriso::StandInXorriso(const QByteArray& play) : saved_path_(qgetenv("PATH")) {
    const QString bin = dir_.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString program = bin + QStringLiteral("/xorriso");
    if (play == "broken")
        write_all(program, "#!/no/such/shell\n");
    else if (play != "absent")
        write_all(program, kScript);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write_all(bin + QStringLiteral("/play"), play);
    const QByteArray gate = QFile::encodeName(bin + QStringLiteral("/gate"));
    mkfifo(gate.constData(), 0600);
    // Held open for reading and writing, the gate never blocks the test: a line written early
    // waits in it for the stand-in.
    gate_ = open(gate.constData(), O_RDWR | O_CLOEXEC);
    // Only the stand-in's folder: an installed xorriso is never found.
    qputenv("PATH", QFile::encodeName(bin));
}

StandInXorriso::~StandInXorriso() {
    if (gate_ >= 0) close(gate_);
    qputenv("PATH", saved_path_);
}

QString StandInXorriso::staging() const {
    const QString path = dir_.filePath(QStringLiteral("staging"));
    QDir().mkpath(path);
    write_all(path + QStringLiteral("/OLD.TXT"), "an earlier burn");
    return path;
}

QByteArray StandInXorriso::calls() const {
    return read_all(dir_.filePath(QStringLiteral("bin/calls")));
}

void StandInXorriso::open_gate() {
    if (gate_ >= 0 && write(gate_, "go\n", 3) != 3) qWarning("the gate could not be opened");
}

}  // namespace tx::app::test
