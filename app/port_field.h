// SPDX-License-Identifier: MIT
#pragma once
// The serial-port field of the main window: the devices present to pick from (each with its
// maker, product and node) and a path to type. The list is read again whenever it opens, since
// USB devices come and go.

#include <QComboBox>
#include <functional>

#include "app/serial_ports.h"

class QStandardItemModel;

namespace tx::app {

class PortField : public QComboBox {
  public:
    explicit PortField(QWidget* parent = nullptr);

    // Refills the list; the text in the field stays as it is.
    void set_devices(const QList<SerialDevice>& devices);
    // Runs before the list opens.
    void set_refresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }

  protected:
    void showPopup() override;

  private:
    QStandardItemModel* devices_;
    std::function<void()> refresh_;
};

}  // namespace tx::app
