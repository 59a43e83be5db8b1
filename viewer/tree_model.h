// SPDX-License-Identifier: MIT
#pragma once
// The scanned tree of a backup for a tree view: name, size and time of every folder and file,
// and, after "Sprawdź kopię", what the check found about each file (marked in colour, with an
// icon and in a column of its own).

#include <QAbstractItemModel>
#include <memory>
#include <vector>

#include "viewer/backup_tree.h"

namespace tx::viewer {

class TreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Column { kName, kSize, kModified, kCheck, kColumns };
    // The entry index of an item, for Qt::UserRole.
    static constexpr int kEntryRole = Qt::UserRole;

    explicit TreeModel(QObject* parent = nullptr);

    // `marks`: one per entry, TAVRINEX_VERIFY_* or -1 for none; empty before a check.
    void set_tree(std::shared_ptr<const BackupTree> tree, std::vector<int> marks = {});
    int mark_of(int entry) const;
    const BackupTree* tree() const { return tree_.get(); }

    QModelIndex index_of(int entry) const;
    int entry_of(const QModelIndex& index) const;  // 0 (the root) for an invalid index

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::shared_ptr<const BackupTree> tree_;
    std::vector<int> marks_;
};

// "1 234 567" bytes, grouped as a Polish reader expects.
QString grouped_number(uint64_t value);

}  // namespace tx::viewer
