// SPDX-License-Identifier: MIT
// The exported serial port layer, TCP/IP helper and channel settings on the process's Driver.
// Nothing thrown inside may leave through the C interface.

#include <span>
#include <string>

#include "link/channel.h"
#include "link/serial_port.h"
#include "platform/env.h"
#include "platform/guarded.h"
#include "tavrinex/tavrinex.h"

namespace {

using tx::process_driver;
namespace port = tx::link::port;

using tx::platform::guarded;
using tx::platform::guarded_void;

}  // namespace

extern "C" {

// guarded runs the work so that nothing thrown crosses the C interface; its first argument is the
// result given instead. A null device name reaches device_path_of as empty text.
int pInitializeAnyPort(const char* device, uint8_t port_number, uint8_t cts, uint32_t baud,
                       uint8_t parity, uint32_t stop_bits, uint32_t byte_size,
                       uint32_t write_timeout, uint32_t read_timeout) {
    return guarded(1, [&] {
        std::string name = port::device_path_of(device ? device : "");
        return port::initialize_any(process_driver(), name, port_number, cts, baud, parity,
                                    stop_bits, byte_size, write_timeout, read_timeout);
    });
}

// The fallback here is 2, against 1 for the initialize calls.
int SetSerialParameters(void) {
    return guarded(2, [] { return port::set_serial_parameters(process_driver()); });
}

int pInitializePort(uint8_t port_number, uint32_t baud, uint32_t write_timeout,
                    uint32_t read_timeout, uint8_t parity) {
    return guarded(1, [&] {
        return port::initialize(process_driver(), port_number, baud, write_timeout, read_timeout,
                                parity);
    });
}

// The same as pInitializePort with the parity argument fixed at 2.
int InitializePort(uint8_t port_number, uint32_t baud, uint32_t write_timeout,
                   uint32_t read_timeout) {
    return pInitializePort(port_number, baud, write_timeout, read_timeout, 2);
}

int pInitializeLPTPort(uint8_t port_number, uint32_t baud, uint32_t write_timeout,
                       uint32_t read_timeout) {
    return guarded(1, [&] {
        return port::initialize_lpt(process_driver(), port_number, baud, write_timeout,
                                    read_timeout);
    });
}

// Both time-outs are in milliseconds; 1 when set_timeouts_ms succeeded, else 0.
int MsSetTimeouts(uint32_t write_timeout_ms, uint32_t read_timeout_ms) {
    return guarded(0, [&] {
        return port::set_timeouts_ms(process_driver(), write_timeout_ms, read_timeout_ms) ? 1 : 0;
    });
}

// The result of uninitialize goes out unchanged; -1 is the fallback, as for ClearPort.
int UnInitializePort(void) {
    return guarded(-1, [] { return port::uninitialize(process_driver()); });
}

void UstawCTS(uint8_t cts) {
    guarded_void([&] { port::set_cts(process_driver(), cts); });
}

int ClearPort(void) {
    return guarded(-1, [] { return port::clear(process_driver()); });
}

// The boolean calls of the port layer come out as 1 or 0 throughout, 0 also being their fallback.
int ChangeParity(uint8_t parity) {
    return guarded(0, [&] { return port::change_parity(process_driver(), parity) ? 1 : 0; });
}

int ChangeSpeedWinseria(uint32_t baud) {
    return guarded(0, [&] { return port::change_speed(process_driver(), baud) ? 1 : 0; });
}

// A null pointer with a nonzero count gets 0 without touching the port; a null pointer with count
// 0 makes an empty span, which write_bytes receives.
int WriteBytes(const uint8_t* bytes, uint32_t count) {
    return guarded(0, [&] {
        if (!bytes && count != 0) return 0;
        return port::write_bytes(process_driver(), std::span(bytes, count)) ? 1 : 0;
    });
}

int WriteByte(uint8_t byte) {
    return guarded(0, [&] { return port::write_byte(process_driver(), byte) ? 1 : 0; });
}

// *byte is written whether or not the read succeeded, with whatever got holds (it starts at 0); a
// null pointer loses only the byte, not the result.
int ReadByte(uint8_t* byte) {
    return guarded(0, [&] {
        uint8_t got = 0;
        bool ok = port::read_byte(process_driver(), got);
        if (byte) *byte = got;
        return ok ? 1 : 0;
    });
}

int CharSent(void) {
    return guarded(0, [] { return port::char_sent(process_driver()) ? 1 : 0; });
}

// uint8_t{0} makes the fallback the same type as the result.
uint8_t ModemStatus(void) {
    return guarded(uint8_t{0}, [] { return port::modem_status(process_driver()); });
}

// The four line calls differ only in whether set_dtr or set_rts is called and in the on/off flag.
int SetDTRLine(void) {
    return guarded(0, [] { return port::set_dtr(process_driver(), true) ? 1 : 0; });
}

int ClearDTRLine(void) {
    return guarded(0, [] { return port::set_dtr(process_driver(), false) ? 1 : 0; });
}

int SetRTSLine(void) {
    return guarded(0, [] { return port::set_rts(process_driver(), true) ? 1 : 0; });
}

int ClearRTSLine(void) {
    return guarded(0, [] { return port::set_rts(process_driver(), false) ? 1 : 0; });
}

int UstawKanalWinseria(uint8_t channel) {
    return guarded(
        0, [&] { return port::select_switched_channel(process_driver(), channel) ? 1 : 0; });
}

void SetComSelector(uint8_t selector) {
    guarded_void([&] { port::set_selector(process_driver(), selector); });
}

// A null out-pointer is ignored; these void calls report nothing else.
void GetComSelector(uint8_t* selector) {
    guarded_void([&] {
        if (selector) *selector = port::selector(process_driver());
    });
}

void GetCOMNumber(uint8_t selector, uint8_t* port_number) {
    guarded_void([&] {
        if (port_number) *port_number = port::com_number(process_driver(), selector);
    });
}

// -1 is the fallback handle; other values come from com_handle unchanged.
int32_t GetCOMHandle(uint8_t selector) {
    return guarded(int32_t{-1}, [&] { return port::com_handle(process_driver(), selector); });
}

uint32_t GetSpeed(uint8_t selector) {
    return guarded(uint32_t{0}, [&] { return port::speed(process_driver(), selector); });
}

// Only the port number is looked at; no Driver is passed.
int SerialPortPresent(uint8_t port_number) {
    return guarded(0, [&] { return port::present(port_number) ? 1 : 0; });
}

void SetPortDelay(uint8_t milliseconds) {
    guarded_void([&] { port::set_delay(process_driver(), milliseconds); });
}

void CzyscPortSzeregowy(void) {
    guarded_void([] { tx::link::clear_serial_port(process_driver()); });
}

// Any nonzero flag turns keep-open on; the __Std variant below does the same with a 32-bit flag.
void UstawieniePozostawiacOtwartyPortSzeregowy(uint8_t flag) {
    guarded_void([&] { tx::link::set_keep_open(process_driver(), flag != 0); });
}

void __StdUstawieniePozostawiacOtwartyPortSzeregowy(int32_t flag) {
    guarded_void([&] { tx::link::set_keep_open(process_driver(), flag != 0); });
}

// The static string keeps the returned text alive after the call; each call overwrites it, so a
// pointer from an earlier call then shows the new text. On a throw the literal "" comes back.
const char* PIPAdress(uint8_t port_number) {
    static std::string text;
    return guarded(static_cast<const char*>(""), [&] {
        text = tx::platform::com_ip_address(port_number);
        return text.c_str();
    });
}

}  // extern "C"
