// SPDX-License-Identifier: MIT
// A report file of any bytes as the report viewer shows it, whole or cut at a limit, and its
// name as the file name the device's numbers make.

#include <QDir>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/report_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tx::fuzz::require;
    tx::fuzz::Input in({data, size});
    const uint64_t limit = in.word();
    const auto name_bytes = in.until('\n');
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(name_bytes.data()),
                                           qsizetype(name_bytes.size()));
    const QString path = tx::app::report_file_path(name);
    if (!path.isEmpty())
        require(QDir::cleanPath(path).startsWith(QDir::currentPath()), "a report file stays here");
    static const std::string file = tx::fuzz::scratch_path("report.txt");
    tx::fuzz::write_scratch(file, in.rest());
    for (uint64_t shown : {limit, uint64_t{tx::app::kShownReportBytes}}) {
        tx::app::ReportText report = tx::app::read_report_text(QString::fromStdString(file), shown);
        require(report.exists && report.error.isEmpty(), "the report read");
        require(report.cut == (in.rest().size() > shown), "cut beyond the limit");
    }
    return 0;
}
