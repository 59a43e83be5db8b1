// SPDX-License-Identifier: MIT
// The scanned tree of a backup and the search across it: names of any bytes, links and pipes
// left alone, letter case ignored in CP1250 and UTF-8, hits found once across chunk borders,
// and a search that can be stopped.

#include "viewer/search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <filesystem>

#include "viewer/viewer_support.h"

using namespace tx::viewer;

namespace {

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Searches one file and passes 7 as the entry number, which each hit must carry back; the callback
// keeps every hit and returns true. An error from search_file is only logged, so a test sees it as
// missing hits.
std::vector<SearchHit> hits_in(const std::string& path, const QString& text,
                               const StopCheck& stopped = {}) {
    std::vector<SearchHit> hits;
    QString error = search_file(
        path, 7, make_pattern(text),
        [&](SearchHit&& hit) {
            hits.push_back(std::move(hit));
            return true;
        },
        stopped);
    if (!error.isEmpty()) qWarning() << error;
    return hits;
}

// Searches every file of the tree and collects hit batches in the order they arrive, ignoring the
// int passed with each batch. The outcome is copied out only when a pointer is given.
std::vector<SearchHit> search_all(const BackupTree& tree, const QString& text,
                                  SearchOutcome* outcome = nullptr, int max_hits = kMaxHits) {
    std::vector<SearchHit> all;
    SearchOutcome o = search_backup(
        tree, make_pattern(text),
        [&](int, std::vector<SearchHit>&& hits) {
            for (SearchHit& h : hits)
                all.push_back(std::move(h));
        },
        {}, max_hits);
    if (outcome) *outcome = o;
    return all;
}

// Walks tree.files in order, comparing relative paths, and returns -1 when none matches.
int entry_named(const BackupTree& tree, const std::string& relative) {
    for (int file : tree.files) {
        if (tree.relative_path(file) == relative) return file;
    }
    return -1;
}

}  // namespace

class SearchTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void scans_names_of_any_bytes_and_leaves_links_alone() {
        QTemporaryDir dir;
        const std::string root = dir.path().toStdString();
        // The names mix upper and lower case, a line feed and bytes that are not valid UTF-8. They
        // must be kept byte for byte and sorted by their bytes.
        for (const char* name :
             {"b/1.txt", "a/2.txt", "z.txt", "A.txt", "x\ny.txt", "\xB3\xF3\x64\x9F.txt"}) {
            tx::test::write_file(root + "/" + name, "x");
        }
        // The link to /etc and the FIFO must be counted as skipped, not followed or opened.
        QCOMPARE(symlink("/etc", (root + "/link").c_str()), 0);
        QCOMPARE(mkfifo((root + "/fifo").c_str(), 0600), 0);

