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
    QString error;  // a command line that is not understood
};

// `arguments` without the program name.
ViewerArguments parse_arguments(const std::vector<std::string>& arguments);

QString usage_text();

}  // namespace tx::viewer
