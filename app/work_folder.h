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
// the process's current folder. Empty on success, else the reason, naming the folder. A folder
// owned by another user, or that other users may write (a link planted there would send the
// work files, the password among them, anywhere), is refused with untrusted_reason's text.
QString enter_work_folder(const QString& path);

// Why the current folder, entered as `path`, cannot be trusted with the work files: owned by
// another user, or writable by group or others. Empty when it can.
QString untrusted_reason(const QString& path);

// The data folder that an empty setting stands for: ~/Tavrinex, a folder the user sees (the
// backup creates it).
QString default_data_folder();

}  // namespace tx::app
