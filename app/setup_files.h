// SPDX-License-Identifier: MIT
#pragma once
// The Driver's set-up files, rewritten in the current folder before every command from the
// window's state: KONFIG.TXT, IN1, IN, MODKONF.TXT and serwer.txt. The builders return the
// exact bytes; a writer that cannot write a file says which: the action then stops, since the
// command would otherwise run on the files of an earlier one.

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "app/form.h"
#include "app/work_files.h"

namespace tx::app {

inline constexpr int kBackupTimeout = 5;  // seconds
inline constexpr int kTestTimeout = 2;
inline constexpr uint32_t kClientId = 1234567;
inline constexpr const char* kMessageName = "JXZSJDNBEUTQ954g";
inline constexpr int kTextFieldMax = 99;  // characters of the address and the password
// The result of a backup that stopped before its command ran (a set-up file, another instance):
// 255, a number the backup command never returns.
inline constexpr int kNotStarted = 255;

// Link types of KONFIG.TXT.
namespace link_type {
inline constexpr int kDirect = 0, kMux4 = 1, kModem = 2, kMux8 = 4, kLanMux = 5, kTcp = 6;
}

struct ConnectionRecord {
    int port = 1;
    QString device;  // the device COMn stands for; empty: $TAVRINEX_COMn, else /dev/ttyS<n-1>
    int speed = 9600;
    int link_type = 0;
    int channel = 1;
    int timeout = kBackupTimeout;
    QString address;
    QString password;
    bool tone = true;
    int tcp_port = 1001;
};

// Collects the record from the form's values. The speed comes from the selected entry and is
// kept on the form, where it stays when no entry is selected; "T40" always runs at 115200.
ConnectionRecord connection_record(ConnectionForm& form, int timeout);

// The device type, connection type and protocol come from the form's values.
QByteArray konfig_line(const ConnectionRecord& r, int device_number, const FormValues& v);
QByteArray in1_text(const ConnectionRecord& r, int device_number);
QByteArray in_text(const QString& data_folder, int device_number);
QByteArray modkonf_text();
QByteArray server_file_text(uint32_t message);

// KONFIG.TXT, IN1, IN, stopping at the first that cannot be written; an empty data folder
// first becomes ~/Tavrinex (the work folder, the program's current folder, is no
// place for backups). COMn is pointed at the record's device for the command that follows.
std::optional<FileFailure> write_setup_files(ConnectionForm& form, const ConnectionRecord& r,
                                             int device_number);
std::optional<FileFailure> write_modkonf();
// Registers the progress message and writes serwer.txt with its number.
std::optional<FileFailure> write_server_file();

// The serial device the command goes through: the chosen one, else what COMn means; empty for a
// connection over the network (WiFi/LAN, the LAN multiplexer).
QString serial_device_of(const ConnectionRecord& r, const FormValues& v);

// The message of an action stopped by a set-up file, naming the file.
QString setup_failure_text(const FileFailure& failure);

}  // namespace tx::app
