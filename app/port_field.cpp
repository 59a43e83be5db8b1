#include "app/port_field.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTreeView>

namespace tx::app {

namespace {

constexpr int kListWidth = 560;  // the by-id names are long

}  // namespace

PortField::PortField(QWidget* parent) : QComboBox(parent), devices_(new QStandardItemModel(this)) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    auto* view = new QTreeView;
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setMinimumWidth(kListWidth);
    setModel(devices_);
    setView(view);
    setModelColumn(0);
}

void PortField::set_devices(const QList<SerialDevice>& devices) {
    const QSignalBlocker blocker(this);
    const QString text = currentText();
    devices_->clear();
    for (const SerialDevice& d : devices) {
        auto* path = new QStandardItem(d.path);
        path->setToolTip(d.path);
        auto* about = new QStandardItem(d.description());
        about->setToolTip(d.description());
        devices_->appendRow({path, about});
    }
    auto* view = static_cast<QTreeView*>(this->view());
    view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setCurrentIndex(-1);
    setEditText(text);
}

void PortField::showPopup() {
    if (refresh_) refresh_();
    QComboBox::showPopup();
}

}  // namespace tx::app
