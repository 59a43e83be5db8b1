// SPDX-License-Identifier: MIT
// The devices the port field offers and what a chosen one does to COMn.

#include "app/serial_ports.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tx::app;

namespace {

// A pseudo-terminal: a serial device without hardware, which Qt's list does not know.
class Pty {
  public:
    Pty() : fd_(posix_openpt(O_RDWR | O_NOCTTY)) {
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) qFatal("no pty");
        path_ = QString::fromLatin1(ptsname(fd_));
    }
    ~Pty() { ::close(fd_); }
    QString path() const { return path_; }

  private:
    int fd_;
    QString path_;
};

QStringList paths(const QList<SerialDevice>& devices) {
    QStringList out;
    for (const SerialDevice& d : devices)
        out.append(d.path);
    return out;
}

}  // namespace

class SerialPortsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void cleanup() {
        point_com_port(3, {});
        unsetenv("TAVRINEX_SERIAL_BY_ID");
        unsetenv("TAVRINEX_COM3");
        unsetenv("TAVRINEX_COM4");
    }

    // by-id names first, then ttyUSB, ttyACM, rfcomm, ttyS and the rest, each in natural order.
    void the_list_order() {
        const QList<PortFacts> ports = {
            {"/dev/ttyS0", {}, {}},
            {"/dev/ttyUSB10", "FTDI", "FT232R USB UART"},
            {"/dev/rfcomm0", {}, {}},
            {"/dev/ttyACM0", "Mirlo", "Mirlo Vento"},
            {"/dev/ttyUSB2", "Prolific Technology Inc.", "USB-Serial Controller"},
            {"/dev/ttyAMA0", {}, {}},
        };
        const QList<PortLink> links = {
            {"/dev/serial/by-id/usb-Prolific_USB-Serial-if00-port0", "/dev/ttyUSB2"},
            {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "/dev/ttyUSB10"},
            {"/dev/serial/by-id/usb-gone-if00", {}},
        };
        const QList<SerialDevice> list = order_serial_devices(ports, links);
        QCOMPARE(paths(list),
                 (QStringList{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                              "/dev/serial/by-id/usb-Prolific_USB-Serial-if00-port0",
                              "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/rfcomm0",
                              "/dev/ttyS0", "/dev/ttyAMA0"}));
        QCOMPARE(list[0].description(), QStringLiteral("FTDI FT232R USB UART → /dev/ttyUSB10"));
        QCOMPARE(list[2].description(),
                 QStringLiteral("Prolific Technology Inc. USB-Serial Controller"));
        QCOMPARE(list[4].description(), QStringLiteral("Mirlo Mirlo Vento"));
        QCOMPARE(list[5].description(), QString());
    }

    // The by-id folder's links (here pointing at ptys, which Qt does not list) come first with
    // the node they point to; a dangling one is left out.
    void links_of_the_by_id_folder() {
        QTemporaryDir by_id;
        Pty a, b;
        QVERIFY(QFile::link(a.path(), by_id.filePath("usb-FTDI_FT232R_USB_UART_A1-if00-port0")));
        QVERIFY(QFile::link(b.path(), by_id.filePath("usb-Mirlo_Vento_EFG99887766-if00")));
        QVERIFY(QFile::link("/nonexistent/tty", by_id.filePath("usb-gone-if00")));
        setenv("TAVRINEX_SERIAL_BY_ID", QFile::encodeName(by_id.path()).constData(), 1);
        QCOMPARE(by_id_folder(), by_id.path());
        const QList<SerialDevice> list = serial_devices();
        QVERIFY(list.size() >= 2);
        QCOMPARE(list[0].path, by_id.filePath("usb-FTDI_FT232R_USB_UART_A1-if00-port0"));
        QCOMPARE(list[0].node, a.path());
        QCOMPARE(list[1].path, by_id.filePath("usb-Mirlo_Vento_EFG99887766-if00"));
        QCOMPARE(list[1].node, b.path());
        for (const SerialDevice& d : list)
            QVERIFY(!d.path.endsWith(QLatin1String("usb-gone-if00")));
        unsetenv("TAVRINEX_SERIAL_BY_ID");
        QCOMPARE(by_id_folder(), QStringLiteral("/dev/serial/by-id"));
    }

    // A chosen device points COMn at it; without one, and for another port, the value from
    // before comes back (unset, or what the user's environment said).
    void a_chosen_device_points_com_n_at_it() {
        setenv("TAVRINEX_COM4", "/dev/ttyUSB9", 1);
        QCOMPARE(default_com_device(3), QStringLiteral("/dev/ttyS2"));
        QCOMPARE(default_com_device(4), QStringLiteral("/dev/ttyUSB9"));

        point_com_port(3, QStringLiteral("/dev/serial/by-id/usb-FTDI a b"));
        QCOMPARE(qgetenv("TAVRINEX_COM3"), QByteArray("/dev/serial/by-id/usb-FTDI a b"));
        QCOMPARE(default_com_device(3), QStringLiteral("/dev/ttyS2"));
        point_com_port(4, QStringLiteral("/dev/ttyACM0"));
        QVERIFY(!qEnvironmentVariableIsSet("TAVRINEX_COM3"));
        QCOMPARE(qgetenv("TAVRINEX_COM4"), QByteArray("/dev/ttyACM0"));
        QCOMPARE(default_com_device(4), QStringLiteral("/dev/ttyUSB9"));
        point_com_port(4, QStringLiteral("/dev/ttyACM1"));
        point_com_port(4, {});
        QCOMPARE(qgetenv("TAVRINEX_COM4"), QByteArray("/dev/ttyUSB9"));
        // Nothing chosen, nothing changed: a variable set meanwhile stays.
        setenv("TAVRINEX_COM3", "/dev/pts/7", 1);
        point_com_port(3, {});
        QCOMPARE(qgetenv("TAVRINEX_COM3"), QByteArray("/dev/pts/7"));
    }
};

QTEST_GUILESS_MAIN(SerialPortsTest)
#include "serial_ports_test.moc"
