// SPDX-License-Identifier: MIT
#include "app/viewer_dialog.h"

#include <QFileDialog>
#include <QFileSystemModel>

namespace tx::app {

bool ExecutableFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files) return true;
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    return info.isDir() || info.isExecutable() ||
           info.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
}

QString choose_viewer(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Pliki wykonywalne"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setProxyModel(new ExecutableFilter(&dialog));
    dialog.setNameFilter(QStringLiteral("Pliki wykonywalne (*)"));
    dialog.selectFile(QStringLiteral("Lustrana2.exe"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace tx::app
