// SPDX-License-Identifier: MIT
#pragma once
// The Driver's error numbers that code refers to by meaning; their texts are in the error table.
// A header of its own, so that the pure decoders can name a number without the Driver's state.

#include <cstdint>

namespace tx {

namespace err {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kConfigFormat = 16;
inline constexpr uint8_t kOutputWrite = 17;
inline constexpr uint8_t kSendTimeout = 20;
inline constexpr uint8_t kReceiveTimeout = 21;
inline constexpr uint8_t kOtherDevice = 22;
inline constexpr uint8_t kBadAnswer = 23;
inline constexpr uint8_t kNakAnswer = 24;
inline constexpr uint8_t kNotAvailable = 25;
inline constexpr uint8_t kModemScriptMissing = 27;
inline constexpr uint8_t kModemScriptFormat = 28;
inline constexpr uint8_t kModemsConnected = 29;
inline constexpr uint8_t kNoCarrier = 30;
inline constexpr uint8_t kAtTimeout = 31;
inline constexpr uint8_t kModemSendTimeout = 32;
inline constexpr uint8_t kModemReceiveTimeout = 33;
inline constexpr uint8_t kPacketCrcFromAdapter = 34;
inline constexpr uint8_t kPacketCrcToAdapter = 35;
inline constexpr uint8_t kAdapterCommand = 36;
inline constexpr uint8_t kNotAuthorised = 39;
inline constexpr uint8_t kNoAdapterSendTimeout = 40;
inline constexpr uint8_t kNoAdapterReceiveTimeout = 41;
inline constexpr uint8_t kAdapterReply = 45;
inline constexpr uint8_t kChecksum = 46;
inline constexpr uint8_t kOverrun = 49;
inline constexpr uint8_t kParity = 50;
inline constexpr uint8_t kFraming = 51;
inline constexpr uint8_t kMuxNotSwitched = 52;
inline constexpr uint8_t kNotOneFrame = 53;
inline constexpr uint8_t kServerSide = 54;
inline constexpr uint8_t kServerBreak = 56;
inline constexpr uint8_t kTypeBufferOpen = 59;
inline constexpr uint8_t kTypeBufferWrite = 61;
inline constexpr uint8_t kChannelNotOpen = 62;
inline constexpr uint8_t kTcpSendTimeout = 63;
inline constexpr uint8_t kTcpReceiveTimeout = 64;
inline constexpr uint8_t kTcpFailed = 65;
inline constexpr uint8_t kListLength = 66;
inline constexpr uint8_t kUnknownHost = 67;
inline constexpr uint8_t kCmosCleared = 101;
inline constexpr uint8_t kBadGoodsNumber = 105;
inline constexpr uint8_t kNoGoodsData = 202;
inline constexpr uint8_t kParameterRange = 208;
inline constexpr uint8_t kExtended = 234;
inline constexpr uint8_t kStxFrame = 235;
inline constexpr uint8_t kStxData = 236;
// The PC ran out of memory during the command: not the device's fault, so not 23.
inline constexpr uint8_t kOutOfMemory = 243;
}  // namespace err

}  // namespace tx
