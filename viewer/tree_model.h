#pragma once
// The scanned tree of a backup for a tree view: name, size and time of every folder and file.

#include <QAbstractItemModel>
#include <memory>

#include "viewer/backup_tree.h"

namespace tx::viewer {

class TreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Column { kName, kSize, kModified, kColumns };
    // The entry index of an item, for Qt::UserRole.
    static constexpr int kEntryRole = Qt::UserRole;

    explicit TreeModel(QObject* parent = nullptr);

    void set_tree(std::shared_ptr<const BackupTree> tree);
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
};

// "1 234 567" bytes, grouped as a Polish reader expects.
QString grouped_number(uint64_t value);

}  // namespace tx::viewer
