// SPDX-License-Identifier: MIT
#include "app/progress_hook.h"

#include <QCoreApplication>
#include <QProgressBar>

#include "app/setup_files.h"
#include "tavrinex/tavrinex.h"

namespace tx::app {

namespace {

// The wake-up type is registered once, at static initialisation, and differs from
// DriverMessageEvent's type, so event() can tell the two apart.
const QEvent::Type kWakeUp = QEvent::Type(QEvent::registerEventType());

}  // namespace

QEvent::Type DriverMessageEvent::type() {
    // The function-local static registers on the first call only, so every caller compares against
    // the same type.
    static const QEvent::Type registered = QEvent::Type(QEvent::registerEventType());
    return registered;
}

DriverMessageEvent::DriverMessageEvent(uint32_t message, uintptr_t wparam, intptr_t lparam)
    : QEvent(type()), message(message), wparam(wparam), lparam(lparam) {}

MessageBridge::MessageBridge() {
    // The bridge counts as attached only when the call returns 1, and the destructor detaches only
    // in that case.
    attached_ = TxAttachMessageQueue(&MessageBridge::notify, this) == 1;
}

MessageBridge::~MessageBridge() {
    if (attached_) TxDetachMessageQueue();
}

void MessageBridge::notify(void* context) {
    // The context is the bridge passed to TxAttachMessageQueue. This may run on the posting
    // thread, so the bridge touches only the atomic flag and postEvent here.
    auto* bridge = static_cast<MessageBridge*>(context);
    // One wake-up covers every message queued before the bridge looks again.
    if (!bridge->wake_pending_.exchange(true))
        QCoreApplication::postEvent(bridge, new QEvent(kWakeUp));
}

bool MessageBridge::event(QEvent* e) {
    if (e->type() != kWakeUp) return QObject::event(e);
    // The flag is cleared before the drain. A message queued during the drain then posts a fresh
    // wake-up instead of being left waiting.
    wake_pending_.store(false);
    deliver_queued();
    return true;
}

void MessageBridge::deliver_queued() {
    TavrinexMessage m;
    // Messages are taken until the peek no longer returns 1. sendEvent is synchronous, so each
    // stack event passes every filter before the next peek.
    while (TxPeekMessage(&m, 0, 0, 1) == 1) {
        DriverMessageEvent e(m.message, m.wparam, m.lparam);
        QCoreApplication::sendEvent(this, &e);
    }
}

bool is_progress_report(uintptr_t wparam, intptr_t lparam) {
    // For example, wparam equal to kClientId and lparam 0x1243 match, since the low byte 0x43 is
    // 'C'. Higher bits are ignored.
    return wparam == kClientId && (uintptr_t(lparam) & 0xFF) == uintptr_t('C');
}

int advance_progress(int position, int maximum) {
    // With maximum 10, position 3 gives 4 and position 9 gives 0. The bar wraps rather than
    // stopping full.
    const int next = position + 1;
    return next >= maximum ? 0 : next;
}

ProgressMessageHook::ProgressMessageHook(QProgressBar* bar, QObject* parent)
    : QObject(parent), bar_(bar) {}

bool ProgressMessageHook::eventFilter(QObject* watched, QEvent* e) {
    // Other events go on unchanged. A driver message that is no progress report returns false, so
    // it still reaches the bridge and later filters; a report is consumed.
    if (e->type() != DriverMessageEvent::type()) return QObject::eventFilter(watched, e);
    const auto* m = static_cast<DriverMessageEvent*>(e);
    if (!is_progress_report(m->wparam, m->lparam)) return false;
    bar_->setValue(advance_progress(bar_->value(), bar_->maximum()));
    return true;
}

}  // namespace tx::app
