// SPDX-License-Identifier: MIT
#include "app/port_failure.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/cp1250.h"
#include "tavrinex/tavrinex.h"

namespace tx::app {

namespace {

// Driver error numbers that failure_hint tells apart; any other number gets no hint.
constexpr int kPortNotOpened = 62;
constexpr int kSendTimeout = 20, kReceiveTimeout = 21, kTcpReceiveTimeout = 64, kTcpFailure = 65;
constexpr int kBackupFailed = 234;

// The reason's start is compared with each text in turn, and the first match wins. A reason that
// matches none is `other`.
PortFailure::Kind kind_of(const QString& reason) {
    using Kind = PortFailure::Kind;
    static const struct {
        const char* start;
        Kind kind;
    } kKinds[] = {
        {"Permission denied", Kind::permission},
        {"Operation not permitted", Kind::permission},
        {"No such file or directory", Kind::missing},
        {"No such device", Kind::missing},  // "No such device or address" too
        {"Device or resource busy", Kind::busy},
        {"Not a serial device", Kind::not_serial},
    };
    for (const auto& k : kKinds) {
        if (reason.startsWith(QLatin1String(k.start))) return k.kind;
    }
    return Kind::other;
}

// The effective user's login name, or the numeric uid when there is no passwd entry.
QString user_name() {
    if (const passwd* pw = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

// The effective gid is checked first, then the supplementary groups. getgroups(0, nullptr) only
// asks for the count. A failed or short second call counts as not a member.
bool in_group(gid_t group) {
    if (::getegid() == group) return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(count > 0 ? count : 0));
    if (count > 0 && ::getgroups(count, groups.data()) == count) {
        for (gid_t g : groups) {
            if (g == group) return true;
        }
    }
    return false;
}

// The program behind a process id, from /proc; empty when it cannot be read.
QString program_of(long pid) {
    // The comm file ends with a newline, which trimmed() removes.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QString permission_hint(const PortFailure& f) {
    const QString head =
        QStringLiteral("Brak dostępu do urządzenia %1 (%2). ").arg(f.path, f.reason);
    const auto node = node_access(f.path);
    // When the device cannot be stat'ed, only the generic ls -l advice is possible.
    if (!node) return head + QStringLiteral("Sprawdź uprawnienia urządzenia: ls -l %1").arg(f.path);
    return head + access_remedy(f.path, *node, user_name());
}

// Groups that hand out more than one device: joining one is no remedy to offer a shop's user.
bool privileged_group(unsigned gid, const QString& name) {
    static const char* const kPrivileged[] = {"root",   "tty",  "disk",  "kmem", "mem",   "sys",
                                              "shadow", "sudo", "wheel", "adm",  "admin", "utmp"};
    // Gid 0 is privileged whatever its name; other groups are privileged only by name.
    if (gid == 0) return true;
    return std::any_of(std::begin(kPrivileged), std::end(kPrivileged),
                       [&](const char* p) { return name == QLatin1String(p); });
}

QString port_hint(const PortFailure& f) {
    switch (f.kind) {
        case PortFailure::Kind::permission:
            return permission_hint(f);
        case PortFailure::Kind::missing:
            return QStringLiteral(
                       "Urządzenie %1 nie istnieje (%2): nie jest podłączone. Podłącz je i "
                       "wybierz port z listy.")
                .arg(f.path, f.reason);
        case PortFailure::Kind::busy: {
            QString who;
            // A holder of 0 means the reason named no process.
            if (f.holder != 0) {
                const QString program = program_of(f.holder);
                who = program.isEmpty()
                          ? QStringLiteral(" (proces %1)").arg(f.holder)
                          : QStringLiteral(" (%1, proces %2)").arg(program).arg(f.holder);
            }
            return QStringLiteral(
                       "Urządzenie %1 jest zajęte przez inny program%2: %3. Zamknij ten program "
                       "i spróbuj ponownie.")
                .arg(f.path, who, f.reason);
        }
        case PortFailure::Kind::not_serial:
            return QStringLiteral("%1 nie jest portem szeregowym (%2). Wybierz port z listy.")
                .arg(f.path, f.reason);
        case PortFailure::Kind::other:
            break;
    }
    // Reached only for Kind::other, with the generic "cannot open" text.
    return QStringLiteral("Nie można otworzyć urządzenia %1: %2.").arg(f.path, f.reason);
}

// The holders of a port that stays silent: ModemManager probes a new ttyACM, a terminal program
// may have been left open.
QString silent_port_hint(const QString& device, const QString& check) {
    // Other programs that hold the port open are named, followed by the general check of device,
    // cable and settings.
    QString text = QStringLiteral("Urządzenie %1 nie odpowiada. ").arg(device);
    const QStringList holders = holders_of(device);
    if (!holders.isEmpty())
        text += QStringLiteral(
                    "Port mają otwarty też: %1; zamknij je (ModemManager: sudo "
                    "systemctl stop ModemManager). ")
                    .arg(holders.join(QStringLiteral(", ")));
    return text + check;
}

}  // namespace

// Walks up to the nearest path that exists and tests that folder, or its parent when it is a file.
// No blocks or inodes left for unprivileged users gives ENOSPC. Otherwise a failed write access
// gives its errno. If statvfs itself fails, only the access test decides. An empty result means no
// reason was found.
QString write_refusal_reason(const QString& path) {
    QFileInfo at(path);
    // The root, or a path that is its own parent, ends the walk.
    while (!at.exists() && !at.isRoot() && at.absolutePath() != at.absoluteFilePath())
        at = QFileInfo(at.absolutePath());
    const QString folder = at.isDir() ? at.absoluteFilePath() : at.absolutePath();
    const QByteArray native = QFile::encodeName(folder);
    int error = 0;
    struct statvfs fs {};
    if (::statvfs(native.constData(), &fs) == 0 && (fs.f_bavail == 0 || fs.f_favail == 0))
        error = ENOSPC;
    else if (::access(native.constData(), W_OK) != 0)
        error = errno;
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

QStringList holders_of(const QString& device) {
    // The canonical path resolves links such as /dev/serial/by-id names. A device that no longer
    // exists gives an empty target and no holders.
    const QString target = QFileInfo(device).canonicalFilePath();
    QStringList holders;
    if (target.isEmpty()) return holders;
    const QString own = QString::number(::getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        // Only numeric /proc entries are processes. The program's own process is skipped, so its
        // own open port is not listed.
        if (pid.isEmpty() || !pid[0].isDigit() || pid == own) continue;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        // QDir::System also lists links that do not resolve to a regular file, as fd entries often
        // are.
        const QStringList entries = QDir(fds).entryList(QDir::Files | QDir::System);
        const bool holds = std::any_of(entries.begin(), entries.end(), [&](const QString& fd) {
            return QFileInfo(fds + u'/' + fd).symLinkTarget() == target;
        });
        if (!holds) continue;
        const QString program = program_of(pid.toLong());
        holders.append(program.isEmpty() ? QStringLiteral("proces %1").arg(pid)
                                         : QStringLiteral("%1 (proces %2)").arg(program, pid));
    }
    return holders;
}

// stat follows links. A missing node gives nothing. Owner and group fall back to numbers when they
// have no name.
std::optional<NodeAccess> node_access(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    NodeAccess node;
    node.mode = st.st_mode;
    node.gid = st.st_gid;
    const passwd* pw = ::getpwuid(st.st_uid);
    node.owner = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(st.st_uid);
    const group* gr = ::getgrgid(st.st_gid);
    node.group = gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(st.st_gid);
    node.in_group = in_group(st.st_gid);
    return node;
}

// A type letter, then the permission bits from 8 down to 0. A character device with mode 0660
// gives "crw-rw----".
QString mode_text(unsigned mode) {
    QString text;
    text += S_ISCHR(mode) ? u'c' : S_ISBLK(mode) ? u'b' : S_ISDIR(mode) ? u'd' : u'-';
    const char* const letters = "rwxrwxrwx";
    for (int bit = 8; bit >= 0; --bit)
        text += (mode & (1u << bit)) ? QLatin1Char(letters[8 - bit]) : QLatin1Char('-');
    return text;
}

// The group route is offered only when the group may both read and write and is not privileged. A
// member of such a group is refused for some other reason; a non-member is told to join. In every
// other case, access must come from the administrator.
QString access_remedy(const QString& path, const NodeAccess& node, const QString& user) {
    const bool group_may = (node.mode & S_IRGRP) && (node.mode & S_IWGRP);
    if (group_may && !privileged_group(node.gid, node.group)) {
        // A member is refused for another reason (an access list, a security module).
        if (node.in_group)
            return QStringLiteral("Sprawdź uprawnienia urządzenia: ls -l %1").arg(path);
        return QStringLiteral(
                   "Użytkownik %1 musi należeć do grupy %2, do której należy urządzenie: "
                   "sudo usermod -aG %2 %1, a potem wylogować się i zalogować ponownie.")
            .arg(user, node.group);
    }
    return QStringLiteral(
               "Urządzenie należy do użytkownika %1 i grupy %2 (%3): żadna grupa zwykłych "
               "użytkowników nie ma do niego dostępu. Dostęp musi nadać administrator, "
               "najlepiej regułą udev (np. GROUP=\"dialout\", MODE=\"0660\" w pliku "
               "w /etc/udev/rules.d/).")
        .arg(node.owner, node.group, mode_text(node.mode));
}

// Splits at the last ": ". No separator, or one at the very start (an empty path), gives nothing.
// "/dev/ttyUSB0: Device or resource busy (held by process 1234)" gives that path, kind busy and
// holder 1234.
std::optional<PortFailure> parse_port_failure(const QByteArray& detail) {
    // The reason never holds ": ", a path may.
    const qsizetype colon = detail.lastIndexOf(": ");
    if (colon <= 0) return std::nullopt;
    PortFailure f;
    f.path = QFile::decodeName(detail.left(colon));
    f.reason = QString::fromLatin1(detail.mid(colon + 2));
    f.kind = kind_of(f.reason);
    static const QRegularExpression process(QStringLiteral("\\((?:held|locked) by process (\\d+)"));
    if (const auto m = process.match(f.reason); m.hasMatch()) f.holder = m.captured(1).toLong();
    return f;
}

// A send or receive timeout on a serial device whose file has gone is reported as unplugged,
// before any per-error hint. kPortNotOpened with an unreadable detail has no hint.
QString failure_hint(const CommandOutcome& outcome, const QString& serial_device) {
    const QString check = QStringLiteral(
        "Sprawdź, czy urządzenie jest włączone, czy kabel lub sieć są podłączone i czy "
        "ustawienia portu (port, szybkość, adres IP) zgadzają się z ustawieniami urządzenia.");
    const bool serial_timeout = outcome.error == kSendTimeout || outcome.error == kReceiveTimeout;
    if (serial_timeout && !serial_device.isEmpty() && !QFileInfo::exists(serial_device))
        return QStringLiteral(
                   "Urządzenie %1 zniknęło: zostało odłączone w trakcie pracy. Podłącz je "
                   "ponownie i powtórz polecenie; pliki skopiowane dotąd zostały zachowane.")
            .arg(serial_device);
    switch (outcome.error) {
        case kPortNotOpened:
            if (const auto f = parse_port_failure(outcome.detail)) return port_hint(*f);
            return {};
        case kReceiveTimeout:
            if (!serial_device.isEmpty()) return silent_port_hint(serial_device, check);
            return check;
        // Only the three "not created / not written" extended codes get a hint. Their detail is a
        // CP1250 path, and a path whose folder still accepts writes gives no hint.
        case kBackupFailed: {
            if (outcome.extended != TAVRINEX_EXT_FOLDER_NOT_CREATED &&
                outcome.extended != TAVRINEX_EXT_FILE_NOT_CREATED &&
                outcome.extended != TAVRINEX_EXT_NOT_WRITTEN)
                return {};
            const QString path = from_cp1250(outcome.detail);
            const QString reason = path.isEmpty() ? QString() : write_refusal_reason(path);
            if (reason.isEmpty()) return {};
            return QStringLiteral(
                       "Przyczyna: %1 (%2). Zwolnij miejsce na dysku albo wybierz inny "
                       "folder danych i powtórz kopię; pliki skopiowane dotąd zostały "
                       "zachowane.")
                .arg(reason, path);
        }
        case kTcpReceiveTimeout:
        case kTcpFailure:
            return check;
        default:
            return {};
    }
}

// The hint, when there is one, goes on its own line after the text.
QString with_hint(const QString& text, const CommandOutcome& outcome,
                  const QString& serial_device) {
    const QString hint = failure_hint(outcome, serial_device);
    return hint.isEmpty() ? text : text + u'\n' + hint;
}

}  // namespace tx::app
