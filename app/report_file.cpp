// SPDX-License-Identifier: MIT
#include "app/report_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "common/read_only_file.h"
#include "common/text_codec.h"

namespace tx::app {

namespace {

// Copies move 1 MiB at a time, so even a very large report never sits whole in memory.
constexpr qint64 kCopyChunk = 1024 * 1024;

QString megabytes(uint64_t bytes) {
    // One decimal place of MiB: 1 572 864 bytes gives "1.5".
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1);
}

// The beginning of a long file up to its last complete line.
void cut_at_line_end(std::string& bytes) {
    const size_t end = bytes.rfind('\n');
    // When the beginning holds no line end at all, it is kept whole.
    if (end != std::string::npos) bytes.resize(end + 1);
}

}  // namespace

QString report_file_path(const QString& file_name) {
    // Names that could leave the current folder or cannot name a file are refused. For example,
    // "AB/12" returns empty, as do "." and "..".
    if (file_name.isEmpty() || file_name.contains(u'/') || file_name.contains(QChar(0)) ||
        file_name == QLatin1String(".") || file_name == QLatin1String(".."))
        return {};
    // Joined by hand: QDir::filePath() takes a name that begins with ":" for a Qt resource.
    const QString here = QDir::currentPath();
    return here.endsWith(u'/') ? here + file_name : here + u'/' + file_name;
}

ReportText read_report_text(const QString& path, uint64_t limit) {
    ReportText report;
    const QFileInfo info(path);
    // A missing file returns with exists false and no error; the caller tells it apart from a read
    // failure by the exists flag.
    if (path.isEmpty() || !info.exists()) return report;
    report.exists = true;
    // A link the user chose is followed; the reader itself opens no link.
    common::ReadOnlyFile file(QFile::encodeName(info.canonicalFilePath()).toStdString());
    if (!file.error().isEmpty()) {
        report.error = file.error();
        return report;
    }
    // Only the first `limit` bytes are read. A 10 MiB file with the default limit yields 4 MiB,
    // less the tail after the last line end.
    report.cut = file.size() > limit;
    std::string bytes = file.read(0, std::min(file.size(), limit));
    if (!file.error().isEmpty()) {
        report.error = file.error();
        return report;
    }
    if (report.cut) cut_at_line_end(bytes);
    const std::string_view sample(bytes.data(), std::min(bytes.size(), common::kSampleSize));
    // The detector is told the sample is the whole file only when nothing was cut and the file
    // fits in one sample.
    const bool whole = !report.cut && bytes.size() <= common::kSampleSize;
    report.text = common::decode_text(bytes, common::detect_encoding(sample, whole));
    if (report.cut) {
        // The notice compares what is shown, after the cut at the line end, with the file's full
        // size.
        report.text += QStringLiteral("\n[... pokazano początek pliku: %1 MB z %2 MB ...]\n")
                           .arg(megabytes(bytes.size()), megabytes(file.size()));
    }
    return report;
}

bool save_report_copy(const QString& from, const QString& to) {
    const QFileInfo source(from), target(to);
    // A copy onto the same file is reported as done without opening either, since writing the
    // target would replace its own source.
    if (target.exists() && source.canonicalFilePath() == target.canonicalFilePath()) return true;
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kCopyChunk);
        // An empty chunk before atEnd means reading failed. cancelWriting discards what was
        // written, so the target keeps its old content.
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return false;
        }
    }
    // Only commit puts the copy in place of `to`; a failed commit also leaves the target as it
    // was.
    return out.commit();
}

}  // namespace tx::app
