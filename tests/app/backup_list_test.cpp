// SPDX-License-Identifier: MIT
// The backup list: the device-folder and backup-folder name rules, and the tree walk.

#include "app/backup_list.h"

#include <QDir>
#include <QTest>

#include "app/app_test_support.h"

using namespace tx::app;
using tx::app::test::InTempFolder;
using tx::app::test::write_all;

// Each slot makes its own InTempFolder, so folders and files built in one test never reach
// another; the two name predicates are checked from data tables, and list_backups against real
// folders built under the temporary path.
class BackupListTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The rows fix the device-folder rule by example: 11, 12 or 13 characters, with three leading
    // ASCII letters of either case. With 11 characters the fourth must be a digit ("ABCX1234567"
    // fails). With 12 any fourth passes, but a letter fifth fails. 13 characters fail with a
    // letter last, and a digit third fails too ("AB112345678").
    void device_folder_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fits");
        QTest::newRow("11 characters") << "ABC12345678" << true;
        QTest::newRow("13 characters") << "abc1234567890" << true;
        QTest::newRow("12, any fourth") << "ABCX12345678" << true;
        QTest::newRow("12, digit fourth") << "ABC123456789" << true;
        QTest::newRow("11 with a letter fourth") << "ABCX1234567" << false;
        QTest::newRow("two letters") << "AB112345678" << false;
        QTest::newRow("10 characters") << "ABC1234567" << false;
        QTest::newRow("14 characters") << "ABC12345678901" << false;
        QTest::newRow("12, letter fifth") << "ABCXY2345678" << false;
        QTest::newRow("13, letter last") << "ABC123456789X" << false;
        QTest::newRow("non-ASCII letter") << "ĄBC12345678" << false;
    }
    // QFETCH names must match the columns added in the _data slot, or QTest fails the row.
    void device_folder_name() {
        QFETCH(QString, name);
        QFETCH(bool, fits);
        QCOMPARE(is_device_folder_name(name), fits);
    }

    // A name starting with upper-case "EJ_" passes whatever follows, even nothing, while lower
    // case fails. Any other name passes only at exactly 29 characters with underscores at the 7th,
    // 14th and 25th; moving one underscore or dropping the last character fails.
    void backup_folder_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fits");
        QTest::newRow("EJ_001") << "EJ_001" << true;
        QTest::newRow("EJ_ alone") << "EJ_" << true;
        QTest::newRow("ej_ lower case") << "ej_001" << false;
        QTest::newRow("EJ") << "EJ" << false;
        QTest::newRow("dated") << "2016-10-21_x" << false;
        // 29 characters, underscores at the 7th, 14th and 25th.
        QTest::newRow("29 with underscores") << "ABCDEF_GHIJKL_MNOPQRSTUV_WXYZ" << true;
        QTest::newRow("7th moved") << "ABCDE_FGHIJKL_MNOPQRSTUV_WXYZ" << false;
        QTest::newRow("14th moved") << "ABCDEF_GHIJKLM_NOPQRSTUV_WXYZ" << false;
        QTest::newRow("25th moved") << "ABCDEF_GHIJKL_MNOPQRSTUVW_XYZ" << false;
        QTest::newRow("28 characters") << "ABCDEF_GHIJKL_MNOPQRSTUV_WXY" << false;
    }
    void backup_folder_name() {
        QFETCH(QString, name);
        QFETCH(bool, fits);
        QCOMPARE(is_backup_folder_name(name), fits);
    }

    // Of the four folders, only two sit under a device-folder name and carry a backup-folder name.
    // "2016-10-21_x" fails the backup rule, and "AB112345678" fails the device rule, so its
    // "EJ_002" is never reached.
    void lists_backup_folders_of_device_folders_only() {
        InTempFolder here;
        QDir data(here.path());
        for (const char* folder :
             {"ABC12345678/EJ_001", "ABC12345678/2016-10-21_x", "AB112345678/EJ_002",
              "XYZ1234567890/ABCDEF_GHIJKL_MNOPQRSTUV_WXYZ"})
            QVERIFY(data.mkpath(QLatin1String(folder)));
        // Files with fitting names count at neither level.
        write_all(here.file("ABC12345678/EJ_file"), "x");
        // A top-level file named like a device folder must be skipped rather than descended into.
        write_all(here.file("DEF12345678"), "x");

        QStringList list = list_backups(here.path());
        // Sorting keeps the comparison from depending on the order the walk returns entries.
        list.sort();
        // Each entry is the data folder path joined by "/" to the device and backup names.
        QCOMPARE(list, (QStringList{here.path() + "/ABC12345678/EJ_001",
                                    here.path() + "/XYZ1234567890/ABCDEF_GHIJKL_MNOPQRSTUV_WXYZ"}));
        // A data folder given with a closing separator gives no doubled one.
        QVERIFY(list_backups(here.path() + "/").contains(here.path() + "/ABC12345678/EJ_001"));
    }

    // Neither a path that does not exist nor an empty path is an error: both give an empty list.
    void a_missing_data_folder_gives_an_empty_list() {
        InTempFolder here;
        QVERIFY(list_backups(here.file("missing")).isEmpty());
        QVERIFY(list_backups(QString()).isEmpty());
    }

    // Clearing every permission makes the folder unreadable, unless the process has rights beyond
    // the mode, in which case the test is skipped rather than failed.
    void an_unreadable_data_folder_gives_an_empty_list() {
        InTempFolder here;
        QDir(here.path()).mkpath(QStringLiteral("locked/ABC12345678/EJ_001"));
        QFile::setPermissions(here.file("locked"), QFileDevice::Permissions());
        if (QDir(here.file("locked")).isReadable()) QSKIP("running with rights past the mode");
        QVERIFY(list_backups(here.file("locked")).isEmpty());
        // Owner rights come back only when the check passed, since a failing QVERIFY returns from
        // the slot first.
        QFile::setPermissions(here.file("locked"), QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
    }
};

// Only QCoreApplication is needed, as nothing here makes widgets.
QTEST_GUILESS_MAIN(BackupListTest)
#include "backup_list_test.moc"
