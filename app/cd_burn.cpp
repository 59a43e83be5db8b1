// SPDX-License-Identifier: MIT
#include "app/cd_burn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace tx::app {

namespace {

namespace r = cd_result;

// Entries are removed one at a time, and any that cannot be removed are silently left. A link to a
// folder is removed as a file, so removeRecursively never reaches into the folder it points to.
void empty_folder(const QString& path) {
    QDir folder(path);
    const auto entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

// "xorriso -devices", with a missing drive no error of its own (it is one of ours).
int list_drives(const QString& xorriso, QByteArray& listing) {
    QProcess list;
    // "-return_with FAILURE 32" sets xorriso's exit value for events of that severity. The code
    // below treats any nonzero exit as a failed query.
    list.start(xorriso, {QStringLiteral("-return_with"), QStringLiteral("FAILURE"),
                         QStringLiteral("32"), QStringLiteral("-devices")});
    if (!list.waitForStarted()) return r::kBurnerNotStarted;
    // After kDriveListingLimitMs (120 s) the listing is killed and waited for, so no process is
    // left behind, and the query counts as failed.
    if (!list.waitForFinished(kDriveListingLimitMs)) {
        list.kill();
        list.waitForFinished();
        return r::kDriveQueryFailed;
    }
    if (list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0)
        return r::kDriveQueryFailed;
    listing = list.readAllStandardOutput();
    return r::kOk;
}

// Adds the staged files to what the disc holds (a new session on an appendable disc).
int write_disc(const QString& xorriso, const QString& device, const QString& staging) {
    QProcess burn;
    // The output is not read, so it goes to the null device rather than being collected in memory
    // for the whole burn.
    burn.setStandardOutputFile(QProcess::nullDevice());
    burn.setStandardErrorFile(QProcess::nullDevice());
    // "-map staging /" places the staging folder's contents at the disc's root, and "-commit"
    // writes them as a session. Events of SORRY severity or worse make the exit nonzero.
    burn.start(xorriso,
               {QStringLiteral("-return_with"), QStringLiteral("SORRY"), QStringLiteral("32"),
                QStringLiteral("-joliet"), QStringLiteral("on"), QStringLiteral("-dev"), device,
                QStringLiteral("-map"), staging, QStringLiteral("/"), QStringLiteral("-commit")});
    if (!burn.waitForStarted()) return r::kBurnFailed;
    // With no limit, the result depends only on the exit: a crash or a nonzero code gives
    // kBurnFailed.
    burn.waitForFinished(-1);  // a slow disc takes as long as it takes
    const bool written = burn.exitStatus() == QProcess::NormalExit && burn.exitCode() == 0;
    return written ? r::kOk : r::kBurnFailed;
}

// The steps are: find xorriso on the PATH, list the drives, take the first listed drive, then
// write. Each step's failure code is returned as it stands.
int burn_staged(const QString& staging) {
    const QString xorriso = QStandardPaths::findExecutable(QStringLiteral("xorriso"));
    if (xorriso.isEmpty()) return r::kNoBurner;
    QByteArray listing;
    if (const int listed = list_drives(xorriso, listing); listed != r::kOk) return listed;
    const ListedDrive drive = first_recorder(listing);
    if (drive.result != r::kOk) return drive.result;
    return write_disc(xorriso, drive.device, staging);
}

}  // namespace

QString cd_staging_folder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (data.isEmpty()) return {};
    return QDir(data).filePath(QStringLiteral("cd-staging"));
}

int burn_report_to_cd(const QString& report_file, const QString& staging_folder) {
    // The folder is emptied first because QFile::copy does not overwrite, so a file left by an
    // earlier burn would make the copy fail.
    if (staging_folder.isEmpty() || !QDir().mkpath(staging_folder)) return r::kNoStagingFolder;
    empty_folder(staging_folder);
    const QString staged = QDir(staging_folder).filePath(QFileInfo(report_file).fileName());
    const int result =
        QFile::copy(report_file, staged) ? burn_staged(staging_folder) : r::kStagingFailed;
    // The folder is emptied again on every path, including a failed copy or burn.
    empty_folder(staging_folder);
    return result;
}

ListedDrive first_recorder(const QByteArray& listing) {
    // Matches lines such as "0  -dev ...": optional spaces, a number, whitespace, "-dev" and
    // whitespace. Every other line of the listing is skipped.
    static const QRegularExpression drive_line(QStringLiteral("^\\s*\\d+\\s+-dev\\s"));
    for (const QByteArray& bytes : listing.split('\n')) {
        const QString line = QString::fromLocal8Bit(bytes);
        if (!drive_line.match(line).hasMatch()) continue;
        // 0  -dev '/dev/sr0' rwrw-- :  'VENDOR' 'MODEL': the path, then the user's access.
        const qsizetype open = line.indexOf(u'\'');
        // With "0  -dev '/dev/sr0' rwrw-- :", open is the first quote and close the second, giving
        // "/dev/sr0". The access text is "rwrw--", and its second character 'w' allows writing. A
        // missing quote or empty quotes make close <= open + 1.
        const qsizetype close = open < 0 ? -1 : line.indexOf(u'\'', open + 1);
        // Only the first matching line is judged. An unusable first drive ends the search without
        // looking at later lines.
        if (close <= open + 1) return {r::kDriveUnusable, {}};
        const QString access = line.mid(close + 1).trimmed().section(u' ', 0, 0);
        if (access.size() < 2 || access[1] != u'w') return {r::kDriveUnusable, {}};
        return {r::kOk, line.mid(open + 1, close - open - 1)};
    }
    return {r::kNoRecorder, {}};
}

CdMessage cd_burn_message(int result) {
    const QString error_caption = QStringLiteral("BŁĄD");
    // kNoStagingFolder, kBurnerNotStarted, kNoBurner and any unknown code share the default
    // message. kDriveUnusable and kDriveQueryFailed share one text.
    switch (result) {
        case r::kOk:
            return {QStringLiteral("INFORMACJA"),
                    QStringLiteral("ZAPIS NA CD-ROM PRZEBIEGŁ PRAWIDŁOWO"), false};
        case r::kNoRecorder:
            return {error_caption, QStringLiteral("NIE WYKRYTO NAGRYWARKI PŁYT CDR/CD-RW"), true};
        case r::kBurnFailed:
            return {error_caption, QStringLiteral("BŁĄD W TRAKCIE NAGRYWANIA DYSKU"), true};
        case r::kDriveUnusable:
        case r::kDriveQueryFailed:
            return {error_caption,
                    QStringLiteral("BŁĄD ODCZYTU DANYCH NAPĘDU CD-ROM. SPRAWDŹ CZY OPCJA "
                                   "''WŁĄCZ NAGRYWANIE DYSKÓW CD NA TEJ STACJI JEST WŁĄCZONA''"),
                    true};
        case r::kStagingFailed:
            return {error_caption, QStringLiteral("BŁĄD PRZYGOTOWYWANIA DANYCH NA DYSK"), true};
        default:
            return {error_caption, QStringLiteral("BŁĄD SYSTEMU NAGRYWANIA DANYCH"), true};
    }
}

}  // namespace tx::app
