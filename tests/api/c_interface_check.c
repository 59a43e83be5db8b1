/* The public header is plain C and every function it declares is exported by libtavrinex.so:
 * this file is compiled as C and linked against the shared library. */

#include <stdio.h>
#include <string.h>

#include "tavrinex/tavrinex.h"

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    /* Taking every address makes the linker resolve each declared name. */
    const void* all[] = {
        (const void*)ONrKasy,
        (const void*)ONrUnik,
        (const void*)OStatus,
        (const void*)X000034X,
        (const void*)ModStart,
        (const void*)ModStop,
        (const void*)UstawieniePozostawiacOtwartyPortSzeregowy,
        (const void*)__StdUstawieniePozostawiacOtwartyPortSzeregowy,
        (const void*)SciezkaWynikowaKopii,
        (const void*)OpisTekstowyOstatniegoNumeruBledu,
        (const void*)RozszerzonaWartoscBledu,
        (const void*)OtwartoPlik,
        (const void*)ZamknieciePliku,
        (const void*)Moje_feof,
        (const void*)OdczytanoZPlikuKonkretnaLinie,
        (const void*)OdczytanoZPlikuLinieDanych,
        (const void*)OdczytanoZPlikuLinieNaglowka,
        (const void*)ZapisanoDoPlikuLinie,
        (const void*)ZapisanoDoPlikuNaglowek,
        (const void*)ZapisanoDoPlikuLinieDanych,
        (const void*)NapisZawieraDana,
        (const void*)NapisZawieraDanaLubPustyString,
        (const void*)IleZnakowOddzielajacychDaneZawieraNapis,
        (const void*)PoprawnaLiczbaSzesciobajtowaDec,
        (const void*)PoprawnaLiczbaSzesciobajtowaHex,
        (const void*)PoprawnaLiczbaSzesciobajtowaWCudzyslowie,
        (const void*)PoprawnaLiczbaSzesciobajtowa,
        (const void*)PoprawnaLiczbaTypuLong,
        (const void*)PoprawnaLiczbaZPodanegoZakresu,
        (const void*)PoprawnaLiczbaTypuWord,
        (const void*)PoprawnaLiczbaTypuByte,
        (const void*)PoprawnaLiczbaHEXTypuByte,
        (const void*)PoprawnaLiczbaTypuBoolean,
        (const void*)PoprawnaLiczbaOsmiobajtowa,
        (const void*)PoprawnaLiczbaZmiennoprzecinkowa,
        (const void*)PoprawnyNapisOpisujacyParzystosc,
        (const void*)ZnakJestCyfra,
        (const void*)ZnakJestKropkaLubPrzecinkiem,
        (const void*)JednakoweNapisy,
        (const void*)ZerowanieNapisu,
        (const void*)DolaczenieZnakuDoNapisu,
        (const void*)DolaczenieNapisuDoZnaku,
        (const void*)DolaczenieSpacjiDoNapisu,
        (const void*)DolaczenieNapisuDoSpacji,
        (const void*)pInitializeAnyPort,
        (const void*)SetSerialParameters,
        (const void*)pInitializePort,
        (const void*)InitializePort,
        (const void*)pInitializeLPTPort,
        (const void*)MsSetTimeouts,
        (const void*)UnInitializePort,
        (const void*)UstawCTS,
        (const void*)ClearPort,
        (const void*)ChangeParity,
        (const void*)ChangeSpeedWinseria,
        (const void*)WriteBytes,
        (const void*)WriteByte,
        (const void*)ReadByte,
        (const void*)CharSent,
        (const void*)ModemStatus,
        (const void*)SetDTRLine,
        (const void*)ClearDTRLine,
        (const void*)SetRTSLine,
        (const void*)ClearRTSLine,
        (const void*)UstawKanalWinseria,
        (const void*)SetComSelector,
        (const void*)GetComSelector,
        (const void*)GetCOMNumber,
        (const void*)GetCOMHandle,
        (const void*)GetSpeed,
        (const void*)SerialPortPresent,
        (const void*)SetPortDelay,
        (const void*)CzyscPortSzeregowy,
        (const void*)PIPAdress,
    };
    for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i)
        check(all[i] != NULL, "address");

    uint8_t byte = 0;
    check(PoprawnaLiczbaTypuByte(" $1A ", &byte) == 1 && byte == 26, "byte validator");
    check(PoprawnaLiczbaTypuByte("256", &byte) == 0, "byte range");
    check(JednakoweNapisy("a", "a") == 1, "equal texts");
    check(GetCOMHandle(200) == -1 && GetSpeed(200) == 0, "closed port record");
    check(ONrKasy(NULL, NULL) == 1, "a command without an input name gives 1");
    check(strstr(OpisTekstowyOstatniegoNumeruBledu(0), "brak nazwy pliku") != NULL, "error text");

    printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
    return failures ? 1 : 0;
}
