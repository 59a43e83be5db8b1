// SPDX-License-Identifier: MIT
// The viewer's window on the offscreen platform: a backup made from the simulator's card
// opened with its summary, a search that finds a document and shows it, CP1250 shown with its
// Polish letters, a 200 MB file paged, and folders that are missing or incomplete. Nothing in
// the backup changes.

#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <map>
#include <tuple>

#include "viewer/tree_model.h"
#include "viewer/viewer_support.h"
#include "viewer/viewer_window.h"

using namespace tx::viewer;

namespace {

// Every QTRY wait in this file uses this as its timeout, so a slow machine still passes and only a
// real hang fails a test.
constexpr int kHangGuard = 60000;  // ms; only against a hang

// Test strings are UTF-8 literals; decoding them as UTF-8 lets Polish letters such as "ł" compare
// equal to what the window shows.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Everything about every file that the viewer could change.
using Snapshot = std::map<std::string, std::tuple<uintmax_t, int64_t, unsigned>>;
// Each path maps to its size (0 for anything but a regular file), its modification time in
// nanoseconds and its mode bits. Comparing two snapshots therefore catches a write, a touch or a
// chmod, such as a read-only card file losing its mode. lstat describes a link itself instead of
// its target.
Snapshot snapshot(const std::string& root) {
    Snapshot s;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st;
        lstat(e.path().c_str(), &st);
        s[e.path()] = {e.is_regular_file() ? e.file_size() : 0,
                       st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec, st.st_mode};
    }
    return s;
}

// Drives a shown ViewerWindow through its named child widgets. Each action waits for the window's
// own signal, so the next check sees finished work rather than work still on its way.
class Viewer {
  public:
    // The window must be shown because isVisible() is false for every child of a hidden window,
    // and the tests check visibility.
    Viewer() { window.show(); }

