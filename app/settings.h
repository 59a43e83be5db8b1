// SPDX-License-Identifier: MIT
#pragma once
// tavrinex.ini, section "PARAMETERS": the window's settings between runs. Reading never
// fails: a missing key, or one of the wrong form or out of range, gives the key's default.

#include <QString>

#include "app/form.h"

namespace tx::app {

struct StoredSettings {
    int com = 1;
    QString device;  // "DEVICE": the device COM stands for, empty for none
    int mux = 0;
    int channel = 1;
    int speed = 38400;
    bool tone = true;
    QString ip;
    QString password = QStringLiteral("KWTRPZQA");
    int contype = 0;
    int prottype = 0;
    int porttcp = 1001;
    bool t40 = false;
    bool v30 = false;
    QString data;
    QString lustrana;
    bool run_lustrana = true;
};

// tavrinex.ini in the process's current folder.
QString settings_path();

StoredSettings read_settings(const QString& path);

// FormCreate's part: fills the form in the file's read order, writes TONE back at once (which
// creates the file) and applies the device-type and connection-type rules. An empty data
// folder shows as ~/Tavrinex. Returns true when
// the stored connection kind met the modem speed warning.
bool load_settings(ConnectionForm& form, const QString& path);

// bZapisParametrowClick: every key from the form's values (SPEED only when an entry is
// selected), DEVICE last; the address, password and device without surrounding blanks.
void save_settings(const ConnectionForm& form, const QString& path);

}  // namespace tx::app
