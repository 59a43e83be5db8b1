// SPDX-License-Identifier: MIT
#pragma once
// The serial devices a user can choose for a COM port: what Qt finds through udev or sysfs
// (makers, products, and motherboard ttyS entries only where a UART answers) and the stable
// /dev/serial/by-id/ names that point at them, which survive a replug into another socket.

#include <QList>
#include <QString>

namespace tx::app {

struct SerialDevice {
    QString path;                 // what the port field takes: a by-id name or the device node
    QString node;                 // the node it is or points to, /dev/ttyUSB0
    QString maker;                // the USB maker, when the device tells
    QString product;              // the USB product, or the driver's description
    QString description() const;  // "FTDI FT232R USB UART -> /dev/ttyUSB0"
};

// One port as Qt reports it.
struct PortFacts {
    QString node;
    QString maker;
    QString product;
};

// One entry of the by-id folder: the link's path and the node it resolves to (empty when it
// resolves to nothing, a dangling link).
struct PortLink {
    QString path;
    QString node;
};

// The list in the field's order: the by-id names first, then ttyUSB*, ttyACM*, rfcomm*, ttyS*
// and any other port, each group sorted (ttyUSB2 before ttyUSB10). A by-id name takes the maker
// and product of its node; dangling links are left out.
QList<SerialDevice> order_serial_devices(const QList<PortFacts>& ports,
                                         const QList<PortLink>& links);

// $TAVRINEX_SERIAL_BY_ID, else /dev/serial/by-id.
QString by_id_folder();

// The devices present now.
QList<SerialDevice> serial_devices();

// Points COMn at the chosen device for the Driver's next commands: $TAVRINEX_COMn in the
// program's own environment (the Driver reads it when it opens the port). Without a device,
// and for every other port, the value from before the program changed it comes back.
void point_com_port(int port, const QString& device);

// What COMn means without a chosen device: $TAVRINEX_COMn as it was before the program pointed
// it anywhere, else /dev/ttyS<n-1>.
QString default_com_device(int port);

}  // namespace tx::app
