#include "app/work_files.h"

#include <QDir>
#include <QFile>

namespace tx::app {

namespace {

bool equal_ignoring_ascii_case(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

}  // namespace

QString work_file_path(const QString& name) {
    const QDir here = QDir::current();
    if (QFileInfo::exists(here.filePath(name))) return here.filePath(name);
    const QStringList entries = here.entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (equal_ignoring_ascii_case(entry, name)) return here.filePath(entry);
    }
    return here.filePath(name);
}

bool write_work_file(const QString& name, const QByteArray& bytes) {
    QFile file(work_file_path(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

void delete_work_files() {
    static const char* const kNames[] = {"ECRTBUF.TXT", "IN",         "RAPORT.TXT", "IN1",
                                         "OUT",         "KONFIG.TXT", "SERWER.TXT", "MODKONF.TXT"};
    for (const char* name : kNames)
        delete_work_file(QString::fromLatin1(name));
}

void delete_work_file(const QString& name) {
    const QString path = work_file_path(name);
    if (QFileInfo(path).isFile() || QFileInfo(path).isSymLink()) QFile::remove(path);
}

void delete_text_files() {
    const QDir here = QDir::current();
    const QString kept = QStringLiteral("KONFIG.TXT");
    const QString extension = QStringLiteral(".TXT");
    for (const QFileInfo& entry : here.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString name = entry.fileName();
        if (equal_ignoring_ascii_case(name, kept) || name.size() < extension.size() ||
            !equal_ignoring_ascii_case(name.right(extension.size()), extension))
            continue;
        // A link goes, never the permissions of what it points to.
        if (!entry.isSymLink())
            QFile::setPermissions(entry.filePath(), entry.permissions() | QFile::WriteOwner);
        QFile::remove(entry.filePath());
    }
    delete_work_file(QStringLiteral("in"));
}

}  // namespace tx::app
