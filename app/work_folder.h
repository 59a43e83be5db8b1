// SPDX-License-Identifier: MIT
#pragma once
// The application's own work folder. The files that the program keeps in "the current folder"
// (tavrinex.ini, tavrinex.log, the Driver's set-up files, RAPORT.TXT, ECRTBUF.TXT, the report
// text files) live there, and the rules that delete work files on closing touch nothing else:
// a program started from a desktop menu in $HOME, or from cron anywhere, neither scatters its
// files nor deletes the user's own.

#include <QString>

namespace tx::app {

// $TAVRINEX_HOME, else $XDG_DATA_HOME/tavrinex, else ~/.local/share/tavrinex. A relative
// TAVRINEX_HOME is taken from the folder the program was started in; a relative XDG_DATA_HOME
// is ignored, as its standard says.
QString work_folder_path();

// Creates the folder when missing (each missing part readable by its owner only) and makes it
// the process's current folder. Empty on success, else the reason, naming the folder.
QString enter_work_folder(const QString& path);

// The data folder that an empty setting stands for: ~/Tavrinex, a folder the user sees (the
// backup creates it).
QString default_data_folder();

}  // namespace tx::app
