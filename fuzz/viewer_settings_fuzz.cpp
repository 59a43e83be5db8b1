// SPDX-License-Identifier: MIT
// tavrinex.ini of any bytes: the settings read from it lie within their ranges, and the window's
// form loads them and writes TONE back as it does at start.

#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "app/form.h"
#include "app/settings.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tx::fuzz::require;
    static const std::string file = tx::fuzz::scratch_path("tavrinex.ini");
    tx::fuzz::write_scratch(file, {data, size});
    // QSettings keeps a file it has read and reads it again only when its time or size has
    // changed: each input's file gets a time of its own.
    static time_t stamp = 1000000000;
    const timespec times[2] = {{++stamp, 0}, {stamp, 0}};
    require(::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0, "a time of its own");
    const QString path = QString::fromStdString(file);
    tx::app::StoredSettings s = tx::app::read_settings(path);
    require(s.com >= 1 && s.com <= 99, "COM within 1..99");
    require(s.porttcp >= 1 && s.porttcp <= 65535, "PORTTCP within 1..65535");
    tx::app::ConnectionForm form;
    tx::app::load_settings(form, path);
    const auto& v = form.values;
    require(v.port >= 1 && v.port <= 99, "the form's port");
    require(v.speed_entry >= -1 && v.speed_entry < int(tx::app::kSpeeds.size()), "a speed entry");
    require(v.channel_entry >= -1 && v.channel_entry < v.channel_count, "a channel entry");
    require(v.connection_type >= -1 && v.connection_type < 3, "a connection type entry");
    require(v.protocol >= -1 && v.protocol < 3, "a protocol entry");
    return 0;
}
