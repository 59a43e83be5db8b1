// SPDX-License-Identifier: MIT
#include "viewer/tree_model.h"

#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QStyle>

#include "common/text_codec.h"
#include "tavrinex/tavrinex.h"

namespace tx::viewer {

// Inserts a no-break space every three digits counted from the right, so a number never splits
// across lines. For 1234567 the loop inserts at position 4 and then 1, giving "1 234 567". Values
// below 1000 come back unchanged.
QString grouped_number(uint64_t value) {
    QString digits = QString::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u'\u00A0');
    return digits;
}

TreeModel::TreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// Swaps tree and marks between beginResetModel and endResetModel, so attached views drop every
// index they held. marks_ is indexed by entry number; a shorter or empty vector just reads as "no
// mark" through mark_of.
void TreeModel::set_tree(std::shared_ptr<const BackupTree> tree, std::vector<int> marks) {
    beginResetModel();
    tree_ = std::move(tree);
    marks_ = std::move(marks);
    endResetModel();
}

// Any entry outside marks_ gets -1, so before a check every entry reads as unmarked.
int TreeModel::mark_of(int entry) const {
    return entry >= 0 && entry < static_cast<int>(marks_.size()) ? marks_[entry] : -1;
}

namespace {

// The short word of the check column.
QString mark_text(int mark) {
    switch (mark) {
        case TAVRINEX_VERIFY_MATCHES:
            return QStringLiteral("zgodny");
        case TAVRINEX_VERIFY_CHANGED:
            return QStringLiteral("ZMIENIONY");
        case TAVRINEX_VERIFY_MISSING:
            return QStringLiteral("BRAK");
        case TAVRINEX_VERIFY_NOT_LISTED:
            return QStringLiteral("spoza sum");
        case TAVRINEX_VERIFY_UNREADABLE:
            return QStringLiteral("nieczytelny");
        default:
            return {};
    }
}

// Only these three marks count as faults. A file not listed in the sums gets its own colour but no
// warning icon or bold text.
bool is_fault(int mark) {
    return mark == TAVRINEX_VERIFY_CHANGED || mark == TAVRINEX_VERIFY_MISSING ||
           mark == TAVRINEX_VERIFY_UNREADABLE;
}

}  // namespace

// Entry 0 is the root and has no index, so asking for it, or for an entry out of range, yields an
// invalid index. The row comes from the entry's stored row, and the internal id carries the entry
// number that entry_of reads back.
QModelIndex TreeModel::index_of(int entry) const {
    if (!tree_ || entry <= 0 || entry >= static_cast<int>(tree_->entries.size())) return {};
    return createIndex(tree_->entries[entry].row, kName, static_cast<quintptr>(entry));
}

// Mapping an invalid index to entry 0 lets index, rowCount and parent treat the top level as the
// root's children.
int TreeModel::entry_of(const QModelIndex& index) const {
    return index.isValid() ? static_cast<int>(index.internalId()) : 0;
}

// The row picks a child of the parent entry. The column is only recorded, so every column of one
// row carries the same entry number in its internal id.
QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!tree_ || column < 0 || column >= kColumns || row < 0) return {};
    const TreeEntry& folder = tree_->entries[entry_of(parent)];
    if (row >= static_cast<int>(folder.children.size())) return {};
    return createIndex(row, column, static_cast<quintptr>(folder.children[row]));
}

// The parent entry goes through index_of, which returns an invalid index for the root, as Qt
// expects for top-level items. The parent index is always in column kName.
QModelIndex TreeModel::parent(const QModelIndex& child) const {
    if (!tree_ || !child.isValid()) return {};
    return index_of(tree_->entries[entry_of(child)].parent);
}

int TreeModel::rowCount(const QModelIndex& parent) const {
    // Only column-0 items have children, following Qt's tree convention, so other columns report
    // none.
    if (!tree_ || parent.column() > 0) return 0;
    return static_cast<int>(tree_->entries[entry_of(parent)].children.size());
}

int TreeModel::columnCount(const QModelIndex&) const {
    return kColumns;
}

QVariant TreeModel::data(const QModelIndex& index, int role) const {
    if (!tree_ || !index.isValid()) return {};
    const int entry_index = entry_of(index);
    const TreeEntry& entry = tree_->entries[entry_index];
    const int mark = mark_of(entry_index);
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == kName) return common::decode_name(entry.name);
            if (index.column() == kCheck) return mark_text(mark);
            // A missing entry exists only in the checksums, so its size and date cells stay empty.
            if (entry.missing) return {};
            if (index.column() == kSize)
                return entry.folder ? QVariant() : grouped_number(entry.size);
            // Reached only for kModified; the stored time is seconds since the epoch.
            return QDateTime::fromSecsSinceEpoch(entry.modified).toString(u"yyyy-MM-dd hh:mm");
        case Qt::DecorationRole:
            if (index.column() != kName) return {};
            // A faulty file gets the warning icon instead of the file icon; a folder keeps the
            // folder icon even when it carries a mark.
            if (is_fault(mark) && !entry.folder)
                return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
            return QApplication::style()->standardIcon(entry.folder ? QStyle::SP_DirIcon
                                                                    : QStyle::SP_FileIcon);
        case Qt::ForegroundRole:
            // Fault and not-listed colours apply to every column of the row, while the green for a
            // match is limited to the check column.
            if (is_fault(mark)) return QColor(0xb0, 0x00, 0x00);
            if (mark == TAVRINEX_VERIFY_NOT_LISTED) return QColor(0xa0, 0x50, 0x00);
            if (mark == TAVRINEX_VERIFY_MATCHES && index.column() == kCheck)
                return QColor(0x20, 0x70, 0x20);
            return {};
        case Qt::FontRole: {
            // Returns no font unless the entry is missing or faulty. A missing entry is italic in
            // every column, and the check text of a fault is bold.
            if (!entry.missing && !is_fault(mark)) return {};
            QFont font;
            font.setItalic(entry.missing);
            font.setBold(is_fault(mark) && index.column() == kCheck);
            return font;
        }
        case Qt::ToolTipRole:
            // The unreadable-folder tooltip takes precedence over the missing-file text; other
            // entries show their path relative to the backup.
            if (entry.unreadable) return QStringLiteral("Nie można odczytać zawartości folderu");
            if (entry.missing)
                return QStringLiteral("%1\nBrak na dysku: wymieniony w sumach kontrolnych kopii")
                    .arg(common::decode_name(tree_->relative_path(entry_index)));
            return common::decode_name(tree_->relative_path(entry_index));
        case Qt::TextAlignmentRole:
            if (index.column() == kSize) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        // Lets a caller get the entry number from any column without going through entry_of.
        case kEntryRole:
            return entry_index;
        default:
            return {};
    }
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The titles must follow the order of the Column enum.
    static const char* const kTitles[kColumns] = {"Nazwa", "Rozmiar", "Zmodyfikowano",
                                                  "Sprawdzenie"};
    return section >= 0 && section < kColumns ? QString::fromUtf8(kTitles[section]) : QVariant();
}

}  // namespace tx::viewer
