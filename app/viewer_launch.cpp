#include "app/viewer_launch.h"

#include <QFileInfo>
#include <QProcess>

namespace tx::app {

bool launch_viewer(const QString& viewer_path, const QString& folder) {
    if (viewer_path.isEmpty()) return false;
    const QFileInfo viewer(viewer_path);
    return QProcess::startDetached(viewer.absoluteFilePath(), {QStringLiteral("-path=") + folder},
                                   viewer.absolutePath());
}

}  // namespace tx::app
