// SPDX-License-Identifier: MIT
#include "app/setup_files.h"

#include <QFile>

#include "app/serial_ports.h"
#include "app/work_files.h"
#include "app/work_folder.h"
#include "tavrinex/tavrinex.h"

namespace tx::app {

namespace {

constexpr const char* kCrLf = "\r\n";

// Unknown kinds, kDirect among them, become the direct link type 0.
int link_type_of(int connection_kind) {
    switch (connection_kind) {
        case entry::kMux4:
            return link_type::kMux4;
        case entry::kMux8:
            return link_type::kMux8;
        case entry::kLanMux:
            return link_type::kLanMux;
        case entry::kModem:
            return link_type::kModem;
        default:
            return link_type::kDirect;
    }
}

QByteArray number(long long n) {
    return QByteArray::number(n);
}

QByteArray header_lines(int device_number) {
    // Device 3 gives "#3\r\n#\r\n#\r\n", the three lines that start both IN1 and IN.
    return "#" + number(device_number) + kCrLf + "#" + kCrLf + "#" + kCrLf;
}

bool tcp_device(const FormValues& v) {
    // Only a V30 over WiFi goes over TCP; konfig_line then uses link type kTcp in place of the
    // record's own.
    return v.device_type == entry::kV30 && v.connection_type == entry::kWifi;
}

}  // namespace

ConnectionRecord connection_record(ConnectionForm& form, int timeout) {
    const FormValues& v = form.values;
    // An out-of-range or missing entry leaves form.speed as it was, so the last chosen speed
    // carries on.
    if (v.speed_entry >= 0 && v.speed_entry < int(kSpeeds.size()))
        form.speed = kSpeeds[v.speed_entry];
    if (v.device_type == entry::kT40) form.speed = 115200;
    ConnectionRecord r;
    r.port = v.port;
    r.device = v.device.trimmed();
    r.speed = form.speed;
    // The address and the password are cut to kTextFieldMax characters before they reach
    // KONFIG.TXT.
    r.address = v.address.left(kTextFieldMax);
    r.tcp_port = v.tcp_port;
    r.password = v.password.left(kTextFieldMax);
    r.channel = v.channel_entry + 1;
    r.link_type = link_type_of(v.connection_kind);
    // A direct link has no channels to choose from, so channel 1 is always written for it.
    if (r.link_type == link_type::kDirect) r.channel = 1;
    r.timeout = timeout;
    r.tone = v.dialling == entry::kTone;
    return r;
}

QByteArray konfig_line(const ConnectionRecord& r, int device_number, const FormValues& v) {
    const bool framed = v.device_type == entry::kT40 || v.device_type == entry::kV30;
    const int link = tcp_device(v) ? link_type::kTcp : r.link_type;
    QByteArray line = "$" + number(device_number);
    // Device 1 on COM2 at 38400, a default device through a four-way multiplexer on channel 3 with
    // timeout 5, gives "$1\tCOM2:38400:MUX1:3\t5\tMIRLO"; a T40 or V30 writes STX in place of MUX.
    line += "\tCOM" + number(r.port) + ":" + number(r.speed) + (framed ? ":STX" : ":MUX") +
            number(link) + ":" + number(r.channel);
    if (v.device_type == entry::kV30 && v.connection_type == entry::kRs232 &&
        v.protocol == entry::kMirlo)
        line += ":E";
    line += "\t" + number(r.timeout) + "\tMIRLO";
    const QByteArray address = r.address.toUtf8();
    const QByteArray password = r.password.toUtf8();
    // At most one of the three tails below applies, since kLanMux, kModem and kTcp are different
    // link values and a TCP device always uses kTcp; the line has no line ending of its own.
    if (link == link_type::kLanMux)
        line += "\tAnyString:3001:" + address + ":1001:" + password + ":10:3";
    if (link == link_type::kModem)
        line += QByteArray("\t") + (r.tone ? "T" : "P") + address + ":" + password + ":50:10:3";
    if (tcp_device(v))
        line += "\tAnyString:3001:" + address + ":" + number(r.tcp_port) + ":HDNVXLYE:10:3";
    return line;
}

QByteArray in1_text(const ConnectionRecord& r, int device_number) {
    // Only a speed of exactly 9600 writes NONE; every other speed writes MARK.
    return header_lines(device_number) + "$" + (r.speed == 9600 ? "NONE" : "MARK") + "\t0";
}

QByteArray in_text(const QString& data_folder, int device_number) {
    // The folder goes through QFile::encodeName, so it is written in the local file-name encoding
    // rather than always as UTF-8.
    return header_lines(device_number) + "$" + QFile::encodeName(data_folder) + "\t0";
}

QByteArray modkonf_text() {
    static const char* const kLines[] = {
        ";plik stworzony automatycznie przez program Tavrinex",
        ";plik konfiguracji dla modemu Prolink/ActionTec/GVC400",
        ";load factory default configuration",
        "$AT&F0",
        ";set country code = Poland",
        "$AT+GCI=8A",
        ";set no auto answer",
        "$ATS0=0",
        ";set escape character guard time",
        "$ATS12=0",
        ";set volume speaker level",
        "$ATL1",
        ";set automatic rate negotiation",
        "$ATN1",
        ";set speaker on until carrier detected",
        "$ATM1",
        ";result message all responses + dial tone + busy signal detection",
        "$ATX4",
        ";set V.42 data link",
        "$AT&Q5",
        ";force CTS on",
        "$AT&R1",
        ";set DSR always on",
        "$AT&S0",
        ";result codes enable",
        "$ATQ0",
        ";command echo enable",
        "$ATE1",
        ";set text responses",
        "$ATV1",
        ";enable RTS/CTS hardware flow control",
        "$AT&K3",
        ";DTR signal ignored",
        "$AT&D0",
        ";turn on Carrier Detect (CD) when remote carrier is present",
        "$AT&C1",
    };
    QByteArray text;
    // Each line, the last included, ends with CR LF.
    for (const char* line : kLines)
        text += QByteArray(line) + kCrLf;
    return text;
}

QByteArray server_file_text(uint32_t message) {
    // Fourteen lines, each ending in CR LF; only the seventh varies, as "$<message>:1234567", so
    // message 49 gives "$49:1234567".
    const QByteArray lines[] = {"$0dh:0ah",
                                "$KONFIG.TXT",
                                "$RAPORT.TXT",
                                "$KOMENT.TXT",
                                "$MODKONF.TXT",
                                "$ECRTBUF.TXT",
                                "$" + number(message) + ":" + number(kClientId),
                                "$0",
                                "$0",
                                "$1",
                                "$10",
                                "$1",
                                "$0",
                                "$0"};
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + kCrLf;
    return text;
}

std::optional<FileFailure> write_setup_files(ConnectionForm& form, const ConnectionRecord& r,
                                             int device_number) {
    // COMn is pointed before any file is written, so it stays pointed at the record's device even
    // when a write below fails.
    point_com_port(r.port, r.device);
    if (auto failed = write_work_file("KONFIG.TXT", konfig_line(r, device_number, form.values)))
        return failed;
    if (auto failed = write_work_file("IN1", in1_text(r, device_number))) return failed;
    // The filled-in default stays on the form, so it is also what a later save_settings stores.
    if (form.values.data_folder.isEmpty()) form.values.data_folder = default_data_folder();
    return write_work_file("IN", in_text(form.values.data_folder, device_number));
}

std::optional<FileFailure> write_modkonf() {
    return write_work_file("MODKONF.TXT", modkonf_text());
}

std::optional<FileFailure> write_server_file() {
    // The number is fetched on every call rather than kept, and goes straight into the file.
    const uint32_t message = TxRegisterMessage(kMessageName);
    return write_work_file("serwer.txt", server_file_text(message));
}

QString serial_device_of(const ConnectionRecord& r, const FormValues& v) {
    // Network links reach the device without a serial port, hence the empty result.
    if (tcp_device(v) || r.link_type == link_type::kLanMux) return {};
    return r.device.isEmpty() ? default_com_device(r.port) : r.device;
}

QString setup_failure_text(const FileFailure& failure) {
    // The message carries the file's path and the reason the write failed, in that order.
    return QStringLiteral("Nie można zapisać pliku %1 (%2). Polecenie nie zostało wykonane.")
        .arg(failure.path, failure.reason);
}

}  // namespace tx::app
