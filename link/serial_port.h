// SPDX-License-Identifier: MIT
#pragma once
// The serial port layer (Winseria): a table of 256 port records and a selector. Every
// operation works on the record that the selector names unless it takes a selector or port
// number of its own. The exported C functions of the same names are thin calls into these.
//
// A device name "inproc:NAME" opens the in-process line registered as NAME; any other name
// is a device path opened through termios. Results called "system error" are errno values.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "driver/driver.h"

namespace tx::link::port {

// The device a name stands for: "COMn", "LPTn" (also with the Windows prefix "\\.\")
// become their device paths; any other name is used as it is.
std::string device_path_of(const std::string& name);

// 0 opened, 1 the device could not be opened (the detail text then names the device and the
// reason, unless an error is already recorded). Stores every argument in the record; applies
// nothing. An open record is closed first.
int initialize_any(Driver& d, const std::string& device, uint8_t number, uint8_t cts, uint32_t baud,
                   uint8_t parity, uint32_t stop_bits, uint32_t byte_size, uint32_t write_timeout,
                   uint32_t read_timeout);
// 0 success, 2 port not open, else a system error.
int set_serial_parameters(Driver& d);
// COMn with the Driver's CTS flag, one stop bit and 8 data bits; then the parameters (a
// failure there, a file that is no terminal, is noted in the detail text as an open's is).
int initialize(Driver& d, uint8_t number, uint32_t baud, uint32_t write_timeout,
               uint32_t read_timeout, uint8_t parity);
// The same on a device named by its path, the record numbered `number`.
int initialize_device(Driver& d, const std::string& device, uint8_t number, uint32_t baud,
                      uint32_t write_timeout, uint32_t read_timeout, uint8_t parity);
int initialize_lpt(Driver& d, uint8_t number, uint32_t baud, uint32_t write_timeout,
                   uint32_t read_timeout);
bool set_timeouts_ms(Driver& d, uint32_t write_ms, uint32_t read_ms);
// The read time limit in force on the current record.
uint64_t read_limit_ms(const Driver& d);
// 0 success, else a system error (the record keeps its handle).
int uninitialize(Driver& d);
void set_cts(Driver& d, uint8_t cts);
// 0 success, 2 port marked closed, else a system error.
int clear(Driver& d);
bool change_parity(Driver& d, uint8_t parity);
bool change_speed(Driver& d, uint32_t baud);
// True when every byte has left for the line within the write limit (flow control may hold
// them: false at the limit, the rest stays queued until the port is cleared).
bool write_bytes(Driver& d, std::span<const uint8_t> bytes);
bool write_byte(Driver& d, uint8_t byte);
// True with one byte; false on a time-out (line error flags clear) or a failure.
bool read_byte(Driver& d, uint8_t& byte);
// Waits as read_byte does until a byte has arrived; then `run` holds every byte that has,
// left in place until take() takes them. A reader that knows it needs `expected` bytes lets
// the rest of them arrive before it wakes again: once the first byte is in, the port sleeps
// for the line time of the missing bytes (at most gather_sleep_most() at a time) and takes
// what has come meanwhile, again until they are in or a sleep brought nothing. A reader that
// knows the device is sending them now (`streaming`: they follow bytes just received) has that
// sleep before the first look too. A sleep never reaches the read limit, which counts from the
// call, and never waits for more than the reader said, so an answer is taken within about a
// byte's time of its last byte; a device that falls silent within a run is noticed at most one
// such sleep after its limit.
bool pending(Driver& d, std::span<const uint8_t>& run, size_t expected = 1, bool streaming = false);
// The longest sleep: 100 ms, or the line time of 256 bytes where that is longer. At 115200
// baud it covers a whole MirloSTX frame, so a frame wakes the reader about twice.
inline constexpr size_t kGatherMost = 256;
inline constexpr std::chrono::milliseconds kGatherLongest{100};
std::chrono::nanoseconds gather_sleep_most(uint32_t baud);
// The time `bytes` bytes take on a line at `baud` (11 bits each, rounded up); 0 without a speed.
std::chrono::nanoseconds line_time(uint32_t baud, size_t bytes);
void take(Driver& d, size_t count);
// Waits until the output has left, at most the write limit, then about two characters.
bool char_sent(Driver& d);
uint8_t modem_status(Driver& d);
bool set_dtr(Driver& d, bool on);
bool set_rts(Driver& d, bool on);
bool select_switched_channel(Driver& d, uint8_t channel);
void set_selector(Driver& d, uint8_t selector);
uint8_t selector(const Driver& d);
uint8_t com_number(const Driver& d, uint8_t selector);
int32_t com_handle(const Driver& d, uint8_t selector);
uint32_t speed(const Driver& d, uint8_t selector);
bool present(uint8_t number);
void set_delay(Driver& d, uint8_t milliseconds);

// The pause after a flush at this speed (about two characters).
uint32_t char_sent_pause_ms(uint32_t baud);

// The Driver's byte operations: each sets the link error flag when it failed.
bool send_byte(Driver& d, uint8_t byte);
bool receive_byte(Driver& d, uint8_t& byte);
bool wait_sent(Driver& d);

}  // namespace tx::link::port
