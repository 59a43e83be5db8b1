// SPDX-License-Identifier: MIT
#include "app/viewer_launch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace tx::app {

QString viewer_program(const QString& chosen, const QString& program_folder) {
    // Any non-empty choice is returned unchanged, even a relative or missing one. Only an empty
    // one falls back to kOwnViewer in program_folder.
    if (!chosen.isEmpty()) return chosen;
    return QDir(program_folder).filePath(QString::fromLatin1(kOwnViewer));
}

bool launch_viewer(const QString& viewer_path, const QString& folder) {
    const QFileInfo viewer(viewer_program(viewer_path, QCoreApplication::applicationDirPath()));
    // The folder goes as a single argument, so "/mnt/card" arrives as "-path=/mnt/card" without
    // quoting.
    return QProcess::startDetached(viewer.absoluteFilePath(), {QStringLiteral("-path=") + folder},
                                   viewer.absolutePath());
}

}  // namespace tx::app
