// SPDX-License-Identifier: MIT
#include "viewer/backup_check.h"

#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "common/text_codec.h"

namespace tx::viewer {

namespace {

// The context passed to the Driver's callbacks. Its pointers point into check_backup's locals and
// are valid only while TxVerifyBackup runs.
struct Run {
    CheckReport* report;
    const std::function<void(int)>* progress;
    const std::function<bool()>* stopped;
};

void take_item(const TavrinexVerifyItem* item, void* context) {
    auto* run = static_cast<Run*>(context);
    // Nothing may be thrown back through the Driver.
    try {
        CheckedFile file;
        file.kind = item->kind;
        file.manifest_path = item->path;
        // The manifest names paths with the backup folder's name first. The part after the first
        // "/" is the path as the tree names it: "CARD/DCIM/a.jpg" gives "DCIM/a.jpg".
        const size_t slash = file.manifest_path.find('/');
        // Bad and refused lines, and a path without "/", keep `path` empty, so marked_tree passes
        // over them.
        if (item->kind != TAVRINEX_VERIFY_BAD_LINE && item->kind != TAVRINEX_VERIFY_REFUSED_LINE &&
            slash != std::string::npos)
            file.path = file.manifest_path.substr(slash + 1);
        file.line = item->line;
        file.error = item->error;
        // An item that cannot be stored is left out of `files`. The summary counts come from the
        // Driver and do not depend on it.
        run->report->files.push_back(std::move(file));
    } catch (...) {
    }
}

int take_progress(uint64_t done, uint64_t total, void* context) {
    auto* run = static_cast<Run*>(context);
    try {
        if (*run->progress) {
            // A total of 0 counts as finished, which also avoids dividing by zero. Having read 3
            // MB of 12 MB reports 250 on the 0..1000 scale.
            const double share = total == 0 ? 1.0 : static_cast<double>(done) / total;
            (*run->progress)(static_cast<int>(share * kCheckProgressMax));
        }
        // Returning 1 asks the Driver to stop; an empty `stopped` never stops the check.
        return *run->stopped && (*run->stopped)() ? 1 : 0;
    } catch (...) {
        // A callback that throws ends the check rather than letting the exception cross the
        // Driver.
        return 1;
    }
}

QString reason(int error) {
    return error == 0 ? QStringLiteral("to nie jest zwykły plik")
                      : QString::fromLocal8Bit(std::strerror(error));
}

QString bytes_text(uint64_t bytes) {
    // Polish number format, one decimal place, 1024-based units.
    return QLocale(QLocale::Polish)
        .formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

// The same order as list_folder's sort: folders before files, then names in byte order. This lets
// lower_bound find an added entry's place among children in their scanned order.
bool folder_first(const BackupTree& tree, int a, int b) {
    const TreeEntry &x = tree.entries[a], &y = tree.entries[b];
    return x.folder != y.folder ? x.folder : x.name < y.name;
}

// Marks the missing file `path` (below the root) where it stands in the tree, or adds it with
// the folders on its way that are missing too; every entry added gets the mark "missing".
void add_missing(BackupTree& tree, std::unordered_map<std::string, int>& index,
                 const std::string& path, std::vector<int>& marks) {
    // The walk starts at the root, entry 0, and goes down one path component per turn.
    int parent = 0;
    for (size_t start = 0;;) {
        const size_t slash = path.find('/', start);
        // For the last component `slash` is npos, and substr(0, npos) is the whole path.
        const std::string so_far = path.substr(0, slash);
        auto found = index.find(so_far);
        const bool folder = slash != std::string::npos;
        if (found != index.end()) {
            // A file where the manifest has a folder: its files cannot be shown below it.
            if (folder && !tree.entries[found->second].folder) return;
            parent = found->second;
            // Gone since the folder was scanned.
            if (!folder) {
                tree.entries[parent].missing = true;
                marks[parent] = TAVRINEX_VERIFY_MISSING;
            }
        } else {
            // Every folder on the way that the scan did not list is added too, flagged missing
            // like the file.
            TreeEntry entry;
            entry.name = path.substr(start, slash - start);
            entry.parent = parent;
            entry.folder = folder;
            entry.missing = true;
            const int added = static_cast<int>(tree.entries.size());
            tree.entries.push_back(std::move(entry));
            // `marks` grows with `entries`, so their indexes stay the same.
            marks.push_back(TAVRINEX_VERIFY_MISSING);
            std::vector<int>& children = tree.entries[parent].children;
            auto at = std::lower_bound(children.begin(), children.end(), added,
                                       [&](int a, int b) { return folder_first(tree, a, b); });
            at = children.insert(at, added);
            // The new child and every later sibling get their rows renumbered. Inserting at
            // position 2 of 5 children rewrites rows 2 to 5.
            for (auto i = at; i != children.end(); ++i)
                tree.entries[*i].row = static_cast<int>(i - children.begin());
            // A later missing file in the same added folder then finds that folder instead of
            // adding it again.
            index.emplace(so_far, added);
            parent = added;
        }
        if (slash == std::string::npos) return;
        start = slash + 1;
    }
}

}  // namespace

CheckReport check_backup(const std::string& folder, const std::function<void(int)>& progress,
                         const std::function<bool()>& stopped) {
    CheckReport report;
    report.folder = folder;
    Run run{&report, &progress, &stopped};
    TavrinexVerifySummary summary;
    // Runs on the calling thread. Each summary field is then copied, and the report owns its
    // copies once TxVerifyBackup returns.
    report.outcome = TxVerifyBackup(folder.c_str(), take_item, take_progress, &run, &summary);
    report.error = summary.error;
    report.matching = summary.matching;
    report.changed = summary.changed;
    report.missing = summary.missing;
    report.not_listed = summary.not_listed;
    report.unreadable = summary.unreadable;
    report.bad_lines = summary.bad_lines;
    report.bytes_checked = summary.bytes_checked;
    report.manifest = summary.manifest;
    return report;
}

bool check_passed(const CheckReport& report) {
    // DIFFERS, CANCELLED and every failure all count as not passed.
    return report.outcome == TAVRINEX_VERIFY_OK;
}

QString check_summary(const CheckReport& r) {
    // The manifest's raw bytes are decoded into text for display only.
    const QString manifest = common::decode_name(r.manifest);
    switch (r.outcome) {
        case TAVRINEX_VERIFY_OK:
            return QStringLiteral("Kopia zgodna z sumami kontrolnymi: sprawdzono plików: %1 (%2).")
                .arg(r.matching)
                .arg(bytes_text(r.bytes_checked));
        case TAVRINEX_VERIFY_DIFFERS: {
            QString text =
                QStringLiteral(
                    "Kopia NIE ZGADZA SIĘ z sumami kontrolnymi: zmienione: %1, brakujące: %2, "
                    "spoza sum kontrolnych: %3, nieczytelne: %4, błędne wiersze sum: %5; "
                    "zgodne: %6.")
                    .arg(r.changed)
                    .arg(r.missing)
                    .arg(r.not_listed)
                    .arg(r.unreadable)
                    .arg(r.bad_lines)
                    .arg(r.matching);
            if (r.changed + r.missing > 0)
                text += QStringLiteral(
                    " Aby naprawić kopię, usuń pliki oznaczone jako ZMIENIONY i wykonaj kopię "
                    "ponownie: brakujące pliki zostaną skopiowane z karty, o ile karta wciąż je "
                    "zawiera.");
            return text;
        }
        case TAVRINEX_VERIFY_NO_MANIFEST:
            return QStringLiteral(
                       "Brak pliku sum kontrolnych %1: kopia wykonana przed wprowadzeniem sum "
                       "kontrolnych. Następna kopia do tego folderu zapisze ten plik.")
                .arg(manifest);
        case TAVRINEX_VERIFY_WITHDRAWN:
            return QStringLiteral(
                       "Brak pliku sum kontrolnych %1: wycofała go kopia, która zastępowała plik "
                       "i nie zakończyła się (poprzedni jest w %1.withdrawn). Następna kopia do "
                       "tego folderu zapisze ten plik.")
                .arg(manifest);
        case TAVRINEX_VERIFY_TOO_DEEP:
            return QStringLiteral(
                "Nie można sprawdzić kopii: jej foldery są zagnieżdżone głębiej niż 64 poziomy, "
                "czego żadna kopia karty nie tworzy.");
        case TAVRINEX_VERIFY_BUSY:
            return QStringLiteral(
                "Trwa zapis kopii do tego folderu: sprawdź ją ponownie po zakończeniu kopii.");
        case TAVRINEX_VERIFY_CANCELLED:
            // A cancelled check tells how much it had read before it stopped.
            return QStringLiteral("Przerwano sprawdzanie (sprawdzono %1).")
                .arg(bytes_text(r.bytes_checked));
        default:
            break;
    }
    // EINVAL and EFBIG get their own texts; any other errno uses strerror's text.
    QString why = r.error == EINVAL
                      ? QStringLiteral("plik sum kontrolnych nie jest zwykłym plikiem")
                  : r.error == EFBIG ? QStringLiteral("plik sum kontrolnych jest za duży")
                                     : QString::fromLocal8Bit(std::strerror(r.error));
    return QStringLiteral("Nie można sprawdzić kopii (%1): %2.").arg(manifest, why);
}

QString check_state(const CheckedFile& file) {
    switch (file.kind) {
        case TAVRINEX_VERIFY_MATCHES:
            return QStringLiteral("zgodny");
        case TAVRINEX_VERIFY_CHANGED:
            return QStringLiteral("ZMIENIONY");
        case TAVRINEX_VERIFY_MISSING:
            return QStringLiteral("BRAK NA DYSKU");
        case TAVRINEX_VERIFY_NOT_LISTED:
            return QStringLiteral("spoza sum kontrolnych");
        case TAVRINEX_VERIFY_UNREADABLE:
            return QStringLiteral("nieczytelny: %1").arg(reason(file.error));
        case TAVRINEX_VERIFY_BAD_LINE:
            return QStringLiteral("błędny wiersz %1 pliku sum kontrolnych").arg(file.line);
        case TAVRINEX_VERIFY_REFUSED_LINE:
            return QStringLiteral("wiersz %1 pliku sum odrzucony: ścieżka poza folderem kopii")
                .arg(file.line);
    }
    // A kind outside the seven known ones gives an empty text.
    return {};
}

std::shared_ptr<BackupTree> marked_tree(const BackupTree& tree, const CheckReport& report,
                                        std::vector<int>& marks) {
    // The caller's tree stays unchanged; missing entries are added only to this copy.
    auto marked = std::make_shared<BackupTree>(tree);
    // -1 stands for an entry the report does not name.
    marks.assign(marked->entries.size(), -1);
    std::unordered_map<std::string, int> index;
    // Index 0 is the root, whose relative path is "", so it is not indexed. add_missing extends
    // the map as it adds entries.
    for (int i = 1; i < static_cast<int>(marked->entries.size()); ++i)
        index.emplace(marked->relative_path(i), i);
    for (const CheckedFile& file : report.files) {
        if (file.path.empty()) continue;
        if (file.kind == TAVRINEX_VERIFY_MISSING) {
            add_missing(*marked, index, file.path, marks);
            continue;
        }
        auto found = index.find(file.path);
        // A path the scan did not list stays unmarked. When two items name the same path, the
        // later one's kind wins.
        if (found != index.end()) marks[found->second] = file.kind;
    }
    return marked;
}

}  // namespace tx::viewer
