// SPDX-License-Identifier: MIT
#include "app/serial_ports.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStringList>
#include <algorithm>
#include <map>

namespace tx::app {

namespace {

// ttyUSB*, ttyACM*, rfcomm*, ttyS*, the rest: the order a user looks for them in.
int group_of(const QString& node) {
    // Returns the index of the first prefix that matches, so ttyUSB is 0, ttyACM 1, rfcomm 2 and
    // ttyS 3; a node matching none falls through the loop with group equal to the prefix count, 4,
    // and sorts after all of them.
    static const char* const kPrefixes[] = {"/dev/ttyUSB", "/dev/ttyACM", "/dev/rfcomm",
                                            "/dev/ttyS"};
    int group = 0;
    for (const char* prefix : kPrefixes) {
        if (node.startsWith(QLatin1String(prefix))) return group;
        ++group;
    }
    return group;
}

// ttyUSB2 before ttyUSB10: runs of digits compare as numbers.
bool natural_less(const QString& a, const QString& b) {
    // Walks both names at once; a digit run in each is compared by value, so "ttyUSB2" against
    // "ttyUSB10" reads 2 against 10 and returns true where a character comparison would not.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype i0 = i, j0 = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            const qulonglong x = a.mid(i0, i - i0).toULongLong();
            const qulonglong y = b.mid(j0, j - j0).toULongLong();
            // Equal runs such as "01" and "1" do not decide; the walk goes on after both runs.
            if (x != y) return x < y;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // One name is a prefix of the other, or both are used up: the one with less left is smaller,
    // so "ttyS" sorts before "ttyS1", and equal names give false as a strict ordering needs.
    return a.size() - i < b.size() - j;
}

void sort_naturally(QList<SerialDevice>& devices, bool by_group) {
    // A stable sort keeps Qt's or the folder's order among names that compare equal; the group is
    // recomputed on each comparison.
    std::stable_sort(devices.begin(), devices.end(), [&](const auto& a, const auto& b) {
        if (by_group && group_of(a.node) != group_of(b.node))
            return group_of(a.node) < group_of(b.node);
        return natural_less(a.path, b.path);
    });
}

}  // namespace

QString SerialDevice::description() const {
    QStringList parts;
    if (!maker.isEmpty()) parts.append(maker);
    // A product the maker text already holds is left out so it is not shown twice; a plain node,
    // whose path equals its node, gets no arrow.
    if (!product.isEmpty() && !maker.contains(product)) parts.append(product);
    if (path != node) parts.append(QStringLiteral("→ ") + node);
    return parts.join(u' ');
}

QList<SerialDevice> order_serial_devices(const QList<PortFacts>& ports,
                                         const QList<PortLink>& links) {
    QList<SerialDevice> named, nodes;
    for (const PortLink& link : links) {
        if (link.node.isEmpty()) continue;
        SerialDevice d{link.path, link.node, {}, {}};
        // No break: when several ports share the node, the last one's maker and product win.
        for (const PortFacts& p : ports) {
            if (p.node == link.node) {
                d.maker = p.maker;
                d.product = p.product;
            }
        }
        named.append(d);
    }
    // Every port is listed as its own node too, even when a by-id name above already points at it.
    for (const PortFacts& p : ports)
        nodes.append({p.node, p.node, p.maker, p.product});
    sort_naturally(named, false);
    sort_naturally(nodes, true);
    return named + nodes;
}

QString by_id_folder() {
    const QString chosen = QFile::decodeName(qgetenv("TAVRINEX_SERIAL_BY_ID"));
    return chosen.isEmpty() ? QStringLiteral("/dev/serial/by-id") : chosen;
}

QList<SerialDevice> serial_devices() {
    QList<PortFacts> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append({info.systemLocation(), info.manufacturer(), info.description()});
    QList<PortLink> links;
    const QDir folder(by_id_folder());
    for (const QFileInfo& entry :
         folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // canonicalFilePath is empty when the link's target is gone, and order_serial_devices
        // drops those entries.
        links.append({entry.absoluteFilePath(), entry.canonicalFilePath()});
    }
    return order_serial_devices(ports, links);
}

namespace {

// The values that chosen devices replaced, to be given back when the choice goes.
struct Replaced {
    bool set = false;
    QByteArray value;
};

std::map<int, Replaced>& replaced() {
    static std::map<int, Replaced> values;
    return values;
}

QByteArray com_variable(int port) {
    return "TAVRINEX_COM" + QByteArray::number(port);
}

}  // namespace

// Every recorded port other than the one being pointed has its earlier value put back and its
// record erased, so at most one COM variable differs from the program's start; with an empty
// device all are put back, this port included.
void point_com_port(int port, const QString& device) {
    auto& values = replaced();
    for (auto it = values.begin(); it != values.end();) {
        if (it->first == port && !device.isEmpty()) {
            ++it;
            continue;
        }
        if (it->second.set)
            qputenv(com_variable(it->first).constData(), it->second.value);
        else
            qunsetenv(com_variable(it->first).constData());
        it = values.erase(it);
    }
    if (device.isEmpty()) return;
    const QByteArray name = com_variable(port);
    // Only the first change records the earlier value, so pointing COM1 at two devices in turn
    // still restores the value from before the first.
    if (!values.count(port))
        values[port] = {qEnvironmentVariableIsSet(name.constData()), qgetenv(name.constData())};
    qputenv(name.constData(), QFile::encodeName(device));
}

QString default_com_device(int port) {
    const auto& values = replaced();
    const auto it = values.find(port);
    const QByteArray set =
        it != values.end() ? it->second.value : qgetenv(com_variable(port).constData());
    // A recorded original wins over the variable's current value, which this program may have set;
    // when neither gives text, port 1 means /dev/ttyS0.
    return set.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(port - 1) : QFile::decodeName(set);
}

}  // namespace tx::app
