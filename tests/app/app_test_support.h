// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the application's suites: a temporary folder that is the process's current folder
// for the lifetime of a test, and whole-file reads.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tx::app::test {

class InTempFolder {
  public:
    InTempFolder();
    ~InTempFolder();
    InTempFolder(const InTempFolder&) = delete;
    InTempFolder& operator=(const InTempFolder&) = delete;
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

  private:
    QString previous_;
    QTemporaryDir dir_;
};

QByteArray read_all(const QString& path);
void write_all(const QString& path, const QByteArray& bytes);

}  // namespace tx::app::test
