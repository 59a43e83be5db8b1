// SPDX-License-Identifier: MIT
// Where the application works: the folder chosen from the environment, created private.

#include "app/work_folder.h"

#include <sys/stat.h>

#include <QDir>
#include <QTest>

#include "app/app_test_support.h"

using namespace tx::app;
using tx::app::test::InTempFolder;
using tx::app::test::write_all;

namespace {

mode_t mode_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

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
    void cleanup() {
        unsetenv("TAVRINEX_HOME");
        unsetenv("XDG_DATA_HOME");
    }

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
        if (folder.startsWith(u'~')) folder.replace(0, 1, QDir::homePath());
        if (folder.startsWith(u'.')) folder.replace(0, 1, QDir::currentPath());
        QCOMPARE(work_folder_path(), folder);
    }

    // Each missing part is created owner-only; a folder that exists keeps its mode.
    void entered_and_created_private() {
        InTempFolder start;
        const QString folder = start.file("a/b/tavrinex");
        QCOMPARE(enter_work_folder(folder), QString());
        QCOMPARE(QDir::currentPath(), folder);
        QCOMPARE(mode_of(start.file("a")), mode_t(0700));
        QCOMPARE(mode_of(folder), mode_t(0700));

        QDir(start.path()).mkdir(QStringLiteral("shared"));
        QFile::setPermissions(start.file("shared"), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadGroup |
                                                        QFile::ExeGroup);
        QCOMPARE(enter_work_folder(start.file("shared")), QString());
        QCOMPARE(mode_of(start.file("shared")), mode_t(0750));
    }

    void a_file_in_the_way_is_named() {
        InTempFolder start;
        write_all(start.file("plik"), "x");
        const QString error = enter_work_folder(start.file("plik/tavrinex"));
        QVERIFY2(error.startsWith(QStringLiteral("Nie można utworzyć folderu roboczego ") +
                                  start.file("plik/tavrinex") + ": "),
                 qPrintable(error));
        QCOMPARE(QDir::currentPath(), start.path());
    }

    void an_empty_data_folder_is_a_visible_one_in_home() {
        QCOMPARE(default_data_folder(), QDir::homePath() + "/Tavrinex");
    }
};

QTEST_GUILESS_MAIN(WorkFolderTest)
#include "work_folder_test.moc"
