// SPDX-License-Identifier: MIT
// Where the application works: the folder chosen from the environment, created private.

#include "app/work_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTest>

#include "app/app_test_support.h"

using namespace tx::app;
using tx::app::test::InTempFolder;
using tx::app::test::write_all;

namespace {

// The permission bits of `path` (owner, group and others, without the file type or the sticky
// bit), or 0 when stat fails, so a folder that was never made can never match 0700.
mode_t mode_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// A null QString unsets the variable, while an empty but non-null one ("") sets it to the empty
// string; the row "an empty TAVRINEX_HOME counts as none" depends on that difference.
void set(const char* name, const QString& value) {
    if (value.isNull())
        unsetenv(name);
    else
        setenv(name, QFile::encodeName(value).constData(), 1);
}

}  // namespace

class WorkFolderTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test calls cleanup after each test function, so a variable set for one row cannot reach
    // the rows or tests that follow.
    void cleanup() {
        unsetenv("TAVRINEX_HOME");
        unsetenv("XDG_DATA_HOME");
    }

    // A null QString in the first two columns means the variable is unset. The "XDG_DATA_HOME" row
    // checks that a trailing slash is not doubled: "/data/" gives "/data/tavrinex".
    void chosen_from_the_environment_data() {
        QTest::addColumn<QString>("tavrinex_home");
        QTest::addColumn<QString>("xdg_data_home");
        QTest::addColumn<QString>("folder");  // "~" the home folder, "." the current one
        QTest::newRow("TAVRINEX_HOME first") << "/srv/tx"
                                             << "/data"
                                             << "/srv/tx";
        QTest::newRow("a relative TAVRINEX_HOME from the start folder")
            << "sklep/tx" << QString() << "./sklep/tx";
        QTest::newRow("an empty TAVRINEX_HOME counts as none") << ""
                                                               << "/data"
                                                               << "/data/tavrinex";
        QTest::newRow("XDG_DATA_HOME") << QString() << "/data/"
                                       << "/data/tavrinex";
        QTest::newRow("a relative XDG_DATA_HOME is ignored") << QString() << "data"
                                                             << "~/.local/share/tavrinex";
        QTest::newRow("neither") << QString() << QString() << "~/.local/share/tavrinex";
    }
    void chosen_from_the_environment() {
        QFETCH(QString, tavrinex_home);
        QFETCH(QString, xdg_data_home);
        QFETCH(QString, folder);
        set("TAVRINEX_HOME", tavrinex_home);
        set("XDG_DATA_HOME", xdg_data_home);
        // The "~" must be replaced before the "." check: "~/.local/share/tavrinex" becomes the
        // home path plus "/.local/share/tavrinex", which is absolute, so the next line leaves it
        // alone.
        if (folder.startsWith(u'~')) folder.replace(0, 1, QDir::homePath());
        // "./sklep/tx" becomes the current path plus "/sklep/tx", which is what a relative
        // TAVRINEX_HOME must resolve to.
        if (folder.startsWith(u'.')) folder.replace(0, 1, QDir::currentPath());
        // The comparison is exact, so a doubled or trailing slash in the result fails the row.
        QCOMPARE(work_folder_path(), folder);
    }

    // Each missing part is created owner-only; a folder that exists keeps its mode.
    void entered_and_created_private() {
        InTempFolder start;
        const QString folder = start.file("a/b/tavrinex");
        // An empty message means success, and the call also makes the folder the current one.
        QCOMPARE(enter_work_folder(folder), QString());
        QCOMPARE(QDir::currentPath(), folder);
        // Both the first part created ("a") and the last one are checked, so the owner-only mode
        // must apply to intermediate folders and not only to the leaf.
        QCOMPARE(mode_of(start.file("a")), mode_t(0700));
        QCOMPARE(mode_of(folder), mode_t(0700));

        QDir(start.path()).mkdir(QStringLiteral("shared"));
        // 0750 lets the group read and enter but not write, so the folder passes the check that
        // refuses 0770 below, and it must keep this mode.
        QFile::setPermissions(start.file("shared"), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadGroup |
                                                        QFile::ExeGroup);
        QCOMPARE(enter_work_folder(start.file("shared")), QString());
        QCOMPARE(mode_of(start.file("shared")), mode_t(0750));
    }

    void a_file_in_the_way_is_named() {
        InTempFolder start;
        write_all(start.file("plik"), "x");
        // A regular file stands where a parent folder must be created, so the creation fails. The
        // message gives the full path, then ": " and the reason.
        const QString error = enter_work_folder(start.file("plik/tavrinex"));
        QVERIFY2(error.startsWith(QStringLiteral("Nie można utworzyć folderu roboczego ") +
                                  start.file("plik/tavrinex") + ": "),
                 qPrintable(error));
        // The failed call must leave the current folder where it was. This relies on `start` being
        // the current folder.
        QCOMPARE(QDir::currentPath(), start.path());
    }

    // A folder that another user may write, or that another user owns, is refused: a link
    // planted there would take the work files (the password among them) anywhere. Nothing is
    // written there.
    void a_folder_others_may_change_is_refused_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("other_owner");
        QTest::addColumn<QString>("expected");  // the start of the message, after the folder
        QTest::newRow("writable by all")
            << 0777 << false << " mogą zmieniać inni użytkownicy (uprawnienia 0777)";
        QTest::newRow("writable by all, sticky")
            << 01777 << false << " mogą zmieniać inni użytkownicy (uprawnienia 1777)";
        QTest::newRow("writable by the group")
            << 0770 << false << " mogą zmieniać inni użytkownicy (uprawnienia 0770)";
        QTest::newRow("another user's")
            << 0700 << true << " należy do innego użytkownika (uid 65534)";
    }
    void a_folder_others_may_change_is_refused() {
        QFETCH(int, mode);
        QFETCH(bool, other_owner);
        QFETCH(QString, expected);
        // Only root may chown a folder to another uid; the mode rows run as any user.
        if (other_owner && ::geteuid() != 0) QSKIP("only root can give a folder away");
        InTempFolder start;
        const QString folder = start.file("tavrinex");
        QVERIFY(QDir(start.path()).mkdir(QStringLiteral("tavrinex")));
        const QByteArray native = QFile::encodeName(folder);
        // chmod is used after mkdir so that the umask cannot change the mode under test.
        QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
        if (other_owner) QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        const QString error = enter_work_folder(folder);
        QVERIFY2(error.startsWith(QStringLiteral("Folder roboczy ") + folder + expected),
                 qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("program go nie użyje")), qPrintable(error));
        // The refused folder must stay empty.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void an_empty_data_folder_is_a_visible_one_in_home() {
        QCOMPARE(default_data_folder(), QDir::homePath() + "/Tavrinex");
    }
};

// The main function runs the tests without a GUI application.
QTEST_GUILESS_MAIN(WorkFolderTest)
#include "work_folder_test.moc"
