// SPDX-License-Identifier: MIT
// The error texts of the Driver in CP1250, one row per number (generated from the table of
// texts; the UTF-8 form stands in the comment of each row).

#include <algorithm>
#include <array>

#include "driver/errors.h"
#include "tavrinex/tavrinex.h"

namespace tx {

namespace {

struct Row {
    uint32_t number;
    const char* text;
};

// clang-format off
constexpr std::array<Row, 282> kRows = {{
    {0, "akcja zako\xF1""czona sukcesem"},  // akcja zakończona sukcesem
    {1, "brak nazwy pliku wej\x9C""ciowego"},  // brak nazwy pliku wejściowego
    {2, "zastrze\xBFona nazwa pliku wej\x9C""ciowego"},  // zastrzeżona nazwa pliku wejściowego
    {3, "brak nazwy pliku wyj\x9C""ciowego"},  // brak nazwy pliku wyjściowego
    {4, "zastrze\xBFona nazwa pliku wyj\x9C""ciowego"},  // zastrzeżona nazwa pliku wyjściowego
    {5, "jednakowe nazwy plik\xF3w wej\x9C""ciowego i wyj\x9C""ciowego"},  // jednakowe nazwy plików wejściowego i wyjściowego
    {6, "nie mo\xBFna otworzy\xE6 pliku wej\x9C""ciowego"},  // nie można otworzyć pliku wejściowego
    {7, "nie mo\xBFna otworzy\xE6 pliku konfiguracji"},  // nie można otworzyć pliku konfiguracji
    {8, "nie mo\xBFna otworzy\xE6 pliku wyj\x9C""ciowego"},  // nie można otworzyć pliku wyjściowego
    {9, "nie mo\xBFna otworzy\xE6 pliku raportu"},  // nie można otworzyć pliku raportu
    {10, "niekompletne dane w pliku wej\x9C""ciowym"},  // niekompletne dane w pliku wejściowym
    {11, "niepoprawny format pliku wej\x9C""ciowego"},  // niepoprawny format pliku wejściowego
    {12, "niepoprawne dane w pliku wej\x9C""ciowym"},  // niepoprawne dane w pliku wejściowym
    {13, "niekompletne dane w pliku konfiguracji"},  // niekompletne dane w pliku konfiguracji
    {14, "brak skojarzenia w pliku konfiguracji"},  // brak skojarzenia w pliku konfiguracji
    {15, "niepoprawne dane w pliku konfiguracji"},  // niepoprawne dane w pliku konfiguracji
    {16, "niepoprawny format pliku konfiguracji"},  // niepoprawny format pliku konfiguracji
    {17, "nie mo\xBFna pisa\xE6 do pliku wyj\x9C""ciowego"},  // nie można pisać do pliku wyjściowego
    {18, "nie mo\xBFna pisa\xE6 do pliku raportu"},  // nie można pisać do pliku raportu
    {19, "numer kasy poza zakresem"},  // numer kasy poza zakresem
    {20, "timeout nadawania"},  // timeout nadawania
    {21, "timeout odbierania"},  // timeout odbierania
    {22, "pod podanym skojarzeniem kasa o innym numerze"},  // pod podanym skojarzeniem kasa o innym numerze
    {23, "niepoprawna odpowied\x9F z kasy"},  // niepoprawna odpowiedź z kasy
    {24, "kasa odpowiedzia\xB3""a NAK na sekwencje steruj\xB9""c\xB9"},  // kasa odpowiedziała NAK na sekwencje sterującą
    {25, "rozkaz niedost\xEApny w tej wersji programu kasy"},  // rozkaz niedostępny w tej wersji programu kasy
    {26, "nie w\xB3\xB9""czona opcja \"serwis z PC\""},  // nie włączona opcja "serwis z PC"
    {27, "nie mo\xBFna otworzy\xE6 pliku konfiguracji modemu"},  // nie można otworzyć pliku konfiguracji modemu
    {28, "niepoprawny format pliku konfiguracji modemu"},  // niepoprawny format pliku konfiguracji modemu
    {29, "ci\xB9gle zestawione po\xB3\xB9""czenie miedzy modemami"},  // ciągle zestawione połączenie miedzy modemami
    {30, "brak po\xB3\xB9""czenia miedzy modemami"},  // brak połączenia miedzy modemami
    {31, "timeout obs\xB3ugi sekwencji AT"},  // timeout obsługi sekwencji AT
    {32, "timeout nadawania do modemu/Tornip"},  // timeout nadawania do modemu/Tornip
    {33, "timeout odbierania z modemu/Tornip"},  // timeout odbierania z modemu/Tornip
    {34, "b\xB3\xB9""d sumy CRC w ramce z modemu kasowego/Tornip"},  // błąd sumy CRC w ramce z modemu kasowego/Tornip
    {35, "b\xB3\xB9""d sumy CRC w ramce do modemu kasowego/Tornip"},  // błąd sumy CRC w ramce do modemu kasowego/Tornip
    {36, "b\xB3\xB9""d rozkazu dla modemu kasowego/Tornip"},  // błąd rozkazu dla modemu kasowego/Tornip
    {37, "b\xB3\xB9""d ochrony pami\xEA""ci konfiguracji modemu kasowego/Tornip"},  // błąd ochrony pamięci konfiguracji modemu kasowego/Tornip
    {38, "b\xB3\xB9""d w pami\xEA""ci konfiguracji modemu kasowego/Tornip"},  // błąd w pamięci konfiguracji modemu kasowego/Tornip
    {39, "brak autoryzacji dla modemu kasowego/Tornip"},  // brak autoryzacji dla modemu kasowego/Tornip
    {40, "niezdefiniowany timeout nadawania w modemie kasowym/Tornip"},  // niezdefiniowany timeout nadawania w modemie kasowym/Tornip
    {41, "niezdefiniowany timeout odbierania w modemie kasowym/Tornip"},  // niezdefiniowany timeout odbierania w modemie kasowym/Tornip
    {42, "b\xB3\xB9""d parzysto\x9C""ci miedzy kas\xB9 i modemem kasowym/Tornip"},  // błąd parzystości miedzy kasą i modemem kasowym/Tornip
    {43, "modem kasowy/Tornip zg\xB3osi\xB3 b\xB3\xB9""d spoza dopuszczalnego zakresu"},  // modem kasowy/Tornip zgłosił błąd spoza dopuszczalnego zakresu
    {44, "nie mo\xBFna odblokowa\xE6 transmisji w Windows"},  // nie można odblokować transmisji w Windows
    {45, "kontroler modemu/Tornip nie obs\xB3uguje poprawnie drugiej odpowiedzi"},  // kontroler modemu/Tornip nie obsługuje poprawnie drugiej odpowiedzi
    {46, "niezgodna suma kontrolna"},  // niezgodna suma kontrolna
    {47, "awaria drukarki"},  // awaria drukarki
    {48, "brak papieru"},  // brak papieru
    {49, "nadpisanie bajtu odebranego przez komputer (overrun)"},  // nadpisanie bajtu odebranego przez komputer (overrun)
    {50, "b\xB3\xB9""d parzysto\x9C""ci bajtu odebranego przez komputer (parity error)"},  // błąd parzystości bajtu odebranego przez komputer (parity error)
    {51, "b\xB3\xB9""d ramki bajtu odebranego przez komputer (framing error)"},  // błąd ramki bajtu odebranego przez komputer (framing error)
    {52, "nie mo\xBFna prze\xB3\xB9""czy\xE6 kana\xB3u multipleksera"},  // nie można przełączyć kanału multipleksera
    {53, "dane nie mieszcz\xB9 si\xEA w pojedynczej ramce"},  // dane nie mieszczą się w pojedynczej ramce
    {54, "b\xB3\xB9""d serwera kasowego - strona serwera"},  // błąd serwera kasowego - strona serwera
    {55, "b\xB3\xB9""d serwera kasowego - strona klienta"},  // błąd serwera kasowego - strona klienta
    {56, "zako\xF1""czono dzia\xB3""anie na \xBF\xB9""danie serwera kasowego"},  // zakończono działanie na żądanie serwera kasowego
    {57, "nie mo\xBFna wykona\xE6 funkcji specjalnej dla kasy Resa"},  // nie można wykonać funkcji specjalnej dla kasy Resa
    {58, "uszkodzony obszar pami\xEA""ci fiskalnej przeznaczony na rekordy fiskalne"},  // uszkodzony obszar pamięci fiskalnej przeznaczony na rekordy fiskalne
    {59, "nie mo\xBFna otworzy\xE6 pliku buforuj\xB9""cego typy kas"},  // nie można otworzyć pliku buforującego typy kas
    {60, "niepoprawny format pliku buforuj\xB9""cego typy kas"},  // niepoprawny format pliku buforującego typy kas
    {61, "niemo\xBFliwy zapis do pliku buforuj\xB9""cego typy kas"},  // niemożliwy zapis do pliku buforującego typy kas
    {62, "nie mo\xBFna otworzy\xE6 portu szeregowego"},  // nie można otworzyć portu szeregowego
    {63, "timeout nadawania dla operacji TCP/IP"},  // timeout nadawania dla operacji TCP/IP
    {64, "timeout odbierania dla operacji TCP/IP"},  // timeout odbierania dla operacji TCP/IP
    {65, "inny b\xB3\xB9""d dla operacji TCP/IP"},  // inny błąd dla operacji TCP/IP
    {66, "odpowiedz o zmiennej d\xB3ugo\x9C""ci niezgodna z deklaracj\xB9"},  // odpowiedz o zmiennej długości niezgodna z deklaracją
    {67, "niepoprawna nazwa hosta lub niedost\xEApny serwer DNS"},  // niepoprawna nazwa hosta lub niedostępny serwer DNS
    {68, "b\xB3\xB9""d rozkazu interfejsu sieciowego"},  // błąd rozkazu interfejsu sieciowego
    {69, "operacja niemo\xBFliwa w trybie szkoleniowym (wymagany tryb fiskalny)"},  // operacja niemożliwa w trybie szkoleniowym (wymagany tryb fiskalny)
    {70, "niepoprawny zakres raport\xF3w"},  // niepoprawny zakres raportów
    {71, "brak raport\xF3w w podanym zakresie"},  // brak raportów w podanym zakresie
    {72, "operacja niemo\xBFliwa dla niezako\xF1""czonego miesi\xB9""ca"},  // operacja niemożliwa dla niezakończonego miesiąca
    {73, "operacja niemo\xBFliwa w trybie ZAPIS/ODCZYT (wymagany tryb TYLKO ODCZYT)"},  // operacja niemożliwa w trybie ZAPIS/ODCZYT (wymagany tryb TYLKO ODCZYT)
    {74, "operacja niemo\xBFliwa poniewa\xBF inny wydruk jest w toku"},  // operacja niemożliwa ponieważ inny wydruk jest w toku
    {75, "operacja niemo\xBFliwa poniewa\xBF zwora serwisowa jest w pozycji serwisowej"},  // operacja niemożliwa ponieważ zwora serwisowa jest w pozycji serwisowej
    {76, "podano niew\xB3""a\x9C""ciw\xB9 dat\xEA lub has\xB3o"},  // podano niewłaściwą datę lub hasło
    {77, "inny b\xB3\xB9""d dla raport\xF3w okresowych"},  // inny błąd dla raportów okresowych
    {78, ""},
    {79, ""},
    {80, ""},
    {81, ""},
    {82, ""},
    {83, ""},
    {84, ""},
    {85, ""},
    {86, ""},
    {87, ""},
    {88, ""},
    {89, ""},
    {90, ""},
    {91, ""},
    {92, ""},
    {93, ""},
    {94, ""},
    {95, ""},
    {96, ""},
    {97, ""},
    {98, ""},
    {99, ""},
    {100, ""},
    {101, "niemo\xBFliwe do wykonania poniewa\xBF pami\xEA\xE6 CMOS zosta\xB3""a skasowana (wezwij serwis)"},  // niemożliwe do wykonania ponieważ pamięć CMOS została skasowana (wezwij serwis)
    {102, "b\xB3\xB9""d w nazwie towaru"},  // błąd w nazwie towaru
    {103, "b\xB3\xB9""d w stawce podatkowej towaru"},  // błąd w stawce podatkowej towaru
    {104, "brak miejsca na opakowanie (max. 64 opakowa\xF1)"},  // brak miejsca na opakowanie (max. 64 opakowań)
    {105, "b\xB3\xEA""dny numer towaru"},  // błędny numer towaru
    {106, ""},
    {107, "brak miejsca w buforze na towary wi\xB9zane (max. 256 wi\xB9za\xF1)"},  // brak miejsca w buforze na towary wiązane (max. 256 wiązań)
    {108, "za du\xBFy kod kreskowy"},  // za duży kod kreskowy
    {109, "za du\xBF""a cena"},  // za duża cena
    {110, "numer grupy towarowej poza dozwolonym zakresem"},  // numer grupy towarowej poza dozwolonym zakresem
    {111, "numer jednostki poza dozwolonym zakresem"},  // numer jednostki poza dozwolonym zakresem
    {112, "b\xB3\xEA""dna ilo\x9C\xE6 miejsc po przecinku"},  // błędna ilość miejsc po przecinku
    {113, "b\xB3\xB9""d w informacji o blokadzie towaru (nie 0 lub 1)"},  // błąd w informacji o blokadzie towaru (nie 0 lub 1)
    {114, "b\xB3\xB9""d w informacji o opakowaniu (nie 0 lub 1)"},  // błąd w informacji o opakowaniu (nie 0 lub 1)
    {115, "numer p\xB3""atno\x9C""ci poza dozwolonym zakresem"},  // numer płatności poza dozwolonym zakresem
    {116, "numer pozycji karty rabatowej poza zakresem"},  // numer pozycji karty rabatowej poza zakresem
    {117, "brak miejsca na kart\xEA rabatow\xB9"},  // brak miejsca na kartę rabatową
    {118, "dane karty na pozycji s\xB9 inne ni\xBF podane"},  // dane karty na pozycji są inne niż podane
    {119, ""},
    {120, "powt\xF3rzony kod kreskowy"},  // powtórzony kod kreskowy
    {121, ""},
    {122, "trwa kasowanie wszystkich dodatkowych kod\xF3w kreskowych"},  // trwa kasowanie wszystkich dodatkowych kodów kreskowych
    {123, ""},
    {124, ""},
    {125, ""},
    {126, ""},
    {127, ""},
    {128, ""},
    {129, ""},
    {130, ""},
    {131, ""},
    {132, ""},
    {133, ""},
    {134, ""},
    {135, ""},
    {136, ""},
    {137, ""},
    {138, ""},
    {139, ""},
    {140, ""},
    {141, ""},
    {142, ""},
    {143, ""},
    {144, ""},
    {145, ""},
    {146, ""},
    {147, ""},
    {148, ""},
    {149, ""},
    {150, ""},
    {151, ""},
    {152, ""},
    {153, ""},
    {154, ""},
    {155, ""},
    {156, ""},
    {157, ""},
    {158, ""},
    {159, ""},
    {160, ""},
    {161, ""},
    {162, ""},
    {163, ""},
    {164, ""},
    {165, ""},
    {166, ""},
    {167, ""},
    {168, ""},
    {169, ""},
    {170, ""},
    {171, ""},
    {172, ""},
    {173, ""},
    {174, ""},
    {175, ""},
    {176, ""},
    {177, ""},
    {178, ""},
    {179, ""},
    {180, ""},
    {181, ""},
    {182, ""},
    {183, ""},
    {184, ""},
    {185, ""},
    {186, ""},
    {187, ""},
    {188, ""},
    {189, ""},
    {190, ""},
    {191, ""},
    {192, ""},
    {193, ""},
    {194, ""},
    {195, ""},
    {196, ""},
    {197, ""},
    {198, ""},
    {199, ""},
    {200, "pod podanym numerem towaru jest nowa nazwa lub stawka"},  // pod podanym numerem towaru jest nowa nazwa lub stawka
    {201, "niemo\xBFliwe do wykonania poniewa\xBF nie wszystkie dane zosta\xB3y przeczytane"},  // niemożliwe do wykonania ponieważ nie wszystkie dane zostały przeczytane
    {202, "pod podanym numerem towaru brak danych"},  // pod podanym numerem towaru brak danych
    {203, "numer kasjera poza dozwolonym zakresem"},  // numer kasjera poza dozwolonym zakresem
    {204, "pod podanym numerem kasjera brak danych"},  // pod podanym numerem kasjera brak danych
    {205, "kasjer do skasowania ma otwart\xB9 zmian\xEA"},  // kasjer do skasowania ma otwartą zmianę
    {206, "w ci\xB9gu kt\xF3ry ma by\xE6 znakami tekstu jest kod mniejszy od 20H"},  // w ciągu który ma być znakami tekstu jest kod mniejszy od 20H
    {207, "rabat albo narzut zbyt du\xBFy"},  // rabat albo narzut zbyt duży
    {208, "parametr N poza dozwolonym zakresem"},  // parametr N poza dozwolonym zakresem
    {209, "towar do skasowania lub zast\xB9pienia ma niezerowa sprzeda\xBF lub zwroty je\xBF""eli jest opakowaniem"},  // towar do skasowania lub zastąpienia ma niezerowa sprzedaż lub zwroty jeżeli jest opakowaniem
    {210, "liczba wierszy do wysuni\xEA""cia poza dozwolonym zakresem"},  // liczba wierszy do wysunięcia poza dozwolonym zakresem
    {211, "brak miejsca na barkod"},  // brak miejsca na barkod
    {212, "kasjer pracuje"},  // kasjer pracuje
    {213, "otwarty paragon"},  // otwarty paragon
    {214, ""},
    {215, "numer pojemnika poza dozwolonym zakresem"},  // numer pojemnika poza dozwolonym zakresem
    {216, ""},
    {217, "waga pojemnika poza dozwolonym zakresem"},  // waga pojemnika poza dozwolonym zakresem
    {218, ""},
    {219, ""},
    {220, "w nazwie towaru wyst\xEApuj\xB9 same spacje lub znaki niewa\xBFne"},  // w nazwie towaru występują same spacje lub znaki nieważne
    {221, "numer PLU zaj\xEAty przez inny towar"},  // numer PLU zajęty przez inny towar
    {222, "wprowadzana nazwa istnieje ju\xBF w bazie"},  // wprowadzana nazwa istnieje już w bazie
    {223, "niezerowy licznik paragon\xF3w"},  // niezerowy licznik paragonów
    {224, "towar oznaczony jako nowo zdefiniowany"},  // towar oznaczony jako nowo zdefiniowany
    {225, "towar oznaczony jako skasowany"},  // towar oznaczony jako skasowany
    {226, "towar ma ju\xBF raz zmienion\xB9 stawk\xEA"},  // towar ma już raz zmienioną stawkę
    {227, "zwora serwisowa w pozycji normalnej"},  // zwora serwisowa w pozycji normalnej
    {228, "klawisz nie mo\xBF""e by\xE6 definiowany i odczytywany"},  // klawisz nie może być definiowany i odczytywany
    {229, "brak miejsca na kwoty dla p\xB3""atno\x9C""ci z klawisza"},  // brak miejsca na kwoty dla płatności z klawisza
    {230, "warto\x9C\xE6 wprowadzanej kwoty ograniczenia jest wi\xEAksza ni\xBF maksymalna dopuszczalna"},  // wartość wprowadzanej kwoty ograniczenia jest większa niż maksymalna dopuszczalna
    {231, "doba jest otwarta"},  // doba jest otwarta
    {232, "towar do zmiany lub skasowania jest u\xBFyty w bie\xBF\xB9""cym paragonie"},  // towar do zmiany lub skasowania jest użyty w bieżącym paragonie
    {233, ""},
    {234, "b\xB3\xB9""d rozszerzony"},  // błąd rozszerzony
    {235, "b\xB3\xB9""d %s ramki protoko\xB3u MirloSTX"},  // błąd %s ramki protokołu MirloSTX
    {236, "b\xB3\xB9""d nr %s sekcji dane protoko\xB3u MirloSTX"},  // błąd nr %s sekcji dane protokołu MirloSTX
    {237, "b\xB3\xB9""d nr %s operacji na pliku tymczasowym"},  // błąd nr %s operacji na pliku tymczasowym
    {238, "operacja niedost\xEApna w protokole MirloSTX"},  // operacja niedostępna w protokole MirloSTX
    {239, "wymagany protok\xF3\xB3 MirloSTX"},  // wymagany protokół MirloSTX
    {240, "b\xB3\xB9""d autoryzacji"},  // błąd autoryzacji
    {241, "paragon zosta\xB3 uniewa\xBFniony (przyczyna uniewa\xBFnienia %s)"},  // paragon został unieważniony (przyczyna unieważnienia %s)
    {242, "b\xB3\xB9""d nr %s operacji na pliku statusu Tavrinex"},  // błąd nr %s operacji na pliku statusu Tavrinex
    {243, "brak pami\xEA""ci operacyjnej komputera"},  // brak pamięci operacyjnej komputera
    {244, ""},
    {245, ""},
    {246, ""},
    {247, ""},
    {248, ""},
    {249, ""},
    {250, ""},
    {251, ""},
    {252, ""},
    {253, ""},
    {254, ""},
    {255, ""},
    {27649, "numer wiadomo\x9C""ci zerowy lub za wysoki"},  // numer wiadomości zerowy lub za wysoki
    {27650, "brak wiadomo\x9C""ci o takim numerze"},  // brak wiadomości o takim numerze
    {27651, "wiadomo\x9C""ci zosta\xB3y zmienione lub usuni\xEAte od czasu rozpocz\xEA""cia operacji"},  // wiadomości zostały zmienione lub usunięte od czasu rozpoczęcia operacji
    {27652, "b\xB3\xEA""dna kolejno\x9C\xE6 operacji dla wiadomo\x9C""ci kasjera"},  // błędna kolejność operacji dla wiadomości kasjera
    {27653, "brak miejsca na nowa wiadomo\x9C\xE6"},  // brak miejsca na nowa wiadomość
    {27654, "numer kasjera w wiadomo\x9C""ci poza dozwolonym zakresem"},  // numer kasjera w wiadomości poza dozwolonym zakresem
    {27655, "b\xB3\xB9""d w dacie lub czasie wa\xBFno\x9C""ci wiadomo\x9C""ci"},  // błąd w dacie lub czasie ważności wiadomości
    {27656, "b\xB3\xB9""d w statusie wiadomo\x9C""ci"},  // błąd w statusie wiadomości
    {27657, "w tek\x9C""cie wiadomo\x9C""ci jest znak mniejszy od 20h"},  // w tekście wiadomości jest znak mniejszy od 20h
    {27658, "nie ma wiadomo\x9C""ci o takiej tre\x9C""ci do skasowania"},  // nie ma wiadomości o takiej treści do skasowania
    {27659, "wiadomo\x9C\xE6 nie zosta\xB3""a zapisana poniewa\xBF system wiadomo\x9C""ci kasjerskich jest wy\xB3\xB9""czony"},  // wiadomość nie została zapisana ponieważ system wiadomości kasjerskich jest wyłączony
    {27660, "nie mo\xBFna skasowa\xE6 wiadomo\x9C""ci poniewa\xBF trwa odczyt przez kasjera"},  // nie można skasować wiadomości ponieważ trwa odczyt przez kasjera
    {54273, "b\xB3\xEA""dna warto\x9C\xE6 indeksu X"},  // błędna wartość indeksu X
    {54274, "b\xB3\xEA""dna zawarto\x9C\xE6 TYP"},  // błędna zawartość TYP
    {54275, "b\xB3\xEA""dna zawarto\x9C\xE6 ZAKRES"},  // błędna zawartość ZAKRES
    {54276, "b\xB3\xEA""dna zawarto\x9C\xE6 RN"},  // błędna zawartość RN
    {54277, "b\xB3\xEA""dna zawarto\x9C\xE6 PK"},  // błędna zawartość PK
    {54278, "b\xB3\xEA""dna zawarto\x9C\xE6 PW"},  // błędna zawartość PW
    {54279, "b\xB3\xEA""dna zawarto\x9C\xE6 PG"},  // błędna zawartość PG
    {54280, "b\xB3\xEA""dna zawarto\x9C\xE6 PR"},  // błędna zawartość PR
    {54281, "b\xB3\xEA""dna zawarto\x9C\xE6 CZAS"},  // błędna zawartość CZAS
    {54282, "b\xB3\xEA""dna zawarto\x9C\xE6 NAZWA"},  // błędna zawartość NAZWA
    {54283, "rabat/narzut na paragon dla ka\xBF""dego towaru jest ju\xBF zdefiniowany"},  // rabat/narzut na paragon dla każdego towaru jest już zdefiniowany
    {54284, "rabat/narzut na paragon dla tej grupy ju\xBF zdefiniowano, lub dla tego PLU zdefiniowano ju\xBF promocje"},  // rabat/narzut na paragon dla tej grupy już zdefiniowano, lub dla tego PLU zdefiniowano już promocje
    {54285, "dla promocji je\xBF""eli progi s\xB9 ilo\x9C""ciowe to tylko dopuszczalne s\xB9 tylko rabaty procentowe"},  // dla promocji jeżeli progi są ilościowe to tylko dopuszczalne są tylko rabaty procentowe
    {54286, "b\xB3\xEA""dne dane daty lub czasu obowi\xB9zywania"},  // błędne dane daty lub czasu obowiązywania
}};
// clang-format on

}  // namespace

// clang-format off
// inny program wykonuje właśnie kopię tego urządzenia do tego folderu - spróbuj ponownie później
constexpr const char* kCopyInProgress = "inny program wykonuje w\xB3""a\x9C""nie kopi\xEA tego urz\xB9""dzenia do tego folderu - spr\xF3""buj ponownie p\xF3\x9F""niej";
// clang-format on

const char* extended_error_text(uint32_t value) {
    if (value == TAVRINEX_EXT_COPY_IN_PROGRESS) return kCopyInProgress;
    return value < 256 ? "" : error_table_text(value);
}

const char* error_table_text(uint32_t number) {
    if (number < 256) return kRows[number].text;
    auto it = std::lower_bound(kRows.begin() + 256, kRows.end(), number,
                               [](const Row& r, uint32_t n) { return r.number < n; });
    return (it != kRows.end() && it->number == number) ? it->text : "";
}

}  // namespace tx
