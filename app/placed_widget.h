// SPDX-License-Identifier: MIT
#pragma once
// The windows place their controls at fixed positions, as the program always has.

#include <QLatin1String>
#include <QWidget>

namespace tx::app {

// A control of type W named `name` at x, y with width w and height h in `parent`.
template <typename W>
W* make(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

}  // namespace tx::app
