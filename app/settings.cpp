// SPDX-License-Identifier: MIT
#include "app/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <algorithm>
#include <climits>

#include "app/work_folder.h"

namespace tx::app {

namespace {

// The password lives here in plain text: the file is born private. QSettings replaces the
// file on writing and keeps the mode of the file it replaces.
void create_private(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes this a no-op on an existing file, whose mode is left alone; a failed open is
    // ignored and QSettings then creates the file itself.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

class IniSection {
  public:
    explicit IniSection(const QString& path) : file_(path, QSettings::IniFormat) {
        // Every key read or written through this object lives under the PARAMETERS section.
        file_.beginGroup(QStringLiteral("PARAMETERS"));
    }

    int integer(const char* key, int fallback, int lowest = INT_MIN, int highest = INT_MAX) {
        bool ok = false;
        // Base 10 after trimming, so " 5 " reads as 5, while "abc" or a value outside
        // lowest..highest gives the fallback.
        const int value = text(key).trimmed().toInt(&ok, 10);
        return ok && value >= lowest && value <= highest ? value : fallback;
    }
    bool boolean(const char* key, bool fallback) {
        bool ok = false;
        const int value = text(key).trimmed().toInt(&ok, 10);
        // Any integer other than 0 is true; text that is no integer, such as "yes", gives the
        // fallback.
        return ok ? value != 0 : fallback;
    }
    QString string(const char* key, const QString& fallback) {
        const QString k = QLatin1String(key);
        // contains() rather than an empty check, so a key present with an empty value stays empty
        // instead of taking the default.
        return file_.contains(k) ? text(key) : fallback;
    }

    void put(const char* key, int value) { file_.setValue(QLatin1String(key), value); }
    void put(const char* key, const QString& value) { file_.setValue(QLatin1String(key), value); }

  private:
    // An unquoted value with commas reads as a list: it was one text in the file.
    QString text(const char* key) {
        const QVariant v = file_.value(QLatin1String(key));
        if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
        return v.toString();
    }

    QSettings file_;
};

int speed_entry(int speed) {
    for (size_t i = 0; i < kSpeeds.size(); ++i) {
        if (kSpeeds[i] == speed) return int(i);
    }
    // Any speed missing from kSpeeds selects this entry.
    return 3;  // 38400 b/s
}

int device_type(bool t40, bool v30) {
    // Both flags set, or neither, give the default device type.
    if (t40 && !v30) return entry::kT40;
    if (v30 && !t40) return entry::kV30;
    return entry::kDefaultDevice;
}

int entry_or_none(int value, int count) {
    return value >= 0 && value < count ? value : entry::kNone;
}

void write_tone(const QString& path, bool tone) {
    create_private(path);
    // The temporary QSettings writes TONE back when it is destroyed at the end of this statement.
    IniSection(path).put("TONE", tone ? 1 : 0);
}

}  // namespace

QString settings_path() {
    return QDir::currentPath() + QStringLiteral("/tavrinex.ini");
}

StoredSettings read_settings(const QString& path) {
    IniSection ini(path);
    // A default-built record supplies each key's fallback from the struct's own initialisers.
    const StoredSettings d;
    StoredSettings s;
    // COM must be 1..99 and PORTTCP 1..65535; the other integers are taken at any value.
    s.com = ini.integer("COM", d.com, 1, 99);
    s.device = ini.string("DEVICE", d.device);
    s.mux = ini.integer("MUX", d.mux);
    s.channel = ini.integer("CHANNEL", d.channel);
    s.speed = ini.integer("SPEED", d.speed);
    s.tone = ini.boolean("TONE", d.tone);
    s.ip = ini.string("IP", d.ip);
    s.password = ini.string("PASSWORD", d.password);
    s.contype = ini.integer("CONTYPE", d.contype);
    s.prottype = ini.integer("PROTTYPE", d.prottype);
    s.porttcp = ini.integer("PORTTCP", d.porttcp, 1, 65535);
    s.t40 = ini.boolean("T40", d.t40);
    s.v30 = ini.boolean("V30", d.v30);
    s.data = ini.string("DATA", d.data);
    s.lustrana = ini.string("LUSTRANA", d.lustrana);
    s.run_lustrana = ini.boolean("RUN_LUSTRANA", d.run_lustrana);
    return s;
}

bool load_settings(ConnectionForm& form, const QString& path) {
    const StoredSettings s = read_settings(path);
    FormValues& v = form.values;
    v.port = s.com;
    v.device = s.device.trimmed();
    v.address = s.ip;
    v.password = s.password;
    v.connection_type = entry_or_none(s.contype, 3);
    v.protocol = entry_or_none(s.prottype, 3);
    v.tcp_port = s.porttcp;
    v.device_type = device_type(s.t40, s.v30);

    v.dialling = s.tone ? entry::kTone : entry::kPulse;
    write_tone(path, v.dialling == entry::kTone);

    v.speed_entry = speed_entry(s.speed);
    // A MUX outside 1..4 means a direct link; select_connection_kind runs before the channel line
    // because that line clamps against v.channel_count as it stands afterwards.
    const int kind = s.mux >= 1 && s.mux <= 4 ? s.mux : entry::kDirect;
    const bool warn = form.select_connection_kind(kind);
    // CHANNEL is 1-based in the file and the entry 0-based: CHANNEL=9 with 8 channels gives entry
    // 7, and 0 or less selects no entry.
    v.channel_entry = s.channel < 1 ? entry::kNone : std::min(s.channel, v.channel_count) - 1;

    // The device-type and connection-type rules run only after all their inputs are filled in.
    form.device_type_changed(v.device_type);
    form.connection_type_changed();

    v.data_folder = s.data.isEmpty() ? default_data_folder() : s.data;
    v.viewer_path = s.lustrana;
    v.run_viewer = s.run_lustrana;
    return warn;
}

void save_settings(const ConnectionForm& form, const QString& path) {
    const FormValues& v = form.values;
    create_private(path);
    IniSection ini(path);
    ini.put("COM", v.port);
    ini.put("CHANNEL", v.channel_entry + 1);
    ini.put("MUX", v.connection_kind);
    ini.put("IP", v.address.trimmed());
    ini.put("PASSWORD", v.password.trimmed());
    ini.put("TONE", v.dialling == entry::kTone ? 1 : 0);
    ini.put("CONTYPE", v.connection_type);
    ini.put("PROTTYPE", v.protocol);
    ini.put("PORTTCP", v.tcp_port);
    // With no speed entry selected the file keeps whatever SPEED it held, since QSettings leaves
    // untouched keys as they were.
    if (v.speed_entry >= 0) ini.put("SPEED", kSpeeds[v.speed_entry]);
    ini.put("DATA", v.data_folder);
    ini.put("LUSTRANA", v.viewer_path);
    ini.put("RUN_LUSTRANA", v.run_viewer ? 1 : 0);
    ini.put("T40", v.device_type == entry::kT40 ? 1 : 0);
    ini.put("V30", v.device_type == entry::kV30 ? 1 : 0);
    // All keys reach the file when ini's QSettings is destroyed on return.
    ini.put("DEVICE", v.device.trimmed());
}

}  // namespace tx::app
