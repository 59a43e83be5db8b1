// SPDX-License-Identifier: MIT
#pragma once
// The Driver's broadcast messages brought into Qt's event loop, and ProgressMessageHook, the
// application-wide filter that moves the progress bar on every COUNTER report.

#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstdint>

class QProgressBar;

namespace tx::app {

// One message of the Driver's message layer, delivered to the bridge through Qt's event
// dispatch, where every application-wide event filter sees it.
class DriverMessageEvent : public QEvent {
  public:
    static QEvent::Type type();
    DriverMessageEvent(uint32_t message, uintptr_t wparam, intptr_t lparam);
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

// Attaches the thread that creates it (the GUI thread) to the message layer for its lifetime.
// The layer's notification, called on the posting thread, only posts a wake-up event; the
// bridge then takes every queued message on its own thread and sends it as a
// DriverMessageEvent to itself.
class MessageBridge : public QObject {
  public:
    MessageBridge();
    ~MessageBridge() override;
    bool attached() const { return attached_; }

  protected:
    bool event(QEvent* e) override;

  private:
    static void notify(void* context);
    void deliver_queued();

    bool attached_ = false;
    std::atomic<bool> wake_pending_{false};
};

// A COUNTER report: wParam is the client id and the low byte of lParam the letter 'C'. The
// message number itself is not compared.
bool is_progress_report(uintptr_t wparam, intptr_t lparam);

// One step on, back to 0 on reaching the maximum.
int advance_progress(int position, int maximum);

class ProgressMessageHook : public QObject {
  public:
    explicit ProgressMessageHook(QProgressBar* bar, QObject* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    QProgressBar* bar_;
};

}  // namespace tx::app
