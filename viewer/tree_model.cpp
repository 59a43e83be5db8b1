#include "viewer/tree_model.h"

#include <QApplication>
#include <QDateTime>
#include <QStyle>

#include "common/text_codec.h"

namespace tx::viewer {

QString grouped_number(uint64_t value) {
    QString digits = QString::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u'\u00A0');
    return digits;
}

TreeModel::TreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void TreeModel::set_tree(std::shared_ptr<const BackupTree> tree) {
    beginResetModel();
    tree_ = std::move(tree);
    endResetModel();
}

QModelIndex TreeModel::index_of(int entry) const {
    if (!tree_ || entry <= 0 || entry >= static_cast<int>(tree_->entries.size())) return {};
    return createIndex(tree_->entries[entry].row, kName, static_cast<quintptr>(entry));
}

int TreeModel::entry_of(const QModelIndex& index) const {
    return index.isValid() ? static_cast<int>(index.internalId()) : 0;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!tree_ || column < 0 || column >= kColumns || row < 0) return {};
    const TreeEntry& folder = tree_->entries[entry_of(parent)];
    if (row >= static_cast<int>(folder.children.size())) return {};
    return createIndex(row, column, static_cast<quintptr>(folder.children[row]));
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
    if (!tree_ || !child.isValid()) return {};
    return index_of(tree_->entries[entry_of(child)].parent);
}

int TreeModel::rowCount(const QModelIndex& parent) const {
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
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == kName) return common::decode_name(entry.name);
            if (index.column() == kSize)
                return entry.folder ? QVariant() : grouped_number(entry.size);
            return QDateTime::fromSecsSinceEpoch(entry.modified).toString(u"yyyy-MM-dd hh:mm");
        case Qt::DecorationRole:
            if (index.column() != kName) return {};
            return QApplication::style()->standardIcon(entry.folder ? QStyle::SP_DirIcon
                                                                    : QStyle::SP_FileIcon);
        case Qt::ToolTipRole:
            if (entry.unreadable) return QStringLiteral("Nie można odczytać zawartości folderu");
            return common::decode_name(tree_->relative_path(entry_index));
        case Qt::TextAlignmentRole:
            if (index.column() == kSize) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case kEntryRole:
            return entry_index;
        default:
            return {};
    }
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kTitles[kColumns] = {"Nazwa", "Rozmiar", "Zmodyfikowano"};
    return section >= 0 && section < kColumns ? QString::fromUtf8(kTitles[section]) : QVariant();
}

}  // namespace tx::viewer
