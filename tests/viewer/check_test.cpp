// SPDX-License-Identifier: MIT
// "Sprawdź kopię" in the viewer's window on the offscreen platform: a backup whose checksums
// sha256sum wrote (so that no fixture passes through the code under test), checked on a worker
// thread to the end of its progress bar; a changed, a missing and an extra file are named in
// the result and marked in the tree, the missing one where it would stand; a backup without
// checksums and a malformed line are said plainly. Nothing in the backup changes.

#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "tavrinex/tavrinex.h"
#include "viewer/tree_model.h"
#include "viewer/viewer_support.h"
#include "viewer/viewer_window.h"

using namespace tx::viewer;

namespace {

// Sixty seconds is only a bound for the QTRY waits; a normal check ends long before it.
constexpr int kHangGuard = 60000;  // ms; only against a hang

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

using Snapshot = std::map<std::string, std::tuple<uintmax_t, int64_t, unsigned, std::string>>;
// Records size, modification time in nanoseconds, mode and content for every path, keyed by full
// path, so that comparing two snapshots shows whether anything in the backup changed. The `lstat`
// result is not checked.
Snapshot snapshot(const std::string& root) {
    Snapshot s;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st;
        lstat(e.path().c_str(), &st);
        std::string content;
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The time folds into one number, e.g. 2 s and 5 ns give 2000000005.
        s[e.path()] = {e.is_regular_file() ? e.file_size() : 0,
                       st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec, st.st_mode, content};
    }
    return s;
}

// DEVICE/BACKUP.sha256 as coreutils writes it.
void write_manifest(const tx::test::Backup& b) {
    // The manifest lies in the device folder, beside the backup folder, named after it with
    // `.sha256`, and lists paths that start with the folder's name. The NUL-separated
    // `find`/`sort`/`xargs` pipeline keeps names with spaces whole, and `LC_ALL=C` sorts by bytes.
    const std::string name = std::filesystem::path(b.folder).filename();
    const std::string command = "cd '" + b.device + "' && find '" + name +
                                "' -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum > '" +
                                name + ".sha256'";
    QCOMPARE(std::system(command.c_str()), 0);
}

// Flips one byte of a read-only file, keeping its mode.
void flip_byte(const std::string& path, long at) {
    // The file is made writable only for the change and then set back to read-only; XOR with 0x01
    // changes the byte while keeping the file's size.
    QCOMPARE(::chmod(path.c_str(), 0644), 0);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    char c = 0;
    f.get(c);
    f.seekp(at);
    f.put(static_cast<char>(c ^ 0x01));
    f.close();
    QCOMPARE(::chmod(path.c_str(), 0444), 0);
}

class Viewer {
  public:
    Viewer() { window.show(); }

    void open(const std::string& folder) {
        QSignalSpy opened(&window, &ViewerWindow::backup_opened);
        window.open_folder(folder);
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, kHangGuard);
    }
    // The spy is set up before the click so a check that finishes at once is not missed; that is
    // also why either `checking()` or an already finished signal is accepted right after the
    // click.
    void check() {
        QSignalSpy finished(&window, &ViewerWindow::check_finished);
        QVERIFY(child<QPushButton>("checkButton")->isEnabled());
        QTest::mouseClick(child<QPushButton>("checkButton"), Qt::LeftButton);
        QVERIFY(window.checking() || finished.count() == 1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kHangGuard);
        QVERIFY(!window.checking());
    }
    QString summary() { return child<QLabel>("checkSummary")->text(); }
    // The cast assumes the tree view's model is a TreeModel.
    TreeModel* model() { return static_cast<TreeModel*>(child<QTreeView>("tree")->model()); }
    // The entry of a path below the backup folder, or -1.
    int entry(const std::string& relative) {
        const BackupTree* tree = model()->tree();
        for (int i = 1; i < static_cast<int>(tree->entries.size()); ++i) {
            if (tree->relative_path(i) == relative) return i;
        }
        return -1;
    }
    // The rows of the result list: path -> what it says.
    std::map<QString, QString> problems() {
        std::map<QString, QString> rows;
        auto* list = child<QTreeWidget>("checkList");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows[list->topLevelItem(i)->text(0)] = list->topLevelItem(i)->text(1);
        return rows;
    }

    // `qFatal` stops the whole test program when a widget is not found, instead of failing a
    // single test.
    template <typename W>
    W* child(const char* name) {
        W* w = window.findChild<W*>(QString::fromUtf8(name));
        if (!w) qFatal("no widget %s", name);
        return w;
    }

    ViewerWindow window;
};

}  // namespace

class CheckTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The check column stays hidden until a check has run, and the result list stays hidden when
    // there is nothing to report.
    void a_whole_backup_matches() {
        QTemporaryDir dir;
        tx::test::Backup b = tx::test::make_backup(dir.path().toStdString(), 40);
        write_manifest(b);
        // The snapshot is taken of `b.data`, and taking it again at the end shows the check
        // changed nothing.
        const Snapshot before = snapshot(b.data);
        Viewer v;
        v.open(b.folder);
        QVERIFY(v.child<QTreeView>("tree")->isColumnHidden(TreeModel::kCheck));
        v.check();
        QVERIFY(
            v.summary().startsWith(u8("Kopia zgodna z sumami kontrolnymi: sprawdzono plików: 41")));
        QCOMPARE(v.child<QProgressBar>("checkProgress")->value(),
                 v.child<QProgressBar>("checkProgress")->maximum());
        QVERIFY(!v.child<QTreeWidget>("checkList")->isVisible());
        const int invoice = v.entry(tx::test::kInvoicePath);
        QVERIFY(invoice > 0);
        QCOMPARE(v.model()->mark_of(invoice), int(TAVRINEX_VERIFY_MATCHES));
        QVERIFY(!v.child<QTreeView>("tree")->isColumnHidden(TreeModel::kCheck));
        QVERIFY(snapshot(b.data) == before);
    }

    // The files are sorted so the picks are the same on every run; indices 3, 7 and 9 need at
    // least ten files.
    void changed_missing_and_extra_files_are_named_and_marked() {
        QTemporaryDir dir;
        tx::test::Backup b = tx::test::make_backup(dir.path().toStdString(), 40);
        write_manifest(b);
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(b.folder)) {
            if (e.is_regular_file()) files.push_back(e.path().string().substr(b.folder.size() + 1));
        }
        std::sort(files.begin(), files.end());
        // One missing before the folder is opened, one gone while it is shown.
        const std::string changed = files[3], missing = files[7], gone = files[9];
        flip_byte(b.folder + "/" + changed, 100);
        QVERIFY(std::filesystem::remove(b.folder + "/" + missing));
        const std::string folder_of_changed =
            std::filesystem::path(b.folder + "/" + changed).parent_path();
        // The extra file goes beside the changed one, so both are found in the same folder.
        tx::test::write_file(folder_of_changed + "/EXTRA.TXT", "dopisany");
        const std::string extra = folder_of_changed.substr(b.folder.size() + 1) + "/EXTRA.TXT";
        Viewer v;
        v.open(b.folder);
        QCOMPARE(v.entry(missing), -1);
        QVERIFY(std::filesystem::remove(b.folder + "/" + gone));
        // The snapshot is taken after every change the test makes, so only the check itself could
        // change what follows.
        const Snapshot before = snapshot(b.data);

        v.check();
        // The counts follow the setup: one changed byte, two files removed (before and after
        // opening), one file added.
        QVERIFY2(
            v.summary().startsWith(u8("Kopia NIE ZGADZA SIĘ z sumami kontrolnymi: "
                                      "zmienione: 1, brakujące: 2, spoza sum kontrolnych: 1,")),
            qPrintable(v.summary()));
        QVERIFY(v.summary().contains(u8("usuń pliki oznaczone jako ZMIENIONY")));
        auto rows = v.problems();
        QCOMPARE(rows.size(), size_t(4));
        QCOMPARE(rows[QString::fromStdString(changed)], u8("ZMIENIONY"));
        QCOMPARE(rows[QString::fromStdString(missing)], u8("BRAK NA DYSKU"));
        QCOMPARE(rows[QString::fromStdString(gone)], u8("BRAK NA DYSKU"));
        QCOMPARE(rows[QString::fromStdString(extra)], u8("spoza sum kontrolnych"));

        // The tree: the changed file marked, the missing ones shown where they would stand.
        const int changed_entry = v.entry(changed);
        QVERIFY(changed_entry > 0);
        QCOMPARE(v.model()->mark_of(changed_entry), int(TAVRINEX_VERIFY_CHANGED));
        for (const std::string& path : {missing, gone}) {
            const int entry = v.entry(path);
            QVERIFY(entry > 0);
            QCOMPARE(v.model()->mark_of(entry), int(TAVRINEX_VERIFY_MISSING));
            // Besides its mark, each missing file has an entry flagged as missing, even the one
            // the tree did not show when opened.
            QVERIFY(v.model()->tree()->entries[entry].missing);
        }
        QCOMPARE(v.model()->mark_of(v.entry(extra)), int(TAVRINEX_VERIFY_NOT_LISTED));
        const QModelIndex mark =
            v.model()->index_of(changed_entry).siblingAtColumn(TreeModel::kCheck);
        QCOMPARE(mark.data().toString(), u8("ZMIENIONY"));
        // The tree unfolds the folder of the changed file so its mark can be seen.
        QVERIFY(
            v.child<QTreeView>("tree")->isExpanded(v.model()->index_of(changed_entry).parent()));

        // Choosing a row of the result shows its file in the tree.
        auto* list = v.child<QTreeWidget>("checkList");
        // Choosing the missing file's row must move the tree's current index to that file's entry.
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(0) == QString::fromStdString(missing))
                list->setCurrentItem(list->topLevelItem(i));
        }
        QCOMPARE(v.model()->entry_of(v.child<QTreeView>("tree")->currentIndex()), v.entry(missing));
        QVERIFY(snapshot(b.data) == before);
    }

    // A five-file backup without a manifest: the summary names the manifest the check expected to
    // find.
    void a_backup_without_checksums_and_a_bad_line_are_said_plainly() {
        QTemporaryDir dir;
        tx::test::Backup b = tx::test::make_backup(dir.path().toStdString(), 5);
        Viewer v;
        v.open(b.folder);
        v.check();
        QVERIFY2(v.summary().startsWith(u8("Brak pliku sum kontrolnych ")),
                 qPrintable(v.summary()));
        QVERIFY(v.summary().contains(u8("20240301_0007.sha256")));

        // The manifest is written only now, and the same window is checked again to read it.
        write_manifest(b);
        // Six card files: lines 1 to 6.
        std::ofstream(b.device + "/20240301_0007.sha256", std::ios::app)
            << "0000  20240301_0007/R0000001.TXT\n"
            << std::string(64, 'a') << "  20240301_0007/../STATUS.TXT\n";
        // One appended line has a hash that is too short, the other a full-length hash whose path
        // climbs out of the backup folder with "..".
        v.check();
        QVERIFY2(v.summary().contains(u8("błędne wiersze sum: 2")), qPrintable(v.summary()));
        auto rows = v.problems();
        QCOMPARE(rows.size(), size_t(2));
        // The malformed line yields no path, so its row is filed under the empty string.
        QCOMPARE(rows[QString()], u8("błędny wiersz 7 pliku sum kontrolnych"));
        QCOMPARE(rows[u8("20240301_0007/../STATUS.TXT")],
                 u8("wiersz 8 pliku sum odrzucony: ścieżka poza folderem kopii"));
    }
};

// `QTEST_MAIN` rather than the guiless variant, since the window's widgets need a full application
// object.
QTEST_MAIN(CheckTest)
#include "check_test.moc"
