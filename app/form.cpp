// SPDX-License-Identifier: MIT
#include "app/form.h"

namespace tx::app {

// Each case sets the visibility flags for its device type: a T40 also fixes the record's speed at
// 115200 b/s, and a V30 puts the address caption back to "Adres IP". Whatever the type, the serial
// port ends shown and the TCP port hidden. A V30 on WiFi/LAN therefore gets its address and TCP
// port back only through the connection-type rule at the end.
void ConnectionForm::device_type_changed(int entry) {
    values.device_type = entry;
    // Going back to a direct connection never meets the modem speed warning.
    switch (entry) {
        case entry::kT40:
            shown.speed = false;
            shown.connection_type = false;
            shown.connection_kind = false;
            select_connection_kind(entry::kDirect);
            shown.protocol = false;
            speed = 115200;
            break;
        case entry::kV30:
            shown.speed = true;
            shown.connection_type = true;
            shown.connection_kind = false;
            select_connection_kind(entry::kDirect);
            shown.protocol = true;
            address_caption = kAddressCaption;
            break;
        // The connection kind stays as it was selected, and its rule is not run again here.
        default:  // "domyślne", or none selected
            shown.speed = true;
            shown.connection_type = false;
            shown.connection_kind = true;
            shown.protocol = false;
            break;
    }
    shown.serial_port = true;
    shown.tcp_port = false;
    // The rule leaves the serial controls shown whatever connection type is selected; where
    // the selector shows, its selection must be what the controls show.
    if (shown.connection_type) reconcile_connection_type();
}

// The rule runs on a copy first. It is applied to the form only when the copy's flags differ, so a
// form that already agrees with its connection type is left untouched.
void ConnectionForm::reconcile_connection_type() {
    ConnectionForm ruled = *this;
    ruled.connection_type_changed();
    if (!(ruled.shown == shown)) connection_type_changed();
}

void ConnectionForm::connection_type_changed() {
    // An entry outside the three types, such as kNone, leaves every flag as it is. Only visibility
    // changes here: the values and the address caption stay.
    switch (values.connection_type) {
        case entry::kRs232:
            shown.speed = true;
            // The protocol only matters for a V30 device on RS232 (even parity for "MIRLO"),
            // so it stays selectable there.
            shown.protocol = values.device_type == entry::kV30;
            shown.serial_port = true;
            shown.address = false;
            shown.tcp_port = false;
            break;
        case entry::kUsb:
            shown.speed = false;
            shown.protocol = false;
            shown.serial_port = true;
            shown.address = false;
            shown.tcp_port = false;
            break;
        case entry::kWifi:
            shown.speed = false;
            shown.protocol = false;
            shown.serial_port = false;
            shown.address = true;
            shown.tcp_port = true;
            break;
        default:
            break;
    }
}

bool ConnectionForm::select_connection_kind(int entry) {
    // Choosing the same entry again returns at once, so a repeated click neither resets the
    // channel choice nor repeats the warning.
    if (values.connection_kind == entry) return false;
    values.connection_kind = entry;
    return connection_kind_changed();
}

bool ConnectionForm::connection_kind_changed() {
    const int kind = values.connection_kind;
    // Dialling shows only for a modem, and address and password only for a LAN multiplexer or a
    // modem. The serial port is hidden only for a LAN multiplexer.
    shown.dialling = kind == entry::kModem;
    shown.address = shown.password = kind == entry::kLanMux || kind == entry::kModem;
    shown.serial_port = kind != entry::kLanMux;
    switch (kind) {
        case entry::kMux4:
        case entry::kLanMux:
            show_channels(4);
            break;
        case entry::kMux8:
        case entry::kModem:
            show_channels(8);
            break;
        default:
            shown.channels = false;
            break;
    }
    // Any other kind keeps the caption that was last set.
    if (kind == entry::kLanMux) address_caption = kAddressCaption;
    if (kind == entry::kModem) {
        address_caption = kPhoneCaption;
        return modem_speed_refused();
    }
    return false;
}

bool ConnectionForm::speed_changed(int entry) {
    values.speed_entry = entry;
    // speed_entry may be kNone for a typed speed. Only a modem connection checks it.
    return values.connection_kind == entry::kModem && modem_speed_refused();
}

void ConnectionForm::show_channels(int count) {
    // A new channel count starts again at the first channel, enabled.
    values.channel_count = count;
    values.channel_entry = 0;
    values.channels_enabled = true;
    shown.channels = true;
}

bool ConnectionForm::modem_speed_refused() {
    // Entries 0 and 1 (9600 and 19200 b/s) and kNone pass. From entry 2 on, say 3 for 38400 b/s,
    // the entry is put back to 0 and the warning is asked for.
    if (values.speed_entry < 2) return false;
    values.speed_entry = 0;
    return true;
}

QString modem_speed_warning() {
    return QStringLiteral(
        "POŁĄCZENIE MODEMOWE DLA SZYBK. 28800 b/s, 38400 b/s  i 57600 b/s NIE JEST MOŻLIWE");
}

}  // namespace tx::app
