// SPDX-License-Identifier: MIT
#pragma once
// Qt's own texts (the Yes and No of a message box, the file and folder dialogs) in Polish,
// beside the program's, for both programs.

namespace tx::common {

// False when the translation (qt6-translations-l10n) is not installed.
bool install_polish_qt_texts();

}  // namespace tx::common
