// SPDX-License-Identifier: MIT
#pragma once
// Work files in the process's current folder. Their names ignore case, as the Driver's do:
// "IN" written here is the "in" that the backup opens, and a file that exists under another
// case is the one rewritten or deleted.

#include <QByteArray>
#include <QString>
#include <optional>

namespace tx::app {

// The path of the work file: the exact name when it exists, else an entry of the current
// folder equal to it ignoring ASCII case, else the name as given.
QString work_file_path(const QString& name);

// A work file that could not be written: its full path and the system's reason.
struct FileFailure {
    QString path;
    QString reason;
};

// Rewrites the file from empty, readable and writable by its owner only (KONFIG.TXT holds the
// connection's password; an older file of another mode is made private too). Nothing when the
// whole content was written and the file closed without an error.
std::optional<FileFailure> write_work_file(const QString& name, const QByteArray& bytes);

// FormClose: ECRTBUF.TXT, IN, RAPORT.TXT, IN1, OUT, KONFIG.TXT, SERWER.TXT, MODKONF.TXT, in
// this order; a missing file is no error.
void delete_work_files();

// Deletes one work file; a missing file is no error.
void delete_work_file(const QString& name);

// Every "*.txt" file of the current folder (the extension in any case) except KONFIG.TXT (in any
// case), read-only ones included, then "in": what the periodic report windows leave when the
// program ends from them.
void delete_text_files();

}  // namespace tx::app
