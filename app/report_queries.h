// SPDX-License-Identifier: MIT
#pragma once
// The device queries that open the periodic report path: the device number (ONrKasy), the
// unique number that names the report files (ONrUnik) and the status flag that allows the
// settlement reports (OStatus), with the readers of their output files and the texts of the
// question asked when a query fails.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "app/backup_worker.h"
#include "app/form.h"
#include "app/setup_files.h"

namespace tx::app {

inline constexpr int kQueryTimeout = 2;  // seconds, for the three queries; 5 afterwards

// What the path learned from the device.
struct ReportDevice {
    int device_number = 1;
    QString unique_number;
    bool settlements = false;  // kinds 6 to 8 may be chosen
};

// `setup`: a set-up file could not be written and no query ran after that.
enum class FailedQuery { none, device_number, unique_number, status, setup };

struct DeviceQueries {
    FailedQuery failed = FailedQuery::none;
    int error = 0;  // of the failed query
    ReportDevice device;
    std::optional<FileFailure> setup_failure;
    QString hint;  // what to do about the failed query, when known (app/port_failure.h)
};

// The connection record before the first test or backup of a run: zero and empty.
ConnectionRecord blank_record();

// The report path's record: the port and the speed of the selected entry from the window
// (without the "T40" rule), the time-out of the queries, the rest as the last test or backup
// left it.
ConnectionRecord report_record(const ConnectionForm& form, const ConnectionRecord& last);

// Writes the set-up files and runs the three queries, stopping at the first that fails (after
// ONrUnik or OStatus failed, "out.txt" and "in" are deleted) or at a set-up file that cannot be
// written. The record's time-out is 5 after
// ONrUnik.
DeviceQueries query_device(ConnectionForm& form, ConnectionRecord& record,
                           const CommandRunner& run);

// The first field of the data line of ONrKasy's output when it is a number up to 99.
std::optional<int> device_number_from(const QByteArray& output);
// The data line of ONrUnik's output without its mark and surrounding blanks.
QString unique_number_from(const QByteArray& output);
// False when the third status line of OStatus's output ends in '0'.
bool settlements_allowed(const QByteArray& output);

// "BŁĄD NUMER 62: NIE MOŻNA OTWORZYĆ PORTU SZEREGOWEGO"; only the number for most errors.
QString report_error_text(int error);
// The error text, the hint on a line of its own when there is one, and
// "\nCZY URUCHOMIĆ PROGRAM BEZ PODŁĄCZENIA DO KASY?".
QString no_device_question(int error, const QString& hint = {});

}  // namespace tx::app
