#include <QtTest>
class Empty : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(Empty)
#include "window_test.moc"
