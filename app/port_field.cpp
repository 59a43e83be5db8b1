// SPDX-License-Identifier: MIT
#include "app/port_field.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>

namespace tx::app {

// The field is editable with NoInsert, so a typed path never becomes a row of the list. The tree
// view shows each device's two columns, path and description, and model column 0 makes the path
// the text a picked row puts in the field.
PortField::PortField(QWidget* parent) : QComboBox(parent), devices_(new QStandardItemModel(this)) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    auto* view = new QTreeView;
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    setModel(devices_);
    setView(view);
    setModelColumn(0);
}

void PortField::set_devices(const QList<SerialDevice>& devices) {
    // Signals stay blocked through the refill, so clearing the model and resetting the index
    // report no change to listeners.
    const QSignalBlocker blocker(this);
    // The typed text is saved before clear() and put back after setCurrentIndex(-1). No row is
    // selected, and what the user typed survives the refill.
    const QString text = currentText();
    devices_->clear();
    for (const SerialDevice& d : devices) {
        auto* path = new QStandardItem(d.path);
        path->setToolTip(d.path);
        auto* about = new QStandardItem(d.description());
        about->setToolTip(d.description());
        devices_->appendRow({path, about});
    }
    setCurrentIndex(-1);
    setEditText(text);
}

// The by-id names are long: the list is as wide as its two columns, within the screen.
void PortField::showPopup() {
    // The refresh runs first and may call set_devices, so the widths below are measured on the
    // fresh list.
    if (refresh_) refresh_();
    auto* list = static_cast<QTreeView*>(view());
    list->resizeColumnToContents(0);
    list->resizeColumnToContents(1);
    // Width is both columns plus the frames and a 24-pixel margin, capped at the screen width less
    // 16 and never narrower than the field. For example, a header of 700 with frame 1 gives 724;
    // on a 640-wide screen that becomes 624; a 200-wide field leaves 624.
    int width = list->header()->length() + 2 * list->frameWidth() + 24;
    if (const QScreen* s = screen()) width = std::min(width, s->availableGeometry().width() - 16);
    list->setMinimumWidth(std::max(width, this->width()));
    QComboBox::showPopup();
}

}  // namespace tx::app
