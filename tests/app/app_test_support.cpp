// SPDX-License-Identifier: MIT
#include "app/app_test_support.h"

#include <QDir>
#include <QFile>

namespace tx::app::test {

// previous_ is declared before dir_, so the old folder is saved before the temporary one becomes
// current.
InTempFolder::InTempFolder() : previous_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
}

// Runs before dir_ is destroyed, so the folder stops being current before it is removed.
InTempFolder::~InTempFolder() {
    QDir::setCurrent(previous_);
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

}  // namespace tx::app::test
