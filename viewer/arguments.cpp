#include "viewer/arguments.h"

#include "common/text_codec.h"

namespace tx::viewer {

namespace {

// A caller that kept the quotation marks of -path="X" still means X.
std::string without_quotes(std::string value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

ViewerArguments parse_arguments(const std::vector<std::string>& arguments) {
    ViewerArguments parsed;
    static const std::string kPath = "-path=";
    for (const std::string& argument : arguments) {
        if (argument == "-h" || argument == "--help") parsed.help = true;
    }
    for (const std::string& argument : arguments) {
        std::string folder;
        if (argument == "-h" || argument == "--help") continue;
        if (argument.compare(0, kPath.size(), kPath) == 0) {
            folder = without_quotes(argument.substr(kPath.size()));
        } else if (!argument.empty() && argument[0] == '-') {
            parsed.error = QStringLiteral("Nieznana opcja: %1").arg(common::decode_name(argument));
            return parsed;
        } else {
            folder = without_quotes(argument);
        }
        if (!parsed.folder.empty()) {
            parsed.error = QStringLiteral("Podano więcej niż jeden folder");
            return parsed;
        }
        if (folder.empty()) {
            parsed.error = QStringLiteral("Pusta nazwa folderu");
            return parsed;
        }
        parsed.folder = folder;
    }
    return parsed;
}

QString usage_text() {
    return QStringLiteral(
        "Użycie: tavrinex-viewer [FOLDER | -path=FOLDER]\n"
        "Przeglądarka kopii bezpieczeństwa karty SD: drzewo plików, treść dokumentów,\n"
        "wyszukiwanie w całej kopii i podsumowanie z pliku STATUS.TXT. Niczego nie zapisuje.\n");
}

}  // namespace tx::viewer
