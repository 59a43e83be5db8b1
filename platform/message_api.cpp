// SPDX-License-Identifier: MIT
// The exported skin of the message layer.

#include "platform/messages.h"
#include "tavrinex/tavrinex.h"

namespace p = tx::platform;

extern "C" {

// A null name gives 0. That is the same failure value register_message gives for an empty name or
// a full table, and the same value returned when an exception is thrown.
uint32_t TxRegisterMessage(const char* name) {
    try {
        return name ? p::register_message(name) : 0;
    } catch (...) {
        return 0;
    }
}

// attach_queue returns true, so 0 here comes only from an exception, such as a failed allocation.
int TxAttachMessageQueue(void (*notify)(void* context), void* context) {
    try {
        return p::attach_queue(notify, context) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void TxDetachMessageQueue(void) {
    try {
        p::detach_queue();
    } catch (...) {
    }
}

// 0 when some attached queue was full, or on an exception; the queues that had room still hold the
// message.
int TxPostBroadcast(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    try {
        return p::post_broadcast({message, wparam, lparam}) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// out may be null to test for a message without copying it. first and last both 0 match any
// number.
int TxPeekMessage(TavrinexMessage* out, uint32_t first, uint32_t last, int remove) {
    try {
        auto found = p::peek_message(first, last, remove != 0);
        if (!found) return 0;
        if (out) *out = {found->message, found->wparam, found->lparam};
        return 1;
    } catch (...) {
        return 0;
    }
}

// Returns at once for a thread that never attached a queue.
void TxWaitMessage(void) {
    try {
        p::wait_message();
    } catch (...) {
    }
}

}  // extern "C"
