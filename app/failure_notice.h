// SPDX-License-Identifier: MIT
#pragma once
// The desktop notice of a failed "tavrinex /s": a notification through the freedesktop
// Notifications interface on the session bus, in Polish, whose click opens the window. The
// nightly run never waits for anybody: the call has a short time limit, and the click is
// awaited by a separate process ("tavrinex --notice-wait ID", started detached) that ends when
// the notice is clicked or closed, when the session ends, or after a day.

#include <QDBusConnection>
#include <QString>

namespace tx::app {

inline constexpr int kNoticeCallLimitMs = 2000;
inline constexpr const char* kNoticeWaitOption = "--notice-wait";

// Sends the notice of a failed backup whose result text is `text`; the notification's id, or
// 0 when there is no bus, no notification server, or no answer within `limit_ms`.
uint send_failure_notice(QDBusConnection bus, const QString& text,
                         int limit_ms = kNoticeCallLimitMs);

// "tavrinex /s" after a failure: the notice on the session bus when there is one, and the
// waiter for its click. Nothing here fails the run or makes it wait beyond the call's limit.
void notify_failure(const QString& text);

// The waiter's body: opens the window (this program without arguments) when notice `id` is
// clicked; returns when it was clicked or closed, the bus went away or a day passed.
int wait_for_notice_click(int argc, char** argv, uint id);

}  // namespace tx::app
