// SPDX-License-Identifier: MIT
#pragma once
// The viewer program's choice: Qt's file dialog offering executable files, and "*.exe" files
// for a viewer made for Windows.

#include <QSortFilterProxyModel>
#include <QString>

class QWidget;

namespace tx::app {

// Keeps folders, executable files and files named *.exe.
class ExecutableFilter : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
};

// The chosen file's full path, or empty when the user cancels. It opens at the viewer in use:
// `chosen`, else the installed tavrinex-viewer.
QString choose_viewer(QWidget* parent, const QString& chosen);

}  // namespace tx::app
