// SPDX-License-Identifier: MIT
#include "viewer/arguments.h"

#include <string_view>

#include "common/text_codec.h"

namespace tx::viewer {

namespace {

// A caller that kept the quotation marks of -path="X" still means X.
std::string without_quotes(std::string value) {
    // Only a pair at both ends is removed; a lone quotation mark stays. The value "\"\"" becomes
    // empty, which parse_arguments rejects as an empty folder name.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// The options that QGuiApplication, QApplication and the xcb platform take out of argv; those
// with a value take the next argument or "=VALUE". Qt also reads them with two dashes.
struct QtOption {
    std::string_view name;
    // Whether the option takes a value.
    bool value;
};
constexpr QtOption kQtOptions[] = {
    {"-platform", true},        {"-platformpluginpath", true},
    {"-platformtheme", true},   {"-plugin", true},
    {"-qwindowgeometry", true}, {"-qwindowicon", true},
    {"-qwindowtitle", true},    {"-session", true},
    {"-style", true},           {"-stylesheet", true},
    {"-display", true},         {"-geometry", true},
    {"-reverse", false},        {"-widgetcount", false},
    {"-nograb", false},         {"-dograb", false},
    {"-sync", false},
};

// How many arguments from arguments[i] on are one Qt option: 0 when it is none.
size_t qt_option_length(const std::vector<std::string>& arguments, size_t i) {
    std::string_view argument = arguments[i];
    // "--style" becomes "-style", so one table serves both spellings.
    if (argument.starts_with("--")) argument.remove_prefix(1);
    for (const QtOption& option : kQtOptions) {
        // A valued option is two arguments: ["-style", "fusion", "X"] at i = 0 gives 2. At the end
        // of the list, with no value after it, it counts as one.
        if (argument == option.name) return option.value && i + 1 < arguments.size() ? 2 : 1;
        // The "=" test keeps "-stylesheet=x" from matching "-style": what follows "-style" is
        // "sheet=x", so the loop goes on to the "-stylesheet" row.
        if (option.value && argument.starts_with(option.name) &&
            argument.substr(option.name.size()).starts_with('=')) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

ViewerArguments parse_arguments(const std::vector<std::string>& arguments) {
    ViewerArguments parsed;
    static const std::string kPath = "-path=";
    // Help and version are found in a first pass, so they are set even when a later argument ends
    // the parse with an error.
    for (const std::string& argument : arguments) {
        if (argument == "-h" || argument == "--help") parsed.help = true;
        if (argument == "--version") parsed.version = true;
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string folder;
        if (argument == "-h" || argument == "--help" || argument == "--version") continue;
        if (size_t length = qt_option_length(arguments, i)) {
            // Minus one because the loop's own ++i steps over the last argument of the option.
            i += length - 1;
            continue;
        }
        // A bare "-path=" gives an empty folder, which is rejected below.
        if (argument.compare(0, kPath.size(), kPath) == 0) {
            folder = without_quotes(argument.substr(kPath.size()));
        } else if (!argument.empty() && argument[0] == '-') {
            parsed.error = QStringLiteral("Nieznana opcja: %1").arg(common::decode_name(argument));
            parsed.unknown_option = true;
            return parsed;
        } else {
            folder = without_quotes(argument);
        }
        // A second folder is an error whether either one came as -path= or bare. This test comes
        // before the empty test, so a second folder that is empty is reported as "more than one".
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
        "wyszukiwanie w całej kopii i podsumowanie z pliku STATUS.TXT. Niczego nie zapisuje.\n"
        "\n"
        "  -h, --help     pokazuje ten opis i kończy pracę\n"
        "      --version  pokazuje wersję programu i kończy pracę\n");
}

}  // namespace tx::viewer
