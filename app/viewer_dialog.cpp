// SPDX-License-Identifier: MIT
#include "app/viewer_dialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>

#include "app/viewer_launch.h"

namespace tx::app {

// Folders stay so the user can still move between them. A file stays when it is executable or
// named *.exe in any case, so "Viewer.EXE" without an execute bit still shows.
bool ExecutableFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files) return true;
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    return info.isDir() || info.isExecutable() ||
           info.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
}

QString choose_viewer(QWidget* parent, const QString& chosen) {
    QFileDialog dialog(parent, QStringLiteral("Pliki wykonywalne"));
    // Qt applies a proxy model only to its own dialog, never to a native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The dialog parents the filter, which is deleted with it.
    dialog.setProxyModel(new ExecutableFilter(&dialog));
    dialog.setNameFilter(QStringLiteral("Pliki wykonywalne (*)"));
    // The viewer in use: the one chosen, else the installed tavrinex-viewer beside the program.
    const QFileInfo current(viewer_program(chosen, QCoreApplication::applicationDirPath()));
    dialog.setDirectory(current.absolutePath());
    dialog.selectFile(current.fileName());
    // Cancelling, or accepting with no file selected, gives the empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace tx::app
