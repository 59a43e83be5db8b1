// SPDX-License-Identifier: MIT
/* The public header is plain C and every function it declares is exported by libtavrinex.so:
 * this file is compiled as C and linked against the shared library. */

#include <stdio.h>
#include <string.h>

#include "tavrinex/tavrinex.h"

// The number of failed checks; main's summary line and exit status depend on it.
static int failures = 0;

// Reports a failure and goes on, so a single run shows every failing check.
static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

// The counter passed as context to count_notify: check_messages expects 1 right after the post and
// still 1 after the queue is detached.
static int notified = 0;
// context is the address of an int given to TxAttachMessageQueue; each call adds one to it.
static void count_notify(void* context) {
    ++*(int*)context;
}

/* A broadcast through the C types: the number of a name, one message to this thread's own
 * queue, found by its number range and taken out. */
static void check_messages(void) {
    // The check expects the registered number within 0xC000 to 0xFFFF.
    uint32_t number = TxRegisterMessage("JXZSJDNBEUTQ954g");
    check(number >= 0xC000 && number <= 0xFFFF, "registered number range");
    // Registering the same name again must give the same number, not a new one.
    check(TxRegisterMessage("JXZSJDNBEUTQ954g") == number, "same name, same number");
    check(TxRegisterMessage("") == 0 && TxRegisterMessage(NULL) == 0, "no name, no number");

    // Zeroed so that fields left unset by a failed peek are not read as garbage.
    TavrinexMessage m = {0, 0, 0};
    // The thread has no queue yet, so a peek must find nothing.
    check(TxPeekMessage(&m, 0, 0, 1) == 0, "no queue before attaching");
    check(TxAttachMessageQueue(count_notify, &notified) == 1, "attach");
    // wparam 1234567 and lparam (10 << 8) | 'C', which is 2560 + 67 = 2627, are checked field by
    // field after the message is taken out.
    check(TxPostBroadcast(number, 1234567u, (intptr_t)((10 << 8) | 'C')) == 1, "post");
    // The callback must already have run by the time the post returns, exactly once.
    check(notified == 1, "notified once");
    // The range starts one above the message's number, so it is not found and stays queued for the
    // next peek.
    check(TxPeekMessage(&m, number + 1, 0xFFFF, 1) == 0, "outside the range");
    // Peeking with the last argument 1 takes the message out, which is why the same kind of peek
    // finds nothing afterwards.
    check(TxPeekMessage(&m, number, number, 1) == 1 && m.message == number &&
              m.wparam == 1234567u && m.lparam == ((10 << 8) | 'C'),
          "the message as posted");
    check(TxPeekMessage(&m, 0, 0, 1) == 0, "taken out");
    TxDetachMessageQueue();
    // After detaching, the post still succeeds but count_notify is no longer called, so the
    // counter stays at 1.
    check(TxPostBroadcast(number, 0, 0) == 1 && notified == 1, "detached: not notified");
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
        (const void*)OdczytanieTypuUrzadzenia,
        (const void*)ZerowanieSzczegolowychDanychOTypieUrzadzenia,
        (const void*)ZadanieOdswiezeniaDanychIdentyfikujacychKase,
        (const void*)SygnalizowanieBleduWeryfikacjiNumeruUrzadzenia,
        (const void*)UstawienieZmiennejOdczytacMaksymalnyMozliwyNumerTowaru,
        (const void*)UstawieniePozostawiacOtwartyPortSzeregowy,
        (const void*)__StdUstawieniePozostawiacOtwartyPortSzeregowy,
        (const void*)OpisTekstowyOstatniegoNumeruBledu,
        (const void*)TxLastCommandResult,
        (const void*)TxLastBackupFigures,
        (const void*)TxLastResultLine,
        (const void*)TxVerifyBackup,
        (const void*)TxVerifyBackupQuick,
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
        (const void*)TxRegisterMessage,
        (const void*)TxAttachMessageQueue,
        (const void*)TxDetachMessageQueue,
        (const void*)TxPostBroadcast,
        (const void*)TxPeekMessage,
        (const void*)TxWaitMessage,
        (const void*)TxDetectDevice,
    };
    // Taking each address makes the linker resolve every name; the non-null check also keeps the
    // array in use.
    for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i)
        check(all[i] != NULL, "address");

    uint8_t byte = 0;
    // Surrounding spaces are allowed and the "$" prefix makes 1A hexadecimal: 0x1A is 26.
    check(PoprawnaLiczbaTypuByte(" $1A ", &byte) == 1 && byte == 26, "byte validator");
    // 256 is one past the largest byte, so the validator refuses it.
    check(PoprawnaLiczbaTypuByte("256", &byte) == 0, "byte range");
    check(JednakoweNapisy("a", "a") == 1, "equal texts");
    // Port record 200 has not been opened: the handle is -1 and the speed 0.
    check(GetCOMHandle(200) == -1 && GetSpeed(200) == 0, "closed port record");
    check(ONrKasy(NULL, NULL) == 1, "a command without an input name gives 1");
    check(strstr(OpisTekstowyOstatniegoNumeruBledu(0), "brak nazwy pliku") != NULL, "error text");
    TavrinexVerifySummary summary;
    check(TxVerifyBackup(NULL, NULL, NULL, NULL, &summary) == TAVRINEX_VERIFY_BAD_CALL &&
              summary.outcome == TAVRINEX_VERIFY_BAD_CALL,
          "a check without a folder");
    // The manifest name is the folder path with ".sha256" appended, even when the folder does not
    // exist.
    check(TxVerifyBackup("no-such-data/DEVICE/BACKUP", NULL, NULL, NULL, &summary) ==
                  TAVRINEX_VERIFY_FAILED &&
              summary.error != 0 && strcmp(summary.manifest, "no-such-data/DEVICE/BACKUP.sha256") == 0,
          "a check of a folder that is not there");

    check_messages();

    {
        // static so the result starts zeroed; the check expects error 255 when the port name is
        // empty.
        static TavrinexDetectResult found;
        check(TxDetectDevice("", 1, NULL, NULL, &found) == 0 && found.error == 255,
              "detection without a port");
    }

    // The whole program counts as one test: "1 passed, 0 failed" when no check failed, otherwise
    // "0 passed, 1 failed", with exit status 1.
    printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
    return failures ? 1 : 0;
}
