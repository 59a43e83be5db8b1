// SPDX-License-Identifier: MIT
#include "app/report_queries.h"

#include <QFile>

#include "app/cp1250.h"
#include "app/port_failure.h"
#include "app/work_files.h"
#include "tavrinex/tavrinex.h"

namespace tx::app {

namespace {

// The timeout is set on the record once the unique-number query has run.
constexpr int kLaterTimeout = 5;
constexpr int kLineLength = 100;  // characters the path reads of a line
constexpr int kDataLine = 3;      // after the three header lines
constexpr int kThirdStatusLine = kDataLine + 2;
constexpr int kHighestDeviceNumber = 99;

QByteArray read_work_file(const char* name) {
    QFile file(work_file_path(QString::fromLatin1(name)));
    // A file that cannot be opened reads as empty. The parsers below then find no line and fall
    // back to their defaults.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The line `index` of an output file without its line end.
QString output_line(const QByteArray& output, int index) {
    // Lines split on '\n', with a trailing '\r' dropped. A missing line gives an empty string, and
    // at most 100 bytes are decoded from CP1250.
    const QList<QByteArray> lines = output.split('\n');
    if (index >= lines.size()) return {};
    QByteArray line = lines[index];
    if (line.endsWith('\r')) line.chop(1);
    return from_cp1250(line.left(kLineLength));
}

DeviceQueries failed_query(FailedQuery which, int error, const ReportDevice& device,
                           const QString& serial_device) {
    // The hint comes from the outcome of the command just run, naming the serial device when there
    // was one.
    return {which, error, device, std::nullopt, failure_hint(last_outcome(), serial_device)};
}

// A failed ONrUnik or OStatus leaves nothing of its own behind.
DeviceQueries failed_after_number(FailedQuery which, int error, const ReportDevice& device,
                                  const QString& serial_device) {
    DeviceQueries failed = failed_query(which, error, device, serial_device);
    delete_work_file(QStringLiteral("out.txt"));
    delete_work_file(QStringLiteral("in"));
    return failed;
}

}  // namespace

ConnectionRecord blank_record() {
    ConnectionRecord r;
    // Every numeric connection field is zeroed and the tone is off, giving a record with nothing
    // taken over from before.
    r.port = r.speed = r.link_type = r.channel = r.timeout = r.tcp_port = 0;
    r.tone = false;
    return r;
}

ConnectionRecord report_record(const ConnectionForm& form, const ConnectionRecord& last) {
    // Fields not set here keep their value from `last`.
    ConnectionRecord r = last;
    const FormValues& v = form.values;
    r.port = v.port;
    r.device = v.device.trimmed();
    // The speed changes only when the form's entry indexes kSpeeds; otherwise the last speed
    // stays.
    if (v.speed_entry >= 0 && v.speed_entry < int(kSpeeds.size())) r.speed = kSpeeds[v.speed_entry];
    r.timeout = kQueryTimeout;
    return r;
}

DeviceQueries query_device(ConnectionForm& form, ConnectionRecord& record,
                           const CommandRunner& run) {
    ReportDevice device;
    // Queries run in a fixed order: ONrKasy reads the device number, the setup files are rewritten
    // with it, then ONrUnik and OStatus run. Each failure returns at once, naming its stage.
    delete_work_file(QStringLiteral("konfig.$$$"));
    if (auto failed = write_setup_files(form, record, device.device_number))
        return {FailedQuery::setup, 0, device, failed, {}};
    const int number_error = run([] { return ONrKasy("in1", "out"); });
    // The serial device is taken once, after the first command, and is used only for the failure
    // hints.
    const QString serial_device = serial_device_of(record, form.values);
    if (number_error != 0)
        return failed_query(FailedQuery::device_number, number_error, device, serial_device);
    // An unreadable or out-of-range number falls back to 1.
    device.device_number = device_number_from(read_work_file("out")).value_or(1);

    if (auto failed = write_setup_files(form, record, device.device_number))
        return {FailedQuery::setup, 0, device, failed, {}};
    const int unique_error = run([] { return ONrUnik("in", "out.txt"); });
    // The shorter timeout goes into the caller's record. No setup file is rewritten before OStatus
    // here.
    record.timeout = kLaterTimeout;
    if (unique_error != 0)
        return failed_after_number(FailedQuery::unique_number, unique_error, device, serial_device);
    device.unique_number = unique_number_from(read_work_file("out.txt"));

    const int status_error = run([] { return OStatus("in", "out.txt"); });
    if (status_error != 0)
        return failed_after_number(FailedQuery::status, status_error, device, serial_device);
    device.settlements = settlements_allowed(read_work_file("out.txt"));
    return {FailedQuery::none, 0, device, std::nullopt, {}};
}

std::optional<int> device_number_from(const QByteArray& output) {
    QString line = output_line(output, kDataLine);
    // For example, "$12\tXYZ" loses its '$', and the first tab field "12" gives 12. "$120" or a
    // non-number gives nothing, since the range is 0 to 99.
    if (line.startsWith(u'$')) line.remove(0, 1);
    bool ok = false;
    const int number = line.section(u'\t', 0, 0).trimmed().toInt(&ok);
    if (!ok || number < 0 || number > kHighestDeviceNumber) return std::nullopt;
    return number;
}

QString unique_number_from(const QByteArray& output) {
    // The first character is dropped and spaces trimmed, so "$ABC123 " gives "ABC123".
    return output_line(output, kDataLine).mid(1).trimmed();
}

bool settlements_allowed(const QByteArray& output) {
    // Settlements are refused only when the third status line ends in '0'. A missing line reads as
    // empty and so allows them.
    return !output_line(output, kThirdStatusLine).endsWith(u'0');
}

QString report_error_text(int error) {
    static const struct {
        int error;
        const char* text;
    } kTexts[] = {
        {6, "NIE MOŻNA OTWORZYĆ PLIKU WEJŚCIOWEGO"},
        {7, "NIE MOŻNA OTWORZYĆ PLIKU KONFIGURACJI"},
        {8, "NIE MOŻNA OTWORZYĆ PLIKU WYJŚCIOWEGO"},
        {9, "NIE MOŻNA OTWORZYĆ PLIKU RAPORTU"},
        {10, "NIEKOMPLETNE DANE W PLIKU WEJŚCIOWYM"},
        {11, "NIEPOPRAWNY FORMAT PLIKU WEJŚCIOWEGO"},
        {12, "NIEPOPRAWNE DANE W PLIKU WEJŚCIOWYM"},
        {13, "NIEKOMPLETNE DANE W PLIKU KONFIGURACJI"},
        {14, "BRAK SKOJARZENIA W PLIKU KONFIGURACJI"},
        {15, "NIEPOPRAWNE DANE W PLIKU KONFIGURACJI"},
        {16, "NIEPOPRAWNY FORMAT PLIKU KONFIGURACJI"},
        {17, "NIE MOŻNA PISAĆ DO PLIKU WYJŚCIOWEGO"},
        {18, "NIE MOŻNA PISAĆ DO PLIKU RAPORTU"},
        {20, "TIMEOUT NADAWANIA - BRAK KASY/DRUKARKI LUB KASA/DRUKARKA WYŁĄCZONA"},
        {21, "TIMEOUT ODBIERANIA - NIEZGODNOŚĆ SZYBKOŚCI TRANSMISJI W KASIE/DRUKARCE I PROGRAMIE"},
        {23, "NIEPOPRAWNA ODPOWIEDŹ Z KASY/DRUKARKI"},
        {24, "NAK NA SEKWENCJĘ STERUJACĄ"},
        {25, "PROGRAM JEST PRZEZNACZONY DO INNEGO TYPU URZĄDZENIA"},
        {46, "NIEZGODNA SUMA KONTROLNA"},
        {47, "AWARIA DRUKARKI"},
        {48, "BRAK PAPIERU W KASIE/DRUKARCE"},
        {62, "NIE MOŻNA OTWORZYĆ PORTU SZEREGOWEGO"},
        {69, "KASA/DRUKARKA W TRYBIE SZKOLENIOWYM"},
        {73, "OPERACJA NIEMOŻLIWA W TRYBIE ZAPIS/ODCZYT (WYMAGANY TRYB TYLKO ODCZYT)"},
        {74, "OPERACJA NIEMOŻLIWA PONIEWAŻ TRWA INNY WYDRUK"},
        {75, "OPERACJA NIEMOŻLIWA PONIEWAŻ ZWORA SEWISOWA JEST W POZYCJI SERWISOWEJ"},
        {76, "PODANO NIEWŁAŚCIWĄ DATĘ LUB HASŁO"},
        {101, "NIEMOŻLIWE DO WYKONANIA PONIEWAŻ PAMIĘĆ CMOS ZOSTAŁA SKASOWANA (WEZWIJ SERWIS)"},
    };
    // Every text begins with the number, as in "BŁĄD NUMER 21: TIMEOUT ODBIERANIA …". A number not
    // in the table gives the head alone, for example "BŁĄD NUMER 99".
    const QString head = QStringLiteral("BŁĄD NUMER ") + QString::number(error);
    for (const auto& t : kTexts) {
        if (t.error == error) return head + QStringLiteral(": ") + QString::fromUtf8(t.text);
    }
    return head;
}

QString no_device_question(int error, const QString& hint) {
    // The hint gets its own line only when there is one, and the question always comes last.
    return report_error_text(error) + (hint.isEmpty() ? QString() : u'\n' + hint) +
           QStringLiteral("\nCZY URUCHOMIĆ PROGRAM BEZ PODŁĄCZENIA DO KASY?");
}

}  // namespace tx::app
