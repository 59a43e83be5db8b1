// SPDX-License-Identifier: MIT
#include "app/detect_flow.h"

#include <QFile>
#include <algorithm>

#include "app/port_failure.h"
#include "app/result_text.h"
#include "app/serial_ports.h"

namespace tx::app {

namespace {

// With this error, or with at most one try made, the not-found message leaves out the list of what
// was tried.
constexpr int kPortNotOpened = 62;

// Gives the speed's index in kSpeeds, for example 1 when the speed is kSpeeds[1], or entry::kNone
// for a speed the list lacks.
int speed_entry(uint32_t speed) {
    const auto at = std::find(kSpeeds.begin(), kSpeeds.end(), int(speed));
    return at == kSpeeds.end() ? entry::kNone : int(at - kSpeeds.begin());
}

// The window's protocol entries: "MIRLO" sends MirloSTX with even parity to a V30, "MIRLOSTX"
// without parity.
constexpr int kMirloStxEntry = 1;

// A protocol_kind of 2 is the MirloSTX family, and anything else is named classic. Over TCP the
// parity is not shown, while on a serial port parity 2 names the MIRLO entry.
QString protocol_text(uint8_t protocol_kind, uint8_t parity, bool tcp) {
    if (protocol_kind != 2) return QStringLiteral("klasyczny");
    if (tcp) return QStringLiteral("MIRLOSTX");
    return parity == 2 ? QStringLiteral("MIRLO (MirloSTX z parzystością)")
                       : QStringLiteral("MIRLOSTX");
}

QString settings_text(uint8_t protocol_kind, uint8_t parity, bool tcp, uint32_t speed) {
    const QString protocol = protocol_text(protocol_kind, parity, tcp);
    if (tcp) return QStringLiteral("protokół %1 przez TCP/IP").arg(protocol);
    return QStringLiteral("protokół %1, %2 b/s").arg(protocol).arg(speed);
}

// One decimal place, for example 1234 ms gives "1.2".
QString seconds(uint32_t ms) {
    return QString::number(ms / 1000.0, 'f', 1);
}

// The version is padded to two digits, so 5 shows as "05". A stale result is described even if it
// was applied. A result that is neither stale nor applied can only be classic over TCP
// (apply_detection refuses only that once found), so its KONFIG.TXT line is shown with tabs turned
// into spaces.
QString found_text(const TavrinexDetectResult& r, bool applied, bool stale) {
    QString text = QStringLiteral(
                       "ZNALEZIONO URZĄDZENIE: %1 (typ %2, wersja %3), numer unikatowy %4\n"
                       "Ustawienia: %5")
                       .arg(QString::fromLatin1(r.model))
                       .arg(r.type_code)
                       .arg(r.version, 2, 10, QLatin1Char('0'))
                       .arg(QString::fromLatin1(r.unique_number),
                            settings_text(r.protocol_kind, r.parity, r.tcp != 0, r.speed));
    if (stale)
        return text + QStringLiteral(
                          "\nUstawień w oknie nie zmieniono: w czasie wykrywania wybrano w nim "
                          "inny port.");
    if (applied)
        return text + QStringLiteral(
                          "\nUstawienia są w oknie: sprawdź je przyciskiem \"Test "
                          "polaczenia\" i zapisz przyciskiem \"Zapis parametrow\".");
    return text +
           QStringLiteral(
               "\nTego połączenia nie da się wybrać w oknie: urządzenie mówi "
               "protokołem klasycznym przez TCP/IP. Wpis do KONFIG.TXT:\n") +
           QString::fromLatin1(r.konfig_line).replace(u'\t', u' ');
}

QString what_was_tried(const DetectRequest& request, const DetectOutcome& o) {
    const auto& r = o.result;
    const QString where = request.tcp ? QStringLiteral("adres %1").arg(request.port)
                                      : QStringLiteral("port %1").arg(request.port);
    QString text = request.tcp ? QStringLiteral("Sprawdzono %1: protokoły MIRLOSTX i klasyczny")
                               : QStringLiteral(
                                     "Sprawdzono %1: szybkości 115200, 57600, 38400, 19200, 9600 i "
                                     "28800 b/s, każdą z protokołem MIRLOSTX (bez parzystości i z "
                                     "parzystością) i klasycznym");
    // The port or address is filled in after the template is chosen, so the one placeholder serves
    // both.
    text = text.arg(where);
    return text + QStringLiteral(" (%1 prób w %2 s: bez odpowiedzi %3, zakłócenia %4, odmowy %5).")
                      .arg(r.tries)
                      .arg(seconds(r.elapsed_ms))
                      .arg(o.tally.silence)
                      .arg(o.tally.noise)
                      .arg(o.tally.refused);
}

QString what_to_check(const DetectRequest& request, const DetectOutcome& o) {
    // Noise or refusals mean something answered, so the advice is about settings rather than about
    // the cable or the port.
    if (o.tally.noise + o.tally.refused > 0)
        return QStringLiteral(
            "Coś odpowiada, ale żadne urządzenie się nie przedstawiło: sprawdź "
            "w urządzeniu protokół i szybkość transmisji, a przy przejściówce "
            "USB jej sterownik.");
    // The detection's error and detail are wrapped as a command outcome so that failure_hint can
    // give the same advice as a failed command.
    CommandOutcome outcome;
    outcome.error = o.result.error;
    outcome.detail = QByteArray(o.result.detail);
    const QString hint = failure_hint(outcome, request.serial_device);
    if (!hint.isEmpty()) return hint;
    return QStringLiteral("Sprawdź, czy urządzenie jest włączone i podłączone do tego portu.");
}

}  // namespace

// TCP is chosen only when both address fields are shown, the device is a V30 and the connection is
// Wi-Fi. Otherwise a serial port is used: for example port 3 with no device named gives "COM3" and
// default_com_device(3). The COM number is filled in either way.
DetectRequest detect_request(const ConnectionForm& form) {
    const FormValues& v = form.values;
    DetectRequest r;
    r.com = v.port;
    if (form.shown.address && form.shown.tcp_port && v.device_type == entry::kV30 &&
        v.connection_type == entry::kWifi) {
        r.tcp = true;
        r.port = v.address.trimmed() + u':' + QString::number(v.tcp_port);
        return r;
    }
    r.port = v.device.isEmpty() ? QStringLiteral("COM%1").arg(v.port) : v.device;
    r.serial_device = v.device.isEmpty() ? default_com_device(v.port) : v.device;
    return r;
}

// Tries that have not finished are not counted, and an outcome other than the three named is
// counted nowhere.
void DetectTally::count(const TavrinexDetectTry& t) {
    if (!t.finished) return;
    if (t.outcome == TAVRINEX_TRY_SILENCE) ++silence;
    if (t.outcome == TAVRINEX_TRY_NOISE) ++noise;
    if (t.outcome == TAVRINEX_TRY_REFUSED) ++refused;
}

// For example "Próba 3 z 10: 9600 b/s, protokół MIRLO" for a serial try with parity 2.
QString try_text(const TavrinexDetectTry& t) {
    // The protocol as the window's selector names it.
    const QString protocol = t.protocol_kind != 2 ? QStringLiteral("klasyczny")
                             : t.parity == 2      ? QStringLiteral("MIRLO")
                                                  : QStringLiteral("MIRLOSTX");
    const QString where = t.tcp ? QStringLiteral("TCP/IP") : QStringLiteral("%1 b/s").arg(t.speed);
    return QStringLiteral("Próba %1 z %2: %3, protokół %4")
        .arg(t.index)
        .arg(t.count)
        .arg(where, protocol);
}

bool apply_detection(ConnectionForm& form, const TavrinexDetectResult& r) {
    // Nothing is changed when nothing was found, or for the classic protocol over TCP, which the
    // window cannot select.
    if (!r.found || (r.tcp && r.protocol_kind != 2)) return false;
    FormValues& v = form.values;
    // The V30 branch sets the connection type and protocol before calling connection_type_changed,
    // so the call comes after the new values are in the form.
    if (r.protocol_kind == 2) {
        form.device_type_changed(entry::kV30);
        v.device_type = entry::kV30;
        v.connection_type = r.tcp ? entry::kWifi : entry::kRs232;
        v.protocol = r.parity == 2 ? entry::kMirlo : kMirloStxEntry;
        form.connection_type_changed();
    } else {
        v.device_type = entry::kDefaultDevice;
        form.device_type_changed(entry::kDefaultDevice);
        form.select_connection_kind(entry::kDirect);
    }
    // A TCP result carries no serial speed, so the form's speed is left as it was.
    if (!r.tcp) {
        v.speed_entry = speed_entry(r.speed);
        form.speed = int(r.speed);
    }
    return true;
}

// The cases are checked in order: found, cancelled, a short not-found, then the full not-found
// with what was tried.
ActionMessage detection_message(const DetectRequest& request, const DetectOutcome& o) {
    const auto& r = o.result;
    if (r.found)
        return {QString::fromLatin1(kCaptionInformation), found_text(r, o.applied, o.stale)};
    if (r.cancelled)
        return {QString::fromLatin1(kCaptionInformation),
                QStringLiteral("Wykrywanie przerwane (wykonane próby: %1).").arg(r.tries)};
    if (r.error == kPortNotOpened || r.tries <= 1)
        return {QString::fromLatin1(kCaptionWarning),
                QStringLiteral("NIE ZNALEZIONO URZĄDZENIA\n") + what_to_check(request, o)};
    return {QString::fromLatin1(kCaptionWarning), QStringLiteral("NIE ZNALEZIONO URZĄDZENIA\n") +
                                                      what_was_tried(request, o) + u'\n' +
                                                      what_to_check(request, o)};
}

namespace {

struct ObserverContext {
    const std::function<void(const TavrinexDetectTry&)>* progress;
    const std::atomic<bool>* cancel;
    DetectTally* tally;
};

// Called for every try from inside TxDetectDevice, on the thread the runner uses. It counts the
// try, reports it, and returns 0 once cancel is set, 1 otherwise.
int observe(const TavrinexDetectTry* t, void* context) {
    auto& c = *static_cast<ObserverContext*>(context);
    c.tally->count(*t);
    if (*c.progress) (*c.progress)(*t);
    return c.cancel->load() ? 0 : 1;
}

}  // namespace

DetectOutcome detect_device(ConnectionForm& form, const CommandRunner& run,
                            const std::function<void(const TavrinexDetectTry&)>& progress,
                            const std::atomic<bool>& cancel) {
    DetectOutcome o;
    // The request is taken before the run. Comparing it with a fresh one afterwards shows whether
    // the form's port changed during detection.
    const DetectRequest request = detect_request(form);
    // An address is passed as UTF-8, and a serial device in the file system's encoding.
    const QByteArray port = request.tcp ? request.port.toUtf8() : QFile::encodeName(request.port);
    ObserverContext context{&progress, &cancel, &o.tally};
    run([&] {
        return TxDetectDevice(port.constData(), uint8_t(request.com), observe, &context, &o.result);
    });
    // A stale result still gets its message but never changes the form, and applied stays false.
    o.stale = o.result.found && detect_request(form) != request;
    if (o.result.found && !o.stale) o.applied = apply_detection(form, o.result);
    o.message = detection_message(request, o);
    return o;
}

}  // namespace tx::app
