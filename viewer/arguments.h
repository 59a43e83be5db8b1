// SPDX-License-Identifier: MIT
#pragma once
// The viewer's command line: "tavrinex-viewer FOLDER" or "tavrinex-viewer -path=FOLDER", the
// form in which the application starts its viewer. The folder stays raw bytes.

#include <QString>
#include <string>
#include <vector>

namespace tx::viewer {

struct ViewerArguments {
    std::string folder;  // empty: none given
    bool help = false;
    bool version = false;
    QString error;                // a command line that is not understood
    bool unknown_option = false;  // the error is an option that neither the viewer nor Qt knows
};

// `arguments` without the program name. Qt's own options (-platform NAME, -style NAME, ...) are
// passed over, so that the line can be read before QApplication takes them out of argv.
ViewerArguments parse_arguments(const std::vector<std::string>& arguments);

QString usage_text();

}  // namespace tx::viewer
