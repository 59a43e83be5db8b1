// SPDX-License-Identifier: MIT
#include "app/result_text.h"

#include <QFile>

#include "app/cp1250.h"
#include "tavrinex/tavrinex.h"

namespace tx::app {

namespace {

QString error_number(const char* rest, int error) {
    // Error 20 with its text gives "Błąd numer 20: timeout nadawania - ...".
    return QStringLiteral("Błąd numer %1: ").arg(error) + QString::fromUtf8(rest);
}

QString hex4(uint32_t value) {
    // Four uppercase hex digits at least: 42 gives "002A", and larger values keep all of their
    // digits.
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// Error 234: the backup's own extended values and the card's.
QString extended_text(const CommandOutcome& o) {
    // Values that share a text are grouped; a value not listed gives only the head with its hex
    // number.
    const char* rest = nullptr;
    switch (o.extended) {
        case TAVRINEX_EXT_CARD_NAMES_REFUSED:
        case TAVRINEX_EXT_CARD_UNUSABLE:
            rest =
                "karta SD nie jest włożona, nie jest zainicjowana, jest w trakcie weryfikacji "
                "lub zawiera niepoprawne dane";
            break;
        case TAVRINEX_EXT_FOLDER_NOT_CREATED:
            rest = "nie udało się utworzyć folderu %s";
            break;
        case TAVRINEX_EXT_FOLDER_TIME_NOT_SET:
            rest = "nie udało się zmodyfikować daty folderu %s";
            break;
        case TAVRINEX_EXT_NOT_A_FOLDER:
            rest = "%s już istnieje i nie jest folderem";
            break;
        case TAVRINEX_EXT_BACKUP_FOLDER_EXISTS:
            rest = "folder %s już istnieje a wybrano opcję kopii kompletnej";
            break;
        case TAVRINEX_EXT_FILE_NOT_CREATED:
            rest = "nie udało się utworzyć pliku %s";
            break;
        case TAVRINEX_EXT_NOT_A_FILE:
            rest = "%s już istnieje i nie jest plikiem";
            break;
        case TAVRINEX_EXT_NOT_WRITTEN:
            rest = "nie udało się zapisać danych do pliku %s";
            break;
        case TAVRINEX_EXT_FILE_TIME_NOT_SET:
            rest = "nie udało się zmodyfikować daty pliku %s";
            break;
        case TAVRINEX_EXT_LIST_REFUSED:
        case TAVRINEX_EXT_OPEN_REFUSED:
        case TAVRINEX_EXT_BLOCK_REFUSED:
        case TAVRINEX_EXT_CARD_CHANGED:
            rest = "nastąpiła zmiana stanu karty SD w trakcie wykonywania kopii bezpieczeństwa";
            break;
        case TAVRINEX_EXT_FRESH_CARD:
            rest =
                "karta SD jest świeżo zainicjowana i nie zawiera jeszcze danych kopii "
                "elektronicznej";
            break;
        case TAVRINEX_EXT_READ_ONLY_STATE:
            rest = "nie udało się zmodyfikować uprawnień dostępu do pliku %s";
            break;
        case TAVRINEX_EXT_COPY_IN_PROGRESS:
            rest =
                "inny program wykonuje właśnie kopię bezpieczeństwa tego urządzenia do folderu "
                "%s - spróbuj ponownie później";
            break;
        case TAVRINEX_EXT_CARD_BUSY:
            rest = "brak komunikacji z kartą SD";
            break;
        case TAVRINEX_EXT_NO_FILE_NAME:
            rest = "nie podano nazwy pliku do odczytania";
            break;
        case TAVRINEX_EXT_NO_SUCH_FILE:
            rest = "plik %s nie istnieje";
            break;
        default:
            break;
    }
    const QString head = QStringLiteral("Błąd rozszerzony numer ") + hex4(o.extended);
    if (!rest) return head;
    // Each "%s" in the text is replaced by the result path.
    return head + QStringLiteral(": ") +
           QString::fromUtf8(rest).replace(QLatin1String("%s"), o.result_path);
}

// Error 236: the device's result code for the MirloSTX data section.
QString data_section_text(const CommandOutcome& o) {
    // Matches the device's code held in the extended field; a code not listed gives only the head.
    const char* rest = nullptr;
    switch (o.extended) {
        case 605:
            rest = "karta SD nie jest włożona";
            break;
        case 610:
            rest = "karta SD zawiera uszkodzone dane kopii elektronicznej";
            break;
        case 613:
            rest = "karta SD jest w trakcie weryfikacji danych";
            break;
        case 615:
            rest = "karta SD nie zawiera jeszcze danych kopii elektronicznej";
            break;
        case 616:
            rest = "karta SD jest w trakcie zrzutu danych";
            break;
        case 715:
            rest = "trwa wykonywanie kopii bezpieczeństwa na pendrive";
            break;
        case 716:
            rest = "program Tavrinex wysłał błędny parametr rozkazu";
            break;
        case 717:
            rest =
                "program Tavrinex nie wysłał jeszcze rozkazu rozpoczęcia wykonywania kopii "
                "bezpieczeństwa";
            break;
        case 719:
            rest = "nastąpiła zmiana stanu karty SD w trakcie wykonywania kopii bezpieczeństwa";
            break;
        case 720:
            rest =
                "program Tavrinex nie wysłał jeszcze rozkazu rozpoczęcia odczytu listy "
                "plików z karty SD";
            break;
        case 4002:
            rest = "problem z otwarciem pliku %s na karcie SD";
            break;
        case 4003:
            rest = "problem z odczytaniem danych z pliku %s na karcie SD";
            break;
        default:
            break;
    }
    const QString head =
        QStringLiteral("Błąd numer %1 sekcji dane protokołu MirloSTX").arg(int32_t(o.extended));
    if (!rest) return head;
    return head + QStringLiteral(": ") +
           QString::fromUtf8(rest).replace(QLatin1String("%s"), o.result_path);
}

}  // namespace

CommandOutcome last_outcome() {
    // The library fills a zero-initialised struct; its fields are then copied into Qt types, with
    // the path decoded by QFile::decodeName.
    TavrinexCommandResult r{};
    TxLastCommandResult(&r);
    CommandOutcome o;
    o.error = r.error;
    o.extended = r.extended;
    o.detail = QByteArray(r.detail);
    o.result_path = QFile::decodeName(r.result_path);
    o.protocol_kind = r.protocol_kind;
    o.com_port = r.com_port;
    return o;
}

QString backup_result_text(const CommandOutcome& o) {
    // Error 0 names the folder the backup went to; numbers not listed fall to the bare "Błąd numer
    // N".
    switch (o.error) {
        case 0:
            return QStringLiteral(
                       "Poprawnie wykonano kopię bezpieczeństwa - kopia została zapisana w "
                       "folderze ") +
                   o.result_path;
        case 20:
            return error_number(
                "timeout nadawania - kasa/drukarka nie jest podłączona do komputera, jest "
                "podłączona do innego portu lub nie jest włączona",
                o.error);
        case 21:
            // The text for error 21 depends on the protocol kind: one text for kProtocolMirloStx,
            // another for every other kind.
            if (o.protocol_kind == kProtocolMirloStx)
                return error_number(
                    "timeout odbierania - kasa/drukarka nie jest podłączona do komputera, jest "
                    "podłączona do innego portu, nie jest włączona lub nie odesłała wszystkich "
                    "wymaganych danych",
                    o.error);
            return error_number(
                "timeout odbierania - inna szybkość transmisji ustawiona w kasie/drukarce a "
                "inna w programie",
                o.error);
        case 23:
            return error_number(
                "niepoprawna odpowiedź z kasy/drukarki - analiza składni odpowiedzi wykazała "
                "błąd",
                o.error);
        case 25:
            return error_number("program nie obsługuje podłączonej kasy/drukarki", o.error);
        case 46:
            return error_number(
                "niezgodna suma kontrolna odpowiedzi - analiza składni odpowiedzi wykazała błąd",
                o.error);
        case 49:
            return error_number(
                "nadpisanie bajtu odebranego przez komputer (overrun) - nastąpiło przekłamanie "
                "transmisji",
                o.error);
        case 50:
            return error_number(
                "błąd parzystości bajtu odebranego przez komputer (parity error) - nastąpiło "
                "przekłamanie transmisji",
                o.error);
        case 51:
            return error_number(
                "błąd ramki bajtu odebranego przez komputer (framing error) - nastąpiło "
                "przekłamanie transmisji",
                o.error);
        case 62:
            // The port number is appended straight after "COM": port 3 gives "... portu
            // szeregowego COM3".
            return error_number("nie można otworzyć portu szeregowego COM", o.error) +
                   QString::number(o.com_port);
        case 234:
            return extended_text(o);
        case 235:
            // The detail bytes are decoded from code page 1250 and placed between "Błąd " and the
            // rest of the text.
            return QStringLiteral("Błąd ") + from_cp1250(o.detail) +
                   QStringLiteral(" ramki protokołu MirloSTX");
        case 236:
            return data_section_text(o);
        default:
            return QStringLiteral("Błąd numer %1").arg(o.error);
    }
}

}  // namespace tx::app
