#include "app/work_files.h"

#include <QDir>
#include <QFile>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/files.h"

namespace tx::app {

// Found as the Driver finds it, so that both name the same file.
QString work_file_path(const QString& name) {
    const QByteArray path = QFile::encodeName(QDir::current().filePath(name));
    return QFile::decodeName(QByteArray::fromStdString(platform::resolve(path.toStdString())));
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
    constexpr std::string_view kKept = "KONFIG.TXT", kExtension = ".TXT";
    for (const QFileInfo& entry : here.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const std::string name = QFile::encodeName(entry.fileName()).toStdString();
        if (platform::equal_ignoring_case(name, kKept) || name.size() < kExtension.size() ||
            !platform::equal_ignoring_case(
                std::string_view(name).substr(name.size() - kExtension.size()), kExtension))
            continue;
        // A link goes, never the permissions of what it points to.
        if (!entry.isSymLink())
            QFile::setPermissions(entry.filePath(), entry.permissions() | QFile::WriteOwner);
        QFile::remove(entry.filePath());
    }
    delete_work_file(QStringLiteral("in"));
}

}  // namespace tx::app
