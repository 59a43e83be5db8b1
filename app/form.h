// SPDX-License-Identifier: MIT
#pragma once
// The main window's settings half as a plain object: the values of its controls, which of
// them are shown, and the rules that show and hide them. The window binds its widgets to
// this and holds no rule of its own.

#include <QString>
#include <array>

namespace tx::app {

inline constexpr std::array<int, 6> kSpeeds = {9600, 19200, 28800, 38400, 57600, 115200};

// Entries of the selectors, in the order of their items.
namespace entry {
inline constexpr int kNone = -1;
// cbTypUrzadzenia
inline constexpr int kDefaultDevice = 0, kT40 = 1, kV30 = 2;
// cbTypPolaczenia
inline constexpr int kRs232 = 0, kUsb = 1, kWifi = 2;
// cbProtocol
inline constexpr int kMirlo = 0;
// GrupaMux
inline constexpr int kDirect = 0, kMux4 = 1, kMux8 = 2, kLanMux = 3, kModem = 4;
// rgWybieranie
inline constexpr int kTone = 0, kPulse = 1;
}  // namespace entry

// Which controls the rules have left visible (each flag covers a control and its label).
struct Shown {
    bool speed = true;            // Label2, cbSpeed
    bool connection_type = true;  // Label9, cbTypPolaczenia
    bool connection_kind = true;  // GrupaMux
    bool protocol = true;         // Label10, cbProtocol
    bool serial_port = true;      // Label1, csPort
    bool tcp_port = true;         // Label11, csPortTCP
    bool address = false;         // Label6, eIP
    bool password = false;        // Label7, eHaslo
    bool dialling = false;        // rgWybieranie
    bool channels = false;        // GrupaKanal
    bool operator==(const Shown&) const = default;
};

// The values of the settings controls.
struct FormValues {
    int port = 1;                        // csPort, 1..99
    QString device;                      // cbUrzadzenie: the device path of COMn, empty for none
    int speed_entry = 0;                 // cbSpeed; kNone for a typed text that matches no entry
    int connection_kind = 0;             // GrupaMux
    int channel_entry = 0;               // GrupaKanal
    int channel_count = 8;               // items "1".."n" of GrupaKanal
    bool channels_enabled = false;       // GrupaKanal
    int dialling = entry::kTone;         // rgWybieranie
    QString address;                     // eIP
    QString password;                    // eHaslo
    int connection_type = entry::kNone;  // cbTypPolaczenia
    int protocol = entry::kMirlo;        // cbProtocol
    int tcp_port = 1001;                 // csPortTCP, 1..65535
    int device_type = entry::kNone;      // cbTypUrzadzenia
    QString data_folder;                 // eKatalog
    QString viewer_path;                 // eLustrana
    bool run_viewer = true;              // cbViewer
};

inline constexpr const char* kAddressCaption = "Adres IP";
inline constexpr const char* kPhoneCaption = "Nr telefonu";

class ConnectionForm {
  public:
    FormValues values;
    Shown shown;
    QString address_caption = kAddressCaption;  // Label6
    // The speed of the connection record: rules set it directly, and a typed speed that
    // matches no entry leaves it as it was.
    int speed = kSpeeds[0];

    // The rules. Those that return a flag return true when the modem speed warning must be
    // shown (the speed has then already gone back to 9600 b/s).
    // cbTypUrzadzeniaChange; where it shows the connection-type selector, the connection-type
    // rule follows when the controls disagree with its selection.
    void device_type_changed(int entry);
    void connection_type_changed();  // cbTypPolaczeniaChange, also on cbProtocol
    bool connection_kind_changed();  // GrupaMuxClick
    bool speed_changed(int entry);   // cbSpeedChange

    // Selects a GrupaMux entry; the connection-kind rule runs only when the entry changes.
    bool select_connection_kind(int entry);

  private:
    void reconcile_connection_type();
    void show_channels(int count);
    bool modem_speed_refused();
};

// "POŁĄCZENIE MODEMOWE ..." with caption "UWAGA".
QString modem_speed_warning();

}  // namespace tx::app
