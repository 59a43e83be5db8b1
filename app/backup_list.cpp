// SPDX-License-Identifier: MIT
#include "app/backup_list.h"

#include <QDir>

namespace tx::app {

namespace {

bool ascii_letter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool ascii_digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Sub-folders whose names pass the rule, as full paths, unsorted.
QStringList folders(const QString& parent, bool (*fits)(const QString&)) {
    QStringList paths;
    const QDir dir(parent);
    const QStringList names = dir.entryList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    const QString prefix = parent.endsWith(QLatin1Char('/')) ? parent : parent + u'/';
    for (const QString& name : names) {
        if (fits(name)) paths.append(prefix + name);
    }
    return paths;
}

}  // namespace

// The length is checked first, so the index reads below stay inside the name. With "ABC12345678"
// (11 characters), indices 0 to 2 are letters and 3 to 10 are digits. At 12 characters the digit
// loop starts at index 4, so "ABC-12345678" passes. At 13, every character after the letters must
// be a digit.
bool is_device_folder_name(const QString& name) {
    const qsizetype n = name.size();
    if (n < 11 || n > 13) return false;
    for (qsizetype i = 0; i < 3; ++i) {
        if (!ascii_letter(name[i])) return false;
    }
    for (qsizetype i = n == 12 ? 4 : 3; i < n; ++i) {
        if (!ascii_digit(name[i])) return false;
    }
    return true;
}

bool is_backup_folder_name(const QString& name) {
    if (name.size() < 3) return false;
    if (name.startsWith(QLatin1String("EJ_"))) return true;
    // Only the length and the three underscores at indices 6, 13 and 24 are checked. The other 26
    // characters may be anything.
    return name.size() == 29 && name[6] == u'_' && name[13] == u'_' && name[24] == u'_';
}

QStringList list_backups(const QString& data_folder) {
    QStringList backups;
    // Returns before QDir is given an empty path, which Qt takes as the current folder.
    if (data_folder.isEmpty()) return backups;
    // Backups come grouped by device folder, each group in the order the file system lists it.
    for (const QString& device : folders(data_folder, is_device_folder_name))
        backups += folders(device, is_backup_folder_name);
    return backups;
}

}  // namespace tx::app
