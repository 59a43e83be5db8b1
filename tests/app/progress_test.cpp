// SPDX-License-Identifier: MIT
// Progress reports from the Driver's message layer reach ProgressMessageHook through Qt's event
// loop and move the bar.

#include <QProgressBar>
#include <QTest>
#include <thread>

#include "app/progress_hook.h"
#include "tavrinex/tavrinex.h"

using namespace tx::app;

namespace {

// The wparam every post below uses unless told otherwise; the report table expects kClient + 1 to
// be refused as another client's report, so only this value moves the bar.
constexpr uintptr_t kClient = 1234567;

// Registers the message by its name, then posts count broadcasts from a fresh thread. The thread
// is joined before returning, so every post is already queued when the caller starts waiting on
// the bar.
void post_from_another_thread(int count, intptr_t lparam, uintptr_t wparam = kClient) {
    const uint32_t message = TxRegisterMessage("JXZSJDNBEUTQ954g");
    std::thread poster([=] {
        for (int i = 0; i < count; ++i)
            TxPostBroadcast(message, wparam, lparam);
    });
    poster.join();
}

}  // namespace

class ProgressTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void progress_report_data() {
        QTest::addColumn<qulonglong>("wparam");
        QTest::addColumn<qlonglong>("lparam");
        QTest::addColumn<bool>("counts");
        QTest::newRow("COUNTER") << qulonglong(kClient) << qlonglong('C') << true;
        // 0x7743 has the low byte 0x43, the same as 'C', so this row shows that the higher bytes
        // do not change the kind of report.
        QTest::newRow("only the low byte") << qulonglong(kClient) << qlonglong(0x7743) << true;
        QTest::newRow("LINES") << qulonglong(kClient) << qlonglong('L') << false;
        QTest::newRow("another client") << qulonglong(kClient + 1) << qlonglong('C') << false;
    }
    void progress_report() {
        QFETCH(qulonglong, wparam);
        QFETCH(qlonglong, lparam);
        QFETCH(bool, counts);
        QCOMPARE(is_progress_report(uintptr_t(wparam), intptr_t(lparam)), counts);
    }

    // Each call gives the next value, but the step that would reach the maximum gives 0 instead:
    // 99 of 100 wraps to 0.
    void advance_wraps_at_the_maximum() {
        QCOMPARE(advance_progress(0, 100), 1);
        QCOMPARE(advance_progress(98, 100), 99);
        QCOMPARE(advance_progress(99, 100), 0);
    }

    void reports_posted_by_a_worker_move_the_bar() {
        QProgressBar bar;
        bar.setRange(0, 100);
        bar.setValue(0);
        MessageBridge bridge;
        QVERIFY(bridge.attached());
        ProgressMessageHook hook(&bar);
        // The hook is installed on the whole application, so it sees the events the bridge
        // delivers to any object.
        qApp->installEventFilter(&hook);

        post_from_another_thread(3, 'C');
        post_from_another_thread(2, 'L');
        post_from_another_thread(1, 'C', kClient + 1);
        post_from_another_thread(4, 0x1243);
        // Only reports for kClient whose low byte is 'C' count: 3 posts of 'C' plus 4 of 0x1243
        // give 7. The 2 'L' posts and the other client's post leave the bar. The check retries for
        // up to ten seconds because delivery goes through the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(bar.value(), 7, 10000);

        // Starting one below the maximum, a single further report must wrap the bar to 0.
        bar.setValue(99);
        post_from_another_thread(1, 'C');
        QTRY_COMPARE_WITH_TIMEOUT(bar.value(), 0, 10000);
        // Every queued message was taken, the ones the hook ignores too.
        QCoreApplication::processEvents();
        // After the event loop has run, the test expects no message left waiting in the queue.
        QCOMPARE(TxPeekMessage(nullptr, 0, 0, 0), 0);
        qApp->removeEventFilter(&hook);
    }
};

QTEST_MAIN(ProgressTest)
#include "progress_test.moc"
