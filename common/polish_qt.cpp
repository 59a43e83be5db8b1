// SPDX-License-Identifier: MIT
#include "common/polish_qt.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tx::common {

bool install_polish_qt_texts() {
    // The translator is parented to the running application instance, which then owns it. When the
    // Polish "qtbase" catalogue fails to load, it is deleted and false is returned.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Polish), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace tx::common
