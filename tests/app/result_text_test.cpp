// SPDX-License-Identifier: MIT
// The message a backup ends with, for every row of the three tables.

#include "app/result_text.h"

#include <QTest>

#include "tavrinex/tavrinex.h"

using namespace tx::app;

namespace {

// Shared by the data rows and by text(), which stores it as the outcome's result path. Only rows
// whose message names a folder or file expect it to appear; every other message must leave it out.
const QString kPath = QStringLiteral("/srv/kopie/ABC12345678/EJ_001");

}  // namespace

class ResultTextTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Each row gives the error, the extended code, the protocol kind and the exact message. The
    // protocol column changes the text only where a message depends on it, as error 21 shows: kind
    // 2 gives the MirloSTX wording, while kinds 0 and 1 give the speed-mismatch wording.
    void text_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<uint>("extended");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("text");
        // Every error-234 message starts with this prefix, followed by the extended code in hex.
        // The stx suffix below follows the decimal code of each error-236 message.
        const QString ext = QStringLiteral("Błąd rozszerzony numer ");
        const QString stx = QStringLiteral(" sekcji dane protokołu MirloSTX");
        // Values are streamed in the order of the addColumn calls above; a different order or type
        // would make QFETCH fail at run time.
        auto row = [](const char* name, int error, uint extended, int protocol, QString text) {
            QTest::newRow(name) << error << extended << protocol << text;
        };
        // Success appends the result path to the message.
        row("0", 0, 0, 2,
            "Poprawnie wykonano kopię bezpieczeństwa - kopia została zapisana w folderze " + kPath);
        row("20", 20, 0, 0,
            "Błąd numer 20: timeout nadawania - kasa/drukarka nie jest podłączona do komputera, "
            "jest podłączona do innego portu lub nie jest włączona");
        row("21 MirloSTX", 21, 0, 2,
            "Błąd numer 21: timeout odbierania - kasa/drukarka nie jest podłączona do komputera, "
            "jest podłączona do innego portu, nie jest włączona lub nie odesłała wszystkich "
            "wymaganych danych");
        row("21 classic", 21, 0, 0,
            "Błąd numer 21: timeout odbierania - inna szybkość transmisji ustawiona w "
            "kasie/drukarce a inna w programie");
        row("21 adapter packets", 21, 0, 1,
            "Błąd numer 21: timeout odbierania - inna szybkość transmisji ustawiona w "
            "kasie/drukarce a inna w programie");
        row("23", 23, 0, 0,
            "Błąd numer 23: niepoprawna odpowiedź z kasy/drukarki - analiza składni odpowiedzi "
            "wykazała błąd");
        row("25", 25, 0, 0, "Błąd numer 25: program nie obsługuje podłączonej kasy/drukarki");
        row("46", 46, 0, 0,
            "Błąd numer 46: niezgodna suma kontrolna odpowiedzi - analiza składni odpowiedzi "
            "wykazała błąd");
        row("49", 49, 0, 0,
            "Błąd numer 49: nadpisanie bajtu odebranego przez komputer (overrun) - nastąpiło "
            "przekłamanie transmisji");
        row("50", 50, 0, 0,
            "Błąd numer 50: błąd parzystości bajtu odebranego przez komputer (parity error) - "
            "nastąpiło przekłamanie transmisji");
        row("51", 51, 0, 0,
            "Błąd numer 51: błąd ramki bajtu odebranego przez komputer (framing error) - "
            "nastąpiło przekłamanie transmisji");
        // The port comes from the outcome's com_port, which text() sets to 7 for every row.
        row("62", 62, 0, 0, "Błąd numer 62: nie można otworzyć portu szeregowego COM7");
        // Numbers without a message of their own fall back to the bare number, even when an
        // extended code is set, as the row for 255 with extended 3 shows.
        row("64 and other numbers", 64, 0, 0, "Błąd numer 64");
        row("255", 255, 3, 0, "Błąd numer 255");
        // The word between Błąd and ramki comes from the outcome's detail, which text() sets to
        // CRC.
        row("235", 235, 0, 2, "Błąd CRC ramki protokołu MirloSTX");

        const QString card =
            ": karta SD nie jest włożona, nie jest zainicjowana, jest w trakcie weryfikacji lub "
            "zawiera niepoprawne dane";
        const QString changed =
            ": nastąpiła zmiana stanu karty SD w trakcie wykonywania kopii bezpieczeństwa";
        // Several extended codes share one description; only the hex number in front of it
        // differs.
        row("234/1", 234, TAVRINEX_EXT_CARD_NAMES_REFUSED, 0, ext + "0001" + card);
        row("234/6802", 234, TAVRINEX_EXT_CARD_UNUSABLE, 0, ext + "6802" + card);
        row("234/2", 234, TAVRINEX_EXT_FOLDER_NOT_CREATED, 0,
            ext + "0002: nie udało się utworzyć folderu " + kPath);
        row("234/3", 234, TAVRINEX_EXT_FOLDER_TIME_NOT_SET, 0,
            ext + "0003: nie udało się zmodyfikować daty folderu " + kPath);
        row("234/4", 234, TAVRINEX_EXT_NOT_A_FOLDER, 0,
            ext + "0004: " + kPath + " już istnieje i nie jest folderem");
        row("234/5", 234, TAVRINEX_EXT_BACKUP_FOLDER_EXISTS, 0,
            ext + "0005: folder " + kPath + " już istnieje a wybrano opcję kopii kompletnej");
        row("234/6", 234, TAVRINEX_EXT_FILE_NOT_CREATED, 0,
            ext + "0006: nie udało się utworzyć pliku " + kPath);
        row("234/7", 234, TAVRINEX_EXT_NOT_A_FILE, 0,
            ext + "0007: " + kPath + " już istnieje i nie jest plikiem");
        row("234/8", 234, TAVRINEX_EXT_NOT_WRITTEN, 0,
            ext + "0008: nie udało się zapisać danych do pliku " + kPath);
        row("234/9", 234, TAVRINEX_EXT_FILE_TIME_NOT_SET, 0,
            ext + "0009: nie udało się zmodyfikować daty pliku " + kPath);
        row("234/10", 234, TAVRINEX_EXT_LIST_REFUSED, 0, ext + "000A" + changed);
        row("234/11", 234, TAVRINEX_EXT_OPEN_REFUSED, 0, ext + "000B" + changed);
        row("234/12", 234, TAVRINEX_EXT_BLOCK_REFUSED, 0, ext + "000C" + changed);
        row("234/6803", 234, TAVRINEX_EXT_CARD_CHANGED, 0, ext + "6803" + changed);
        row("234/13", 234, TAVRINEX_EXT_FRESH_CARD, 0,
            ext +
                "000D: karta SD jest świeżo zainicjowana i nie zawiera jeszcze danych kopii "
                "elektronicznej");
        row("234/14", 234, TAVRINEX_EXT_READ_ONLY_STATE, 0,
            ext + "000E: nie udało się zmodyfikować uprawnień dostępu do pliku " + kPath);
        row("234/15", 234, TAVRINEX_EXT_COPY_IN_PROGRESS, 0,
            ext +
                "000F: inny program wykonuje właśnie kopię bezpieczeństwa tego urządzenia do "
                "folderu " +
                kPath + " - spróbuj ponownie później");
        row("234/6801", 234, TAVRINEX_EXT_CARD_BUSY, 0, ext + "6801: brak komunikacji z kartą SD");
        row("234/6804", 234, TAVRINEX_EXT_NO_FILE_NAME, 0,
            ext + "6804: nie podano nazwy pliku do odczytania");
        row("234/6805", 234, TAVRINEX_EXT_NO_SUCH_FILE, 0,
            ext + "6805: plik " + kPath + " nie istnieje");
        // The code is printed in uppercase hex, padded to four digits: 0 gives 0000, while 0x12345
        // keeps all five digits. Neither code has a description, so nothing follows the number.
        row("234/0", 234, 0, 0, ext + "0000");
        row("234/other", 234, 0x12345, 0, ext + "12345");

        const QString head = QStringLiteral("Błąd numer ");
        // Error 236 prints its extended code in decimal, then the MirloSTX suffix and, for a known
        // code, a description. All these rows use protocol kind 2.
        row("236/605", 236, 605, 2, head + "605" + stx + ": karta SD nie jest włożona");
        row("236/610", 236, 610, 2,
            head + "610" + stx + ": karta SD zawiera uszkodzone dane kopii elektronicznej");
        row("236/613", 236, 613, 2,
            head + "613" + stx + ": karta SD jest w trakcie weryfikacji danych");
        row("236/615", 236, 615, 2,
            head + "615" + stx + ": karta SD nie zawiera jeszcze danych kopii elektronicznej");
        row("236/616", 236, 616, 2, head + "616" + stx + ": karta SD jest w trakcie zrzutu danych");
        row("236/715", 236, 715, 2,
            head + "715" + stx + ": trwa wykonywanie kopii bezpieczeństwa na pendrive");
        row("236/716", 236, 716, 2,
            head + "716" + stx + ": program Tavrinex wysłał błędny parametr rozkazu");
        row("236/717", 236, 717, 2,
            head + "717" + stx +
                ": program Tavrinex nie wysłał jeszcze rozkazu rozpoczęcia wykonywania kopii "
                "bezpieczeństwa");
        // Code 719 reuses the card-changed description of the error-234 rows.
        row("236/719", 236, 719, 2, head + "719" + stx + changed);
        row("236/720", 236, 720, 2,
            head + "720" + stx +
                ": program Tavrinex nie wysłał jeszcze rozkazu rozpoczęcia odczytu listy plików "
                "z karty SD");
        row("236/4002", 236, 4002, 2,
            head + "4002" + stx + ": problem z otwarciem pliku " + kPath + " na karcie SD");
        row("236/4003", 236, 4003, 2,
            head + "4003" + stx + ": problem z odczytaniem danych z pliku " + kPath +
                " na karcie SD");
        // An unknown code such as 12 ends right after the suffix, with no colon.
        row("236/other", 236, 12, 2, head + "12" + stx);
    }
    // Runs once per row of text_data; QFETCH reads that row's columns by name and type.
    void text() {
        QFETCH(int, error);
        QFETCH(uint, extended);
        QFETCH(int, protocol);
        QFETCH(QString, text);
        // The fields not taken from the row are the same for every row, so a message that does not
        // expect the port, the path or the detail must ignore them.
        CommandOutcome o;
        o.error = error;
        o.extended = extended;
        o.protocol_kind = protocol;
        o.com_port = 7;
        o.result_path = kPath;
        o.detail = "CRC";
        QCOMPARE(backup_result_text(o), text);
    }

    // The detail text of a frame fault comes from the Driver in CP1250.
    void frame_fault_detail_is_decoded() {
        // protocol_kind is left at its default, yet the message still names MirloSTX, so error 235
        // does not depend on it.
        CommandOutcome o;
        o.error = 235;
        // The c is written as an escape because a hex escape swallows every following hex digit,
        // and a plain c would join the escape before it. The expected ł and ś appear only if these
        // bytes are decoded as CP1250.
        o.detail = "d\xb3ugo\x9c\x63i";  // "długości"
        QCOMPARE(backup_result_text(o), QStringLiteral("Błąd długości ramki protokołu MirloSTX"));
    }
};

// Creates a QCoreApplication instead of a GUI application and runs every private slot as a test.
QTEST_GUILESS_MAIN(ResultTextTest)
#include "result_text_test.moc"
