// SPDX-License-Identifier: MIT
#pragma once
// The viewer program is started on a backup folder from its own folder, with the one argument
// "-path=" and the folder. The process's current folder is left as it was; a viewer that does
// not exist or cannot be started is not reported.

#include <QString>

namespace tx::app {

inline constexpr const char* kOwnViewer = "tavrinex-viewer";

// The chosen viewer program, else tavrinex-viewer in `program_folder` (the folder of the
// running program).
QString viewer_program(const QString& chosen, const QString& program_folder);

// Starts viewer_program(viewer_path, the running program's folder).
bool launch_viewer(const QString& viewer_path, const QString& folder);

}  // namespace tx::app
