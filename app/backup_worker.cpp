// SPDX-License-Identifier: MIT
#include "app/backup_worker.h"

#include <QEventLoop>
#include <QMetaObject>
#include <atomic>
#include <thread>

#include "tavrinex/tavrinex.h"

namespace tx::app {

int backup_command() {
    return X000034X("in;serwer.txt");
}

uint8_t run_on_worker(const std::function<int()>& command) {
    std::atomic<bool> busy{true};
    uint8_t result = 0;
    // Declared before the thread: the worker's wake-up call reaches it until the join.
    QEventLoop loop;
    std::thread worker([&] {
        busy.store(true, std::memory_order_relaxed);
        result = uint8_t(command());
        busy.store(false, std::memory_order_release);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (busy.load(std::memory_order_acquire)) {
        // -1: the application is quitting and no loop runs any more; wait for the worker.
        if (loop.exec() < 0) break;
    }
    worker.join();
    return result;
}

}  // namespace tx::app
