// SPDX-License-Identifier: MIT
// The line below a failure's text that says what to do: the port that did not open (its path,
// the reason, the remedy) and the device that does not answer.

#include "app/port_failure.h"

#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/app_test_support.h"
#include "tavrinex/tavrinex.h"

using namespace tx::app;
using tx::app::test::write_all;

// Registers the enum with Qt's meta-type system so it can be a QTest data column and be read with
// QFETCH.
Q_DECLARE_METATYPE(PortFailure::Kind)

namespace {

// Only the error code and the detail are set, and the other fields keep their defaults; the
// full-disk test sets extended itself.
CommandOutcome outcome(int error, const QByteArray& detail = {}) {
    CommandOutcome o;
    o.error = error;
    o.detail = detail;
    return o;
}

// Gives the effective user's login name, which the join remedy of the real-node test must contain
// twice.
QString me() {
    const passwd* pw = getpwuid(geteuid());
    return QString::fromLocal8Bit(pw->pw_name);
}

}  // namespace

class PortFailureTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Each detail is written as "path: reason", the form the driver reports; holder is the process
    // number found in the reason, or 0 when none is given.
    void the_drivers_detail_data() {
        QTest::addColumn<QByteArray>("detail");
        QTest::addColumn<PortFailure::Kind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<long>("holder");
        using Kind = PortFailure::Kind;
        QTest::newRow("missing") << QByteArray("/dev/ttyUSB0: No such file or directory")
                                 << Kind::missing << "/dev/ttyUSB0" << 0L;
        // ENOENT and ENXIO both count as a missing device.
        QTest::newRow("unplugged") << QByteArray("/dev/ttyACM0: No such device or address")
                                   << Kind::missing << "/dev/ttyACM0" << 0L;
        QTest::newRow("permission") << QByteArray("/dev/ttyS0: Permission denied")
                                    << Kind::permission << "/dev/ttyS0" << 0L;
        // The expected path keeps its own ": x", so the path must not end at the first colon of
        // the detail.
        QTest::newRow("flock")
            << QByteArray(
                   "/dev/serial/by-id/usb-FTDI: x: Device or resource busy (held by "
                   "process 4321)")
            << Kind::busy << "/dev/serial/by-id/usb-FTDI: x" << 4321L;
        // A UUCP lock file's "locked by process N in …" yields the holder as "held by process N"
        // does, and plain "busy" with neither form leaves it 0.
        QTest::newRow("UUCP lock")
            << QByteArray(
                   "/dev/ttyUSB1: Device or resource busy (locked by process 77 in "
                   "/var/lock/LCK..ttyUSB1)")
            << Kind::busy << "/dev/ttyUSB1" << 77L;
        QTest::newRow("busy, holder unknown") << QByteArray("/dev/ttyUSB1: Device or resource busy")
                                              << Kind::busy << "/dev/ttyUSB1" << 0L;
        QTest::newRow("a file") << QByteArray("/home/a/port kasy: Not a serial device")
                                << Kind::not_serial << "/home/a/port kasy" << 0L;
        // A reason that matches none of the known ones is other, and the path is still split off.
        QTest::newRow("a loop") << QByteArray("/dev/x: Too many levels of symbolic links")
                                << Kind::other << "/dev/x" << 0L;
    }
    void the_drivers_detail() {
        QFETCH(QByteArray, detail);
        QFETCH(PortFailure::Kind, kind);
        QFETCH(QString, path);
        QFETCH(long, holder);
        const auto f = parse_port_failure(detail);
        QVERIFY(f);
        QCOMPARE(f->kind, kind);
        QCOMPARE(f->path, path);
        QCOMPARE(f->holder, holder);
        // A detail without a colon gives an empty result, not a failure of kind other.
        QVERIFY(!parse_port_failure("no colon here"));
    }

    // The hint column is empty where no hint applies, and device is empty where the command did
    // not go through a serial device.
    void hints_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("detail");
        QTest::addColumn<QString>("device");  // the serial device the command went through
        QTest::addColumn<QString>("hint");
        QTest::newRow("missing")
            << 62 << QByteArray("/dev/ttyUSB0: No such file or directory") << QString()
            << "Urządzenie /dev/ttyUSB0 nie istnieje (No such file or directory): nie jest "
               "podłączone. Podłącz je i wybierz port z listy.";
        // Holder 0 names no process, so the parenthesis with a name and pid is left out and the
        // reason follows directly.
        QTest::newRow("held, the holder gone")
            << 62 << QByteArray("/dev/ttyUSB0: Device or resource busy (held by process 0)")
            << QString()
            << "Urządzenie /dev/ttyUSB0 jest zajęte przez inny program: Device or resource busy "
               "(held by process 0). Zamknij ten program i spróbuj ponownie.";
        // The holder is this test itself, named by its kernel process name: "port_failure_test"
        // cut to the 15 characters the kernel keeps, "port_failure_te".
        QTest::newRow("held by this process")
            << 62
            << "/dev/ttyUSB0: Device or resource busy (held by process " +
                   QByteArray::number(getpid()) + ")"
            << QString()
            << QStringLiteral(
                   "Urządzenie /dev/ttyUSB0 jest zajęte przez inny program (port_failure_te, "
                   "proces %1): Device or resource busy (held by process %1). Zamknij ten "
                   "program i spróbuj ponownie.")
                   .arg(getpid());
        QTest::newRow("a file") << 62 << QByteArray("/tmp/a b: Not a serial device") << QString()
                                << "/tmp/a b nie jest portem szeregowym (Not a serial device). "
                                   "Wybierz port z listy.";
        QTest::newRow("other") << 62 << QByteArray("/dev/x: Too many levels of symbolic links")
                               << QString()
                               << "Nie można otworzyć urządzenia /dev/x: Too many levels of "
                                  "symbolic links.";
        // Error 62 with no detail gives no hint, since there is no path or reason to parse.
        QTest::newRow("62 without a detail") << 62 << QByteArray() << QString() << QString();
        const QString check = QStringLiteral(
            "Sprawdź, czy urządzenie jest włączone, czy kabel lub sieć są podłączone i czy "
            "ustawienia portu (port, szybkość, adres IP) zgadzają się z ustawieniami "
            "urządzenia.");
        // Error 21 with no device gives only the general check sentence.
        QTest::newRow("21 over the network") << 21 << QByteArray() << QString() << check;
        // A node that no other process holds open (every process holds /dev/null).
        const QString quiet = QCoreApplication::applicationFilePath();
        // No other process holds the test's own executable open, so no holders are listed and the
        // hint is "nie odpowiada" plus the check.
        QTest::newRow("21 on a port")
            << 21 << QByteArray() << quiet << "Urządzenie " + quiet + " nie odpowiada. " + check;
        const QString gone = QStringLiteral(
            "Urządzenie /dev/ttyUSB97 zniknęło: zostało odłączone w trakcie pracy. Podłącz je "
            "ponownie i powtórz polecenie; pliki skopiowane dotąd zostały zachowane.");
        // /dev/ttyUSB97 is expected to be absent; for both 21 and 20, that gives the
        // vanished-device text instead of the check.
        QTest::newRow("21, the device gone") << 21 << QByteArray() << "/dev/ttyUSB97" << gone;
        QTest::newRow("20, the device gone") << 20 << QByteArray() << "/dev/ttyUSB97" << gone;
        // 64 and 65 give the check alone, as 21 without a device does.
        QTest::newRow("64") << 64 << QByteArray() << QString() << check;
        QTest::newRow("65") << 65 << QByteArray() << QString() << check;
        // 20 on a device that is present gives nothing, and 234 gives nothing with the default
        // extended code even when it has a detail and an absent device.
        QTest::newRow("20: none") << 20 << QByteArray() << "/dev/null" << QString();
        QTest::newRow("234: none") << 234 << QByteArray("x: y") << "/dev/ttyUSB97" << QString();
    }
    void hints() {
        QFETCH(int, error);
        QFETCH(QByteArray, detail);
        QFETCH(QString, device);
        QFETCH(QString, hint);
        // failure_hint returns the line alone, and with_hint appends it after a newline; with no
        // hint the text is returned unchanged, e.g. "Błąd" stays "Błąd".
        QCOMPARE(failure_hint(outcome(error, detail), device), hint);
        const QString text = with_hint(QStringLiteral("Błąd"), outcome(error, detail), device);
        QCOMPARE(text, hint.isEmpty() ? QStringLiteral("Błąd") : "Błąd\n" + hint);
    }

    // A port that does not answer names the other processes that hold it open.
    void a_silent_port_names_its_holders() {
        // A regular file named like a port is held open as a sleeping child's standard input, so
        // failure_hint finds another process holding it.
        QTemporaryDir dir;
        const QString port = dir.filePath("ttyACM0");
        write_all(port, "");
        QProcess holder;
        holder.setStandardInputFile(port);
        holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        const QString pid = QString::number(holder.processId());
        // The hint is taken while the child still runs, and the child is killed and reaped only
        // afterwards; otherwise no holder would remain to be named.
        const QString hint = failure_hint(outcome(21, QByteArray()), port);
        holder.kill();
        holder.waitForFinished();
        // startsWith is used because the check sentence follows the list of holders.
        QVERIFY2(hint.startsWith("Urządzenie " + port + " nie odpowiada. Port mają otwarty też: " +
                                 "sleep (proces " + pid + ")"),
                 qPrintable(hint));
    }

    // A backup file that could not be written on a full disk: the system's reason.
    void a_full_disk_is_named() {
        // Mounting needs root, and a host that refuses tmpfs skips the test instead of failing it.
        if (geteuid() != 0) QSKIP("needs root to mount a small file system");
        QTemporaryDir dir;
        const QByteArray mount = QFile::encodeName(dir.path());
        // A 64 KiB tmpfs over the temporary folder is filled by a 256 KiB write, leaving no space
        // for anything else.
        if (::mount("tavrinex-full", mount.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("no tmpfs mount here");
        write_all(dir.filePath("fill"), QByteArray(256 * 1024, 'x'));  // stops at the size
        // Error 234 with TAVRINEX_EXT_NOT_WRITTEN names a file in folders that do not exist under
        // the full mount; the expected reason is the file system's.
        CommandOutcome full = outcome(234, QFile::encodeName(dir.filePath("ABC/EJ_1/file.bin")));
        full.extended = TAVRINEX_EXT_NOT_WRITTEN;
        const QString hint = failure_hint(full);
        ::umount(mount.constData());
        QVERIFY2(hint.startsWith(QStringLiteral("Przyczyna: No space left on device (")),
                 qPrintable(hint));
    }

    // Permission denied names a group only when joining it is the remedy: the group may read
    // and write the node and is no privileged one. Otherwise the owner, the mode and who must
    // grant access. For a group the user is in already, the node's own permissions.
    void the_remedy_is_true_data() {
        // mode holds the file type and permission bits, gid and group give the node's group, and
        // member says whether the user is already in that group.
        QTest::addColumn<unsigned>("mode");
        QTest::addColumn<unsigned>("gid");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("member");
        QTest::addColumn<QString>("remedy");
        const QString join = QStringLiteral(
            "Użytkownik kasjer musi należeć do grupy dialout, do której należy urządzenie: sudo "
            "usermod -aG dialout kasjer, a potem wylogować się i zalogować ponownie.");
        // admin builds the text used where no ordinary group has access, with the group's name and
        // an ls-style mode.
        auto admin = [](const QString& group, const char* mode) {
            return QStringLiteral(
                       "Urządzenie należy do użytkownika root i grupy %1 (%2): żadna grupa "
                       "zwykłych użytkowników nie ma do niego dostępu. Dostęp musi nadać "
                       "administrator, najlepiej regułą udev (np. GROUP=\"dialout\", "
                       "MODE=\"0660\" w pliku w /etc/udev/rules.d/).")
                .arg(group, QLatin1String(mode));
        };
        // S_IFCHR marks a character device, so the mode text starts with 'c', e.g. 0660 gives
        // "crw-rw----".
        const unsigned chr = S_IFCHR;
        // dialout may read and write and the user is not in it, so joining it is the remedy, shown
        // with the usermod command.
        QTest::newRow("group with access") << (chr | 0660) << 20u << "dialout" << false << join;
        // A member gains nothing by joining, so only a look at the node's permissions is
        // suggested.
        QTest::newRow("group with access, a member")
            << (chr | 0660) << 20u << "dialout" << true
            << "Sprawdź uprawnienia urządzenia: ls -l /dev/ttyUSB0";
        // Joining needs the group to both read and write: 0600 gives it nothing and 0640 only
        // read, so both rows get the admin text.
        QTest::newRow("group without access")
            << (chr | 0600) << 20u << "dialout" << false << admin("dialout", "crw-------");
        QTest::newRow("group that may only read")
            << (chr | 0640) << 20u << "dialout" << false << admin("dialout", "crw-r-----");
        // root, tty and disk rows get the admin text even at 0660, so a group's read and write
        // access alone does not lead to the join remedy.
        QTest::newRow("root-owned")
            << (chr | 0660) << 0u << "root" << false << admin("root", "crw-rw----");
        QTest::newRow("tty-owned")
            << (chr | 0620) << 5u << "tty" << false << admin("tty", "crw--w----");
        QTest::newRow("tty-owned, read and write")
            << (chr | 0660) << 5u << "tty" << false << admin("tty", "crw-rw----");
        QTest::newRow("disk-owned")
            << (chr | 0660) << 6u << "disk" << false << admin("disk", "crw-rw----");
    }
    void the_remedy_is_true() {
        QFETCH(unsigned, mode);
        QFETCH(unsigned, gid);
        QFETCH(QString, group);
        QFETCH(bool, member);
        QFETCH(QString, remedy);
        // The owner is root in every row, matching "użytkownika root" in the admin text, and the
        // user is always "kasjer".
        const NodeAccess node{mode, gid, QStringLiteral("root"), group, member};
        QCOMPARE(access_remedy(QStringLiteral("/dev/ttyUSB0"), node, QStringLiteral("kasjer")),
                 remedy);
    }

    // The same from a real node's owner and mode, through the message of error 62.
    void permission_denied_reads_the_node_data() {
        // join says whether the user must be told to join the group; the other rows expect the
        // owner-and-mode text.
        QTest::addColumn<QString>("group_name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("join");
        QTest::newRow("group with access") << "dialout" << 0660 << true;
        QTest::newRow("group without access") << "dialout" << 0600 << false;
        QTest::newRow("root-owned") << "root" << 0660 << false;
        QTest::newRow("tty-owned") << "tty" << 0620 << false;
    }
    void permission_denied_reads_the_node() {
        QFETCH(QString, group_name);
        QFETCH(int, mode);
        QFETCH(bool, join);
        QTemporaryDir dir;
        const QString node = dir.filePath("ttyUSB0");
        write_all(node, "");
        // The detail is built in the driver's "path: reason" form for a regular file named like a
        // port.
        const QByteArray detail = node.toUtf8() + ": Permission denied";
        const QString head = "Brak dostępu do urządzenia " + node + " (Permission denied). ";
        const group* owner = getgrnam(group_name.toUtf8().constData());
        // The skip comes only after the paths are built: changing the owner needs root, and the
        // group must exist on this host.
        if (geteuid() != 0 || !owner) QSKIP("needs root and the group to own the node");
        // The file gets owner root and the named group; chmod sets only permission bits, so it
        // stays a regular file.
        QCOMPARE(chown(QFile::encodeName(node).constData(), 0, owner->gr_gid), 0);
        QCOMPARE(chmod(QFile::encodeName(node).constData(), mode_t(mode)), 0);
        // Here failure_hint reads the owner and mode from the real node, not from a NodeAccess
        // given by the test.
        const QString hint = failure_hint(outcome(62, detail));
        QVERIFY2(hint.startsWith(head), qPrintable(hint));
        if (join) {
            QCOMPARE(hint, head + "Użytkownik " + me() + " musi należeć do grupy " + group_name +
                               ", do której należy urządzenie: sudo usermod -aG " + group_name +
                               " " + me() + ", a potem wylogować się i zalogować ponownie.");
        } else {
            // The mode carries no file type bits, so the first character of mode_text is replaced
            // by '-', the mark of a regular file, e.g. 0600 gives "-rw-------".
            QVERIFY2(hint.contains("Urządzenie należy do użytkownika root i grupy " + group_name +
                                   " (-" + mode_text(unsigned(mode)).mid(1) + ")"),
                     qPrintable(hint));
            // No remedy other than the join remedy may propose usermod.
            QVERIFY2(!hint.contains("usermod"), qPrintable(hint));
        }
    }
};

QTEST_GUILESS_MAIN(PortFailureTest)
#include "port_failure_test.moc"