        BackupTree tree = scan_backup(root);
        QVERIFY(tree.error.isEmpty());
        // The two skipped entries are the link and the FIFO, and the two folders are a and b.
        QCOMPARE(tree.skipped, 2);
        QCOMPARE(tree.folders, 2);
        std::vector<std::string> order;
        for (int file : tree.files)
            order.push_back(tree.relative_path(file));
        // Folders first, then files, each in byte order; names kept as they are on disk.
        std::vector<std::string> expected{"a/2.txt",  "b/1.txt", "A.txt",
                                          "x\ny.txt", "z.txt",   "\xB3\xF3\x64\x9F.txt"};
        // 'A' (0x41) sorts before 'x' (0x78) and 'z' (0x7A), and the name starting with 0xB3 comes
        // last. So the order compares bytes as unsigned, with upper case before lower case.
        QCOMPARE(order, expected);
        // path_of joins the root and the relative name and keeps the line feed as it is.
        QCOMPARE(tree.path_of(tree.files[3]), root + "/x\ny.txt");
        QCOMPARE(tree.entries[tree.files[0]].row, 0);
    }

    void scans_thousands_of_files() {
        QTemporaryDir dir;
        tx::test::Backup b = tx::test::make_backup(dir.path().toStdString(), 3000);
        BackupTree tree = scan_backup(b.folder);
        int files = 0, folders = 0;
        // The standard library gives the reference counts: every directory below the folder counts
        // as a folder, and every other entry counts as a file.
        for (const auto& e : std::filesystem::recursive_directory_iterator(b.folder)) {
            (e.is_directory() ? folders : files)++;
        }
        QCOMPARE(int(tree.files.size()), files);
        QCOMPARE(tree.folders, folders);
        // make_backup also writes the invoice into the folder, so more than the 3000 requested
        // files are expected.
        QVERIFY(files > 3000);
        // A folder that does not exist must be reported through error.
        QVERIFY(!scan_backup(b.folder + "/none").error.isEmpty());
    }

    // The same words in CP1250 and in UTF-8, found in any letter case, at their byte offsets.
    void finds_polish_text_in_either_encoding_data() {
        QTest::addColumn<bool>("utf8");
        QTest::newRow("cp1250") << false;
        QTest::newRow("utf-8") << true;
    }
    void finds_polish_text_in_either_encoding() {
        QFETCH(bool, utf8);
        QTemporaryDir dir;
        std::string path = dir.filePath("f.txt").toStdString();
        std::string text = tx::test::kInvoiceText;
        // The expected hits are byte positions in these same bytes. "gęślą" is 8 bytes in UTF-8
        // and 5 in CP1250, and hits[0].length must follow whichever encoding the row uses.
        std::string bytes = utf8 ? text : tx::test::cp1250(text);
        tx::test::write_file(path, bytes);
        std::string word = utf8 ? std::string("GĘŚLĄ") : tx::test::cp1250("GĘŚLĄ");
        std::string lower = utf8 ? std::string("gęślą") : tx::test::cp1250("gęślą");
        std::vector<SearchHit> hits = hits_in(path, u8("gĘśLą"));
        QCOMPARE(hits.size(), size_t(2));
        QCOMPARE(hits[0].offset, uint64_t(bytes.find(lower)));
        QCOMPARE(hits[0].length, uint64_t(lower.size()));
        QCOMPARE(hits[0].line, int64_t(3));
        QCOMPARE(hits[0].entry, 7);
        // The context is the whole decoded line without its CR LF, and context_start and
        // context_length mark the match inside it.
        QCOMPARE(hits[0].context, u8("Zażółć gęślą jaźń, 2 szt. x 12,50 = 25,00 zł"));
        QCOMPARE(hits[0].context.mid(hits[0].context_start, hits[0].context_length), u8("gęślą"));
        QCOMPARE(hits[1].offset, uint64_t(bytes.find(word)));
        QCOMPARE(hits[1].line, int64_t(4));
        QCOMPARE(hits_in(path, u8("25,00 ZŁ")).size(), size_t(1));
        // A letter CP1250 lacks cannot be in a CP1250 file.
        QCOMPARE(hits_in(path, u8("Ж")).size(), size_t(0));
    }

    // Hits placed around the borders of the 1 MiB chunks are each found once, with their
    // offsets and line numbers the same as a search of the whole text.
    void finds_hits_across_chunk_borders_once() {
        QTemporaryDir dir;
        std::string path = dir.filePath("big.txt").toStdString();
        // Dots with a line feed at every 97th byte from offset 0 give known line numbers. The 500
        // extra bytes let a needle begin exactly at the last border.
        std::string text(3 * kSearchChunk + 500, '.');
        for (size_t i = 0; i < text.size(); i += 97)
            text[i] = '\n';
        const std::string needle = "Paragon 0000123";
        std::vector<size_t> places;
        for (size_t border = kSearchChunk; border < text.size(); border += kSearchChunk) {
            // Per border, the needle starts on it, straddles it by 1 or needle.size() - 1 bytes,
            // or ends right on it. The kContextAfter cases move the border into or just past the
            // context that follows the needle, and 300 bytes back keeps the needle clear of the
            // border.
            for (size_t back :
                 {size_t(0), size_t(1), needle.size() - 1, needle.size(), kContextAfter,
                  kContextAfter + needle.size(), kContextAfter + needle.size() + 1, size_t(300)}) {
                places.push_back(border - back);
            }
        }
        // Sorting and removing duplicates gives ascending starts. A start that would overlap the
        // needle placed before it is skipped, so expected lists only the needles actually written,
        // in offset order.
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        std::vector<size_t> expected;
        for (size_t at : places) {
            if (!expected.empty() && at < expected.back() + needle.size()) continue;
            // A needle may cover a line feed, which is why line numbers are counted later on the
            // final text.
            text.replace(at, needle.size(), needle);
            expected.push_back(at);
        }
        tx::test::write_file(path, text);
        std::vector<SearchHit> hits = hits_in(path, u8("PARAGON 0000123"));
        QCOMPARE(hits.size(), expected.size());
        for (size_t i = 0; i < hits.size(); ++i) {
            QCOMPARE(hits[i].offset, uint64_t(expected[i]));
            // The expected line is 1 plus the number of line feeds before the hit in the text as
            // written.
            auto lines = std::count(text.begin(), text.begin() + long(expected[i]), '\n');
            QCOMPARE(hits[i].line, int64_t(lines + 1));
            QCOMPARE(hits[i].context.mid(hits[i].context_start, hits[i].context_length),
                     QString::fromStdString(needle));
        }
    }

    void stops_between_chunks() {
        QTemporaryDir dir;
        std::string path = dir.filePath("big.txt").toStdString();
        std::string text(3 * kSearchChunk, 'x');
        // "ABCDE" every 64 KiB puts 16 hits in each 1 MiB chunk.
        for (size_t at = 0; at + 10 < text.size(); at += 64 * 1024)
            text.replace(at, 5, "ABCDE");
        tx::test::write_file(path, text);
        int asked = 0;
        // The stop check answers false on its first call and true on every later call. The search
        // must report some hits from the first chunk and none from later chunks.
        std::vector<SearchHit> hits = hits_in(path, u8("abcde"), [&] { return ++asked > 1; });
        QVERIFY(!hits.empty());
        for (const SearchHit& h : hits)
            QVERIFY(h.offset < kSearchChunk);
        // A check that is true from the start yields no hits at all.
        QCOMPARE(hits_in(path, u8("abcde"), [] { return true; }).size(), size_t(0));
    }

    // A receipt number names the file and opens its first line.
    void searches_a_whole_backup_in_names_and_contents() {
        QTemporaryDir dir;
        tx::test::Backup b = tx::test::make_backup(dir.path().toStdString(), 40);
        BackupTree tree = scan_backup(b.folder);
        SearchOutcome outcome;
        // "0000007" appears both in the name R0000007.TXT and in the first line of that receipt.
        std::vector<SearchHit> hits = search_all(tree, u8("0000007"), &outcome);
        QCOMPARE(outcome.files_searched, int(tree.files.size()));
        QCOMPARE(outcome.hits, 2);
        QVERIFY(!outcome.truncated && !outcome.stopped);
        QCOMPARE(hits.size(), size_t(2));
        // The name hit comes before the content hit of the same entry, and its context ends with
        // the file name.
        QVERIFY(hits[0].in_name);
        QVERIFY(hits[0].context.endsWith(u8("R0000007.TXT")));
        QVERIFY(!hits[1].in_name);
        QCOMPARE(hits[1].entry, hits[0].entry);
        QCOMPARE(hits[1].line, int64_t(1));
        QCOMPARE(hits[1].offset, uint64_t(20));
        QCOMPARE(hits[1].context, u8("PARAGON FISKALNY nr 0000007"));

        // The CP1250 invoice holds "Łoś", which "ŁOŚ" matches whatever the letter case, and no
        // other file matches.
        std::vector<SearchHit> invoice = search_all(tree, u8("ŁOŚ"));
        QCOMPARE(invoice.size(), size_t(1));
        QCOMPARE(invoice[0].entry, entry_named(tree, tx::test::kInvoicePath));
    }

    void stops_at_the_hit_limit_and_counts_unreadable_files() {
        QTemporaryDir dir;
        tx::test::Backup b = tx::test::make_backup(dir.path().toStdString(), 30);
        BackupTree tree = scan_backup(b.folder);
        SearchOutcome outcome;
        // With a limit of 10, the search must return exactly 10 hits, set truncated, and search
        // fewer files than the tree holds.
        QCOMPARE(search_all(tree, u8("paragon"), &outcome, 10).size(), size_t(10));
        QVERIFY(outcome.truncated);
        QVERIFY(outcome.files_searched < int(tree.files.size()));

        // The file's folder keeps its mode, since make_read_only changes only regular files, so
        // the file can be deleted; the tree still lists it.
        QCOMPARE(unlink(tree.path_of(tree.files[0]).c_str()), 0);
        search_all(tree, u8("paragon"), &outcome);
        // The deleted file is counted as unreadable and also as searched, and the search goes on
        // through the rest.
        QCOMPARE(outcome.unreadable, 1);
        QCOMPARE(outcome.files_searched, int(tree.files.size()));
    }
};

QTEST_GUILESS_MAIN(SearchTest)
#include "search_test.moc"