    void open(const std::string& folder) {
        // The spy is made before open_folder so that a signal emitted inside the call itself is
        // still counted.
        QSignalSpy opened(&window, &ViewerWindow::backup_opened);
        window.open_folder(folder);
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, kHangGuard);
    }
    void search(const QString& text) {
        QSignalSpy finished(&window, &ViewerWindow::search_finished);
        auto* edit = child<QLineEdit>("searchEdit");
        edit->setText(text);
        // Return in the search field starts the search, as a user would.
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kHangGuard);
    }
    // Chooses a hit in the list, as a click does, and waits for its page.
    void choose_hit(int row) {
        // The spy comes first for the same reason as in open: the page may be shown during
        // setCurrentItem.
        QSignalSpy shown(&window, &ViewerWindow::page_shown);
        auto* list = child<QTreeWidget>("hits");
        list->setCurrentItem(list->topLevelItem(row));
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kHangGuard);
    }
    void choose_file(const std::string& relative) {
        auto* model = static_cast<TreeModel*>(child<QTreeView>("tree")->model());
        // Stays -1 when no file's relative path matches, and the QVERIFY below then fails the
        // test; when paths repeat, the last match wins.
        int entry = -1;
        for (int file : model->tree()->files) {
            if (model->tree()->relative_path(file) == relative) entry = file;
        }
        QVERIFY(entry > 0);
        QSignalSpy shown(&window, &ViewerWindow::page_shown);
        child<QTreeView>("tree")->setCurrentIndex(model->index_of(entry));
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kHangGuard);
    }
    void click_and_wait(const char* button) {
        QSignalSpy shown(&window, &ViewerWindow::page_shown);
        QTest::mouseClick(child<QToolButton>(button), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kHangGuard);
    }
    // Gives the text of the single extra selection, and an empty string when there is none or more
    // than one, so "no mark" is a definite result.
    QString marked() {
        auto marks = child<QPlainTextEdit>("content")->extraSelections();
        return marks.size() == 1 ? marks[0].cursor.selectedText() : QString();
    }
    QString text(const char* label) { return child<QLabel>(label)->text(); }
    QString content() { return child<QPlainTextEdit>("content")->toPlainText(); }

    template <typename W>
    W* child(const char* name) {
        W* w = window.findChild<W*>(QString::fromUtf8(name));
        // qFatal ends the run here instead of letting a test dereference a null widget.
        if (!w) qFatal("no widget %s", name);
        return w;
    }

    ViewerWindow window;
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        // 400 receipts; the summary test expects "Plików: 401" for this backup folder.
        backup_ = tx::test::make_backup(dir_.path().toStdString(), 400);
        // A journal file of 200 MB (a hole in the middle, so no disk is used), in a backup
        // folder of its own so that only its own test searches it.
        big_folder_ = backup_.device + "/20240302_0008";
        std::string head;
        // Numbered lines are added until the head reaches at least 100 KiB. The first page then
        // starts with "WIERSZ 1\r\nWIERSZ 2\r\n", which the paging test sees as LF lines.
        for (int n = 1; head.size() < 100 * 1024; ++n)
            head += "WIERSZ " + std::to_string(n) + "\r\n";
        std::filesystem::create_directories(big_folder_);
        // 200ull << 20 is 209,715,200 bytes. The tail is written at the very end, so its hit lies
        // on the last page.
        tx::test::write_sparse(big_folder_ + "/DZIENNIK.TXT", head, 200ull << 20,
                               "\r\nOSTATNI PARAGON 9999\r\n");
        // Taken after every fixture, including the big folder, so cleanupTestCase compares only
        // what the viewer itself could have changed.
        before_ = snapshot(backup_.data);
    }
    // The viewer only reads.
    void cleanupTestCase() { QVERIFY(snapshot(backup_.data) == before_); }

    void opens_a_backup_with_its_summary() {
        Viewer v;
        v.open(backup_.folder);
        QString header = v.text("summaryHeader");
        for (const char* line : tx::test::kHeaderLines)
            QVERIFY(header.contains(u8(line)));
        QVERIFY(v.child<QLabel>("summaryHeader")->isVisible());
        QVERIFY(v.text("summaryTime")
                    .contains(QString::fromStdString(backup_.status_date + ", godz. " +
                                                     backup_.status_time)));
        // 150 and 1950 are the report counts that write_status puts into STATUS.TXT.
        QVERIFY(v.text("summaryReports").contains(u8("150")));
        QVERIFY(v.text("summaryReports").contains(u8("1950")));
        QCOMPARE(v.text("summaryNote"), QString());
        QVERIFY(v.text("summaryFolder").contains(u8("20240301_0007")));
        // QVERIFY2 prints the label's actual text when the prefix does not match.
        QVERIFY2(v.text("counts").startsWith(u8("Plików: 401,")), qPrintable(v.text("counts")));
        QVERIFY(v.child<QPushButton>("searchButton")->isEnabled());
    }

    void a_search_finds_a_receipt_and_shows_it() {
        Viewer v;
        v.open(backup_.folder);
        v.search(u8("0000123"));
        auto* list = v.child<QTreeWidget>("hits");
        QVERIFY(list->isVisible());
        QCOMPARE(list->topLevelItemCount(), 2);
        QVERIFY(list->topLevelItem(0)->text(0).endsWith(u8("R0000123.TXT")));
        QCOMPARE(list->topLevelItem(0)->text(1), u8("nazwa"));
        QCOMPARE(list->topLevelItem(1)->text(1), u8("1"));
        QCOMPARE(list->topLevelItem(1)->text(2), u8("PARAGON FISKALNY nr 0000123"));
        QVERIFY(v.text("searchStatus").startsWith(u8("Trafień: 2 w plikach: 1")));

        // Choosing a hit shows its file, marks the found text and selects the same file in the
        // tree, so the tree, the page and the hit list agree on one entry.
        v.choose_hit(1);
        QVERIFY(v.content().startsWith(u8("PARAGON FISKALNY nr 0000123\n")));
        QCOMPARE(v.marked(), u8("0000123"));
        auto* tree = v.child<QTreeView>("tree");
        QCOMPARE(tree->currentIndex().data().toString(), u8("R0000123.TXT"));
        QCOMPARE(v.window.shown_entry(), v.window.hits()[1].entry);

        // A search that finds nothing must also empty the list left by the previous search.
        v.search(u8("brak takiego tekstu"));
        QCOMPARE(list->topLevelItemCount(), 0);
        QVERIFY(v.text("searchStatus").startsWith(u8("Nie znaleziono")));
    }

    void shows_cp1250_with_its_polish_letters() {
        Viewer v;
        v.open(backup_.folder);
        v.choose_file(tx::test::kInvoicePath);
        QString expected = u8(tx::test::kInvoiceText);
        // The window shows LF line ends, so the expected text has its CR LF pairs replaced before
        // the comparison.
        expected.replace(u8("\r\n"), u8("\n"));
        QCOMPARE(v.content(), expected);
        QVERIFY(v.text("fileLabel").contains(u8("CP1250")));
        // The invoice fits on one page, so the page bar stays hidden.
        QVERIFY(!v.child<QWidget>("pageBar")->isVisible());

        // The lowercase search finds "Łoś". The match ignores case across Polish letters, and the
        // mark keeps the file's own case.
        v.search(u8("łoś"));
        v.choose_hit(0);
        QCOMPARE(v.marked(), u8("Łoś"));
    }

    // 200 MB are shown a page at a time; the hit at the end opens the last page.
    void pages_through_a_200_mb_file() {
        Viewer v;
        v.open(big_folder_);
        v.search(u8("ostatni paragon"));
        QCOMPARE(v.child<QTreeWidget>("hits")->topLevelItemCount(), 1);
        v.choose_hit(0);
        // Integer division by the page size. For example, a 1 MiB page gives 200 pages: the last
        // index is 199 (0-based) and the spin box shows 200 (1-based).
        const int pages = (200 << 20) / int(kTextPageSize);
        QCOMPARE(v.window.shown_page().index, pages - 1);
        QCOMPARE(v.child<QSpinBox>("pageSpin")->value(), pages);
        QVERIFY(v.child<QWidget>("pageBar")->isVisible());
        QCOMPARE(v.marked(), u8("OSTATNI PARAGON"));
        // Even the last page of a 200 MB file stays within one page plus kLineEndReach characters.
        QVERIFY(v.content().size() <= int(kTextPageSize + kLineEndReach));

        v.click_and_wait("previousPage");
        QCOMPARE(v.window.shown_page().index, pages - 2);
        // The mark belongs only to the hit's page, so the page before it has none.
        QCOMPARE(v.marked(), QString());
        QSignalSpy shown(&v.window, &ViewerWindow::page_shown);
        // Setting the spin box to 1 loads the first page; the spy is made before setValue.
        v.child<QSpinBox>("pageSpin")->setValue(1);
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kHangGuard);
        QVERIFY(v.content().startsWith(u8("WIERSZ 1\nWIERSZ 2\n")));
        QVERIFY(!v.child<QToolButton>("previousPage")->isEnabled());
    }

    // A new search or folder replaces the work still running; nothing of the old reaches the
    // window.
    void new_work_replaces_running_work() {
        Viewer v;
        v.open(backup_.folder);
        // A one-letter search over 400 receipts is started directly, without waiting, so it is
        // still running when the next search begins.
        v.child<QLineEdit>("searchEdit")->setText(u8("a"));
        v.window.start_search();
        QVERIFY(v.window.searching());
        v.search(u8("nr 0000042"));
        // The second search replaces the first one. Every remaining hit must contain "nr 0000042",
        // so no hit of the first search got into the list.
        for (const SearchHit& hit : v.window.hits()) {
            QVERIFY(hit.context.contains(u8("nr 0000042"), Qt::CaseInsensitive));
        }
        QCOMPARE(v.child<QTreeWidget>("hits")->topLevelItemCount(), 1);

        v.child<QLineEdit>("searchEdit")->setText(u8("a"));
        v.window.start_search();
        // Stop takes effect at once: searching() is already false right after the click, with no
        // wait.
        QTest::mouseClick(v.child<QPushButton>("stopButton"), Qt::LeftButton);
        QVERIFY(!v.window.searching());
        QVERIFY(v.text("searchStatus").startsWith(u8("Przerwano")));

        // Another folder while a search and a page are still on their way.
        v.window.start_search();
        auto* tree = v.child<QTreeView>("tree");
        auto* model = static_cast<TreeModel*>(tree->model());
        // A page load of the first file is requested here while a search is still running; opening
        // the big folder must drop both.
        tree->setCurrentIndex(model->index_of(model->tree()->files[0]));
        v.open(big_folder_);
        QVERIFY(!v.window.searching());
        // -1 means no entry is shown after the other folder opens.
        QCOMPARE(v.window.shown_entry(), -1);
        QCOMPARE(v.child<QTreeWidget>("hits")->topLevelItemCount(), 0);
    }

    void says_what_is_missing() {
        QTemporaryDir dir;
        // A two-receipt backup in its own temporary folder without STATUS.TXT. It lies outside
        // backup_.data, so the read-only check does not cover it.
        tx::test::Backup bare = tx::test::make_backup(dir.path().toStdString(), 2, false);
        Viewer v;
        v.open(bare.folder);
        QVERIFY(v.text("summaryNote").contains(u8("STATUS.TXT")));
        QVERIFY(!v.child<QLabel>("summaryHeader")->isVisible());
        // The search stays possible without STATUS.TXT.
        QVERIFY(v.child<QPushButton>("searchButton")->isEnabled());

        // STATUS.TXT of a later backup of the same device.
        std::string older = bare.device + "/20230101_0001";
        std::filesystem::create_directories(older);
        // STATUS.TXT is written only after the older folder exists, so it describes 20240301_0007,
        // the last backup, and opening the older folder must say so.
        tx::test::write_status(bare);
        v.open(older);
        QVERIFY(v.text("summaryNote").contains(u8("opisuje ostatnią kopię (20240301_0007)")));

        // A backup folder that does not exist: the note says it cannot be read, and search is
        // switched off.
        v.open(bare.device + "/none");
        QVERIFY(v.text("summaryNote").contains(u8("Nie można odczytać folderu kopii")));
        QVERIFY(!v.child<QPushButton>("searchButton")->isEnabled());
    }

  private:
    // Holds every shared fixture while the test object lives; a QTemporaryDir removes its folder
    // on destruction by default.
    QTemporaryDir dir_;
    tx::test::Backup backup_;
    std::string big_folder_;
    Snapshot before_;
};

// QTEST_MAIN creates the application and runs the private slots: initTestCase first, each test in
// turn, and cleanupTestCase last.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
