// SPDX-License-Identifier: MIT
/* Tavrinex Driver: the flat C interface of libtavrinex.so.
 *
 * Unless a function says otherwise:
 * - it returns 1 for success and 0 for failure;
 * - text arguments are zero-terminated; text buffers that a function fills hold at least
 *   TAVRINEX_TEXT_BUFFER bytes (4095 characters and the terminating zero);
 * - it works on the process-wide Driver state and must not run beside another call of this
 *   interface: one command at a time, from any one thread;
 * - it throws nothing and never aborts on bad input.
 */
#ifndef TAVRINEX_TAVRINEX_H
#define TAVRINEX_TAVRINEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAVRINEX_API __attribute__((visibility("default")))
#define TAVRINEX_TEXT_BUFFER 4096

/* ---- Device commands ---------------------------------------------------------------------
 * Each runs one whole command: reads its input file (whose first header field is the device
 * number), finds the association in KONFIG.TXT, opens the channel, works, writes RAPORT.TXT
 * and returns the error number 0..255 (0 = success; 243: the PC ran out of memory during the
 * command, whatever the device did). The first argument may name up to three
 * files separated by ";": input;output;server-settings (input;server-settings for commands
 * without an output file). */
/* The connection test's queries. The output file holds the three header lines (header line 3:
 * the device's identifier and where it was read) and then:
 * ONrKasy  one data line, the device number;
 * ONrUnik  one data line, the unique number;
 * OStatus  one data line per status bit, number, tab, value: "01" to "48" with 0, 1 or "?"
 *          (a status the device refused or does not have) over the classic protocol; 1, 2, ...
 *          with 0 or 1, 32 per status page, over MirloSTX.
 * ONrUnik and OStatus end with 22 when the device's number is not the input file's (see
 * SygnalizowanieBleduWeryfikacjiNumeruUrzadzenia); ONrKasy accepts any device. */
TAVRINEX_API int ONrKasy(const char* input, const char* output);
TAVRINEX_API int ONrUnik(const char* input, const char* output);
TAVRINEX_API int OStatus(const char* input, const char* output);
TAVRINEX_API int X000034X(const char* input);
TAVRINEX_API int ModStart(const char* input);
TAVRINEX_API int ModStop(const char* input);

/* The extended values of error 234 that X000034X leaves (TxLastCommandResult's `extended`):
 * the backup's own, and the SD card's answers to command 104 of the classic protocol. Where the
 * value concerns a file or folder, the result path names it. */
enum {
    TAVRINEX_EXT_CARD_NAMES_REFUSED = 0x0001,   /* text access: the device refused "LeI" */
    TAVRINEX_EXT_FOLDER_NOT_CREATED = 0x0002,   /* a folder could not be created */
    TAVRINEX_EXT_FOLDER_TIME_NOT_SET = 0x0003,  /* a folder's time could not be set */
    TAVRINEX_EXT_NOT_A_FOLDER = 0x0004,         /* what must be a folder is something else */
    TAVRINEX_EXT_BACKUP_FOLDER_EXISTS = 0x0005, /* a complete copy into an existing folder */
    TAVRINEX_EXT_FILE_NOT_CREATED = 0x0006,     /* a file could not be created */
    TAVRINEX_EXT_NOT_A_FILE = 0x0007,           /* what must be a file is a folder */
    TAVRINEX_EXT_NOT_WRITTEN = 0x0008,          /* a block could not be written in full */
    TAVRINEX_EXT_FILE_TIME_NOT_SET = 0x0009,    /* a file's time could not be set */
    TAVRINEX_EXT_LIST_REFUSED = 0x000A,         /* text access: "LeLBT" or "LeLC" refused */
    TAVRINEX_EXT_OPEN_REFUSED = 0x000B,         /* text access: "LeBRAW" refused */
    TAVRINEX_EXT_BLOCK_REFUSED = 0x000C,        /* text access: "LeC" refused */
    TAVRINEX_EXT_FRESH_CARD = 0x000D,           /* the card is initialised and holds no copy */
    TAVRINEX_EXT_READ_ONLY_STATE = 0x000E,      /* a file's read-only state was not changed */
    TAVRINEX_EXT_COPY_IN_PROGRESS = 0x000F,     /* another run is copying this device into this
                                                   folder: the result path names the device folder */
    TAVRINEX_EXT_CARD_BUSY = 0x6801, /* the card stayed busy: 10 tries of command 104, or a minute
                                        of card-state polls */
    TAVRINEX_EXT_CARD_UNUSABLE = 0x6802, /* missing, not initialised, being verified, bad data */
    TAVRINEX_EXT_CARD_CHANGED = 0x6803,  /* the card changed during the copy */
    TAVRINEX_EXT_NO_FILE_NAME = 0x6804,  /* the device was given no file name */
    TAVRINEX_EXT_NO_SUCH_FILE = 0x6805   /* the file does not exist on the card */
};

/* ---- The check of a backup folder ---------------------------------------------------------
 * X000034X proves each copy with BACKUP_FOLDER.sha256 beside STATUS.TXT in the device folder:
 * sha256sum's format, one line per card file ("cd DEVICE_FOLDER && sha256sum -c
 * BACKUP_FOLDER.sha256" checks it as well). TxVerifyBackup checks a backup folder against it:
 * every file a line names is read and compared, and every file of the folder without a line is
 * reported. It changes nothing: files are opened read-only, no link below the device folder is
 * followed and only regular files are read. It uses no Driver state, so unlike the rest of this
 * interface it may run on any thread beside any other call, checks beside each other too. */

/* What a reported item is (TavrinexVerifyItem's `kind`). */
enum {
    TAVRINEX_VERIFY_MATCHES = 0,     /* the file's content is what its line says */
    TAVRINEX_VERIFY_CHANGED = 1,     /* the file's content differs from its line */
    TAVRINEX_VERIFY_MISSING = 2,     /* a line names a file that is not in the folder */
    TAVRINEX_VERIFY_NOT_LISTED = 3,  /* a file (or a link, device, pipe, socket) in the folder
                                        that no line names */
    TAVRINEX_VERIFY_UNREADABLE = 4,  /* a line's file could not be read (`error`; 0 when it is
                                        not a regular file: a link, a folder...), or a folder of
                                        the backup could not be listed (`line` 0) */
    TAVRINEX_VERIFY_BAD_LINE = 5,    /* a line that is not 64 hex digits, two blanks and a path
                                        (or has a bad escape), or repeats an earlier line's path */
    TAVRINEX_VERIFY_REFUSED_LINE = 6 /* a line whose path is absolute, has "..", ".", an empty
                                        component or a NUL, or is not below the backup folder:
                                        nothing it names is opened */
};

typedef struct TavrinexVerifyItem {
    int kind;
    uint32_t line;    /* the manifest line, from 1; 0 for what no line names */
    int error;        /* errno of TAVRINEX_VERIFY_UNREADABLE, else 0 */
    const char* path; /* relative to the device folder with "/", the backup folder's name first,
                         in the system's bytes, unescaped; for a bad line what could be read of
                         it (may be ""). Valid during the callback only. */
    const char* shown_path; /* `path` for a terminal, on one line: as sha256sum shows it (a "\"
                               first and "\\", "\n", "\r" escaped when it holds any of those),
                               every other control byte as "?" as RAPORT.TXT shows it. Valid
                               during the callback only. */
} TavrinexVerifyItem;

/* TxVerifyBackup's result (and TavrinexVerifySummary's `outcome`). */
enum {
    TAVRINEX_VERIFY_OK = 0,          /* every line's file matches and nothing else is there */
    TAVRINEX_VERIFY_DIFFERS = 1,     /* an item other than MATCHES was reported */
    TAVRINEX_VERIFY_NO_MANIFEST = 2, /* no BACKUP_FOLDER.sha256: a backup made before checksums
                                        were written; the next backup into it writes one */
    TAVRINEX_VERIFY_FAILED = 3,      /* the folder or its manifest could not be read (`error`;
                                        EINVAL: the manifest is not a regular file, EFBIG: it is
                                        larger than 256 MiB) */
    TAVRINEX_VERIFY_BUSY = 4,        /* a backup is copying into this device folder now: it held
                                        the folder at the start or at the end of the check, or
                                        replaced the manifest during it (what was reported then
                                        is no finding) */
    TAVRINEX_VERIFY_CANCELLED = 5,   /* the progress callback asked to stop */
    TAVRINEX_VERIFY_BAD_CALL = 6,    /* no folder was named */
    TAVRINEX_VERIFY_WITHDRAWN = 7,   /* no BACKUP_FOLDER.sha256: a backup run withdrew it before
                                        replacing a copy and ended before writing it anew (the
                                        old one stands beside, BACKUP_FOLDER.sha256.withdrawn);
                                        the next backup into it writes one */
    TAVRINEX_VERIFY_TOO_DEEP = 8     /* the backup folder's folders nest deeper than 64 levels:
                                        not checked */
};

typedef struct TavrinexVerifySummary {
    int outcome;
    int error; /* errno of TAVRINEX_VERIFY_FAILED, else 0 */
    uint32_t matching, changed, missing, not_listed, unreadable;
    uint32_t bad_lines; /* bad and refused lines */
    uint64_t bytes_checked;
    char manifest[TAVRINEX_TEXT_BUFFER]; /* the manifest's path (the one looked for) */
} TavrinexVerifySummary;

/* Called with every item: bad and refused lines first, in line order, then the files by path
 * (byte order). Must not throw nor jump out. */
typedef void (*TavrinexVerifyItemCallback)(const TavrinexVerifyItem* item, void* context);
/* Called with the bytes read so far of all the bytes to read (the files that lines name), after
 * each MiB and each file; a non-zero result stops the check (TAVRINEX_VERIFY_CANCELLED). */
typedef int (*TavrinexVerifyProgressCallback)(uint64_t done, uint64_t total, void* context);

/* Checks `backup_folder` (data folder/device folder/backup folder; trailing "/" allowed) against
 * the manifest beside it. Either callback may be NULL; `context` is passed to both; `summary`
 * (may be NULL) gets the counts. Returns the outcome, TAVRINEX_VERIFY_OK to
 * TAVRINEX_VERIFY_BAD_CALL. */
TAVRINEX_API int TxVerifyBackup(const char* backup_folder, TavrinexVerifyItemCallback on_item,
                                TavrinexVerifyProgressCallback on_progress, void* context,
                                TavrinexVerifySummary* summary);
/* The same without reading any file: a file a line names counts as CHANGED when it was written
 * to after the manifest (its modification time and its inode change time both later than the
 * manifest's modification time), else as MATCHES; `bytes_checked` stays 0. A quick look for a
 * status report that a copy of the backup (cp -a) passes; TxVerifyBackup proves the content. */
TAVRINEX_API int TxVerifyBackupQuick(const char* backup_folder, TavrinexVerifyItemCallback on_item,
                                     TavrinexVerifyProgressCallback on_progress, void* context,
                                     TavrinexVerifySummary* summary);

/* ---- Device identification -------------------------------------------------------------
 * Every device command identifies its device before its own work: type code, program version,
 * model name, unique number, device number, largest goods number; the identifier goes into
 * header line 3 of the output file and, keyed by the unique number, into ECRTBUF.TXT. */

/* Identify the device on the channel that the last command left open (see
 * UstawieniePozostawiacOtwartyPortSzeregowy), reading only the items not yet known. Returns 1
 * on success, 0 when a request failed (also when no channel is open) or ECRTBUF.TXT could not
 * be written. */
TAVRINEX_API int OdczytanieTypuUrzadzenia(void);
/* Forget every identification item, so that the next identification reads them all again. */
TAVRINEX_API void ZerowanieSzczegolowychDanychOTypieUrzadzenia(void);
/* Mark the identification to be read anew at the start of the next command. */
TAVRINEX_API void ZadanieOdswiezeniaDanychIdentyfikujacychKase(void);
/* Flag 0: ONrUnik, OStatus (and every command that checks the device number) no longer end
 * with 22 when the device's number differs from the one in the input file; 1 (the initial
 * value) checks it again. Kept until changed. */
TAVRINEX_API void SygnalizowanieBleduWeryfikacjiNumeruUrzadzenia(uint8_t flag);
/* Flag 0: the largest goods number is neither read from the device nor shown in the identifier
 * ("N PLU"); 1 (the initial value) reads it. Kept until changed. */
TAVRINEX_API void UstawienieZmiennejOdczytacMaksymalnyMozliwyNumerTowaru(uint8_t flag);

/* ---- Finding the device -----------------------------------------------------------------
 * TxDetectDevice tries the settings that a device of these families may answer on, most likely
 * first, and stops at the first device that identifies itself. `port` is a device path, "COMn"
 * (COMn's device, see the serial port layer) or "HOST:PORT" for TCP/IP; `com` (1..255, 0 counts
 * as 1) is the COM number that the KONFIG.TXT line names for a device path (whose caller then
 * points TAVRINEX_COMn at the path: `com_assignment`) or a host (where it is not used).
 * A serial port is tried at 115200, 57600, 38400, 19200, 9600 and 28800 b/s, each with MirloSTX
 * without parity, MirloSTX with even parity and the classic protocol (even parity); TCP/IP with
 * MirloSTX, then the classic protocol. Each try opens the port, asks only what identifies the
 * device (type, version, unique number, device number, model: nothing that changes it), waits
 * at most 800 ms (TCP/IP: 1 s, a connection at most 2 s) for an answer and closes the port
 * again; the whole list on a silent serial port takes about 16 s. No file is read or written.
 * A port that cannot be opened ends the detection at once: 62 with "PATH: reason" in the detail
 * (as after a command), 65 or 67 with "HOST:PORT: ..." over TCP/IP.
 * The channel that an earlier command kept open is closed first; the keep-open flag stays.
 * Like a device command it must not run beside another call of this interface; `observer` is
 * called on the calling thread. */
enum {
    TAVRINEX_TRY_SILENCE = 0, /* not one byte came back */
    TAVRINEX_TRY_NOISE = 1,   /* bytes came, but no answer of the protocol tried */
    TAVRINEX_TRY_REFUSED = 2, /* the device answered and refused to identify itself */
    TAVRINEX_TRY_FOUND = 3,   /* the device identified itself */
    TAVRINEX_TRY_NO_PORT = 4  /* the port could not be opened */
};
typedef struct TavrinexDetectTry {
    uint32_t index;        /* 1, 2, ... */
    uint32_t count;        /* tries in the whole list */
    uint8_t finished;      /* 0: about to start (the fields below it are 0); 1: done */
    uint8_t protocol_kind; /* 0 classic, 2 MirloSTX */
    uint8_t tcp;           /* 1 over TCP/IP */
    uint8_t parity;        /* 0 none, 2 even */
    uint32_t speed;        /* b/s; 0 over TCP/IP */
    char channel[256];     /* the KONFIG.TXT channel field tried, e.g. "COM1:38400:MUX0:1" */
    uint8_t outcome;       /* TAVRINEX_TRY_... */
    uint8_t error;         /* the try's error number, 0 when found */
    uint32_t extended;
    uint32_t bytes_received;
    uint32_t elapsed_ms;
    char detail[TAVRINEX_TEXT_BUFFER]; /* the error's detail text (CP1250) */
} TavrinexDetectTry;
typedef struct TavrinexDetectResult {
    uint8_t found;
    uint8_t cancelled; /* the observer stopped it */
    uint8_t error;     /* 0 when found; else the last try's error (the port's for 62, 65, 67) */
    uint32_t extended;
    uint32_t tries;
    uint32_t elapsed_ms;
    /* When found: the settings and the device. */
    uint8_t protocol_kind;
    uint8_t tcp;
    uint8_t parity;
    uint32_t speed;
    uint32_t type_code;
    uint8_t version;
    char letter[8];
    char model[256];
    char unique_number[256];
    char device_number[256];
    char konfig_line[TAVRINEX_TEXT_BUFFER];    /* "$1", tab, ... without a line end */
    char com_assignment[TAVRINEX_TEXT_BUFFER]; /* "TAVRINEX_COMn=PATH" for a path, else "" */
    char detail[TAVRINEX_TEXT_BUFFER];         /* the last error's detail text */
} TavrinexDetectResult;
/* Called before and after each try (the record is valid during the call only); returning 0
 * stops the detection before the next try. */
typedef int (*TavrinexDetectObserver)(const TavrinexDetectTry* attempt, void* context);
/* 1 when a device was found, else 0 (see result->error and result->cancelled); 0 with error 255
 * for a NULL or empty port or a NULL result. `observer` may be NULL. */
TAVRINEX_API int TxDetectDevice(const char* port, uint8_t com, TavrinexDetectObserver observer,
                                void* context, TavrinexDetectResult* result);

/* Keep the channel open after a command (flag 1) so that the next command reuses it; flag 0
 * closes an open channel at once. */
TAVRINEX_API void UstawieniePozostawiacOtwartyPortSzeregowy(uint8_t flag);
TAVRINEX_API void __StdUstawieniePozostawiacOtwartyPortSzeregowy(int32_t flag);

/* The text of the last command's error in CP1250 with a case mode: 0 unchanged, 1 lower case,
 * 2 upper case, 3 first character lower case, 4 first character upper case. The buffer belongs
 * to the Driver and stays valid until the next call. */
TAVRINEX_API const char* OpisTekstowyOstatniegoNumeruBledu(uint8_t mode);

/* What the last command left for its caller's own message: the error number, the extended
 * error value and detail text that complete its text, the result path (the folder or file a
 * backup names in its messages, the new backup folder on success), and the protocol kind
 * (0 classic, 1 classic in adapter packets, 2 MirloSTX) and COM port number of the association
 * it used. Texts are zero-terminated: the detail in CP1250, the path in the system's bytes. */
typedef struct TavrinexCommandResult {
    uint8_t error;
    uint32_t extended;
    uint8_t protocol_kind;
    uint8_t com_port;
    char detail[TAVRINEX_TEXT_BUFFER];
    char result_path[TAVRINEX_TEXT_BUFFER];
} TavrinexCommandResult;
TAVRINEX_API void TxLastCommandResult(TavrinexCommandResult* result);

/* What the last backup (X000034X) found on the card and copied, for its caller's metrics: the
 * device's unique number as identified ("" when the device was not identified), the files and
 * bytes the card listed and the files and bytes copied in this run. Counts cover what the run
 * reached; a run that failed part way counts up to its failure. Other commands leave zeros.
 * The caller sets `size` to sizeof(TavrinexBackupFigures) first. Returns 1, or 0 for NULL or
 * a `size` too small. */
typedef struct TavrinexBackupFigures {
    uint32_t size;
    char unique_number[256];
    uint64_t card_files, card_bytes;
    uint64_t copied_files, copied_bytes;
} TavrinexBackupFigures;
TAVRINEX_API int TxLastBackupFigures(TavrinexBackupFigures* figures);
/* The result line of the last command's RAPORT.TXT (its header line 2: the error number and,
 * after a failure, the text in plain letters and the file it concerns), copied to `line` of
 * TAVRINEX_TEXT_BUFFER bytes. Returns 0 for a NULL `line`. */
TAVRINEX_API int TxLastResultLine(char* line);

/* ---- Command files ---------------------------------------------------------------------
 * Handles are low-level file descriptors, -1 when closed. Open modes: 0 read only; 1 write,
 * created and truncated; 2 write, created, appending; 3 read and write, created. */
TAVRINEX_API int OtwartoPlik(int32_t* handle, const char* name, uint8_t mode);
TAVRINEX_API int ZamknieciePliku(int32_t* handle);
/* 1 when the file position equals the file size. */
TAVRINEX_API int Moje_feof(int32_t handle);
/* Read the next line marked by `marker` ("#" header, "$" data), skipping empty and ";" lines.
 * 0 at the end of the file (*stray = 0) or at a line of another kind (*stray = 1, line empty).
 * `line` receives the content without the marker. */
TAVRINEX_API int OdczytanoZPlikuKonkretnaLinie(int32_t handle, char marker, char* line,
                                               uint8_t* stray);
TAVRINEX_API int OdczytanoZPlikuLinieDanych(int32_t handle, char* line, uint8_t* stray);
TAVRINEX_API int OdczytanoZPlikuLinieNaglowka(int32_t handle, char* line, uint8_t* stray);
/* Write the text and the line terminator (CR LF unless a server settings file set another). */
TAVRINEX_API int ZapisanoDoPlikuLinie(int32_t handle, const char* text);
/* Write the three header lines of the running command ("#" + line). */
TAVRINEX_API int ZapisanoDoPlikuNaglowek(int32_t handle);
/* Write "$" + text. */
TAVRINEX_API int ZapisanoDoPlikuLinieDanych(int32_t handle, const char* text);

/* ---- Fields (tab-separated, numbered from 1) --------------------------------------------- */
/* 1 when field n exists and is not empty; it is copied to `field` (empty on failure). */
TAVRINEX_API int NapisZawieraDana(const char* text, uint8_t n, char* field);
/* As above, and also 1 with an empty field when the text has at least n-1 tabs. */
TAVRINEX_API int NapisZawieraDanaLubPustyString(const char* text, uint8_t n, char* field);
/* The number of tabs in the text. */
TAVRINEX_API uint8_t IleZnakowOddzielajacychDaneZawieraNapis(const char* text);

/* ---- Validators: 1 and the value when the text is valid, else 0 ---------------------------
 * Surrounding spaces are accepted unless stated. Six-byte and eight-byte numbers are stored
 * least significant byte first. */
TAVRINEX_API int PoprawnaLiczbaSzesciobajtowaDec(const char* text, uint8_t value[6]);
TAVRINEX_API int PoprawnaLiczbaSzesciobajtowaHex(const char* text, uint8_t value[6]);
TAVRINEX_API int PoprawnaLiczbaSzesciobajtowaWCudzyslowie(const char* text, uint8_t value[6]);
TAVRINEX_API int PoprawnaLiczbaSzesciobajtowa(const char* text, uint8_t value[6]);
TAVRINEX_API int PoprawnaLiczbaTypuLong(const char* text, uint32_t* value);
TAVRINEX_API int PoprawnaLiczbaZPodanegoZakresu(const char* text, uint32_t minimum,
                                                uint32_t maximum, uint32_t* value);
TAVRINEX_API int PoprawnaLiczbaTypuWord(const char* text, uint32_t* value);
TAVRINEX_API int PoprawnaLiczbaTypuByte(const char* text, uint8_t* value);
TAVRINEX_API int PoprawnaLiczbaHEXTypuByte(const char* text, uint8_t* value);
TAVRINEX_API int PoprawnaLiczbaTypuBoolean(const char* text, uint8_t* value);
TAVRINEX_API int PoprawnaLiczbaOsmiobajtowa(const char* text, uint8_t value[8]);
/* Trims `text` in place; `value` gets the digits without the separator, `decimals` the count
 * of digits after it (trailing zeros dropped first when `strip` is non-zero). */
TAVRINEX_API int PoprawnaLiczbaZmiennoprzecinkowa(char* text, uint32_t* value, uint8_t* decimals,
                                                  uint8_t strip);
/* Parity names and letters to codes: none 0, odd 1, even 2, mark 3, space 4. */
TAVRINEX_API int PoprawnyNapisOpisujacyParzystosc(const char* text, uint8_t* parity);
TAVRINEX_API int ZnakJestCyfra(char c, uint8_t* digit);
TAVRINEX_API int ZnakJestKropkaLubPrzecinkiem(char c);

/* ---- Text helpers on TAVRINEX_TEXT_BUFFER-byte buffers (0 when the text would not fit) ---- */
TAVRINEX_API int JednakoweNapisy(const char* a, const char* b);
TAVRINEX_API void ZerowanieNapisu(char* text);
TAVRINEX_API int DolaczenieZnakuDoNapisu(char* text, char c);
TAVRINEX_API int DolaczenieNapisuDoZnaku(char* text, char c);
TAVRINEX_API int DolaczenieSpacjiDoNapisu(char* text);
TAVRINEX_API int DolaczenieNapisuDoSpacji(char* text);

/* ---- Serial port layer -------------------------------------------------------------------
 * A table of 256 port records; every call works on the record named by the port selector
 * (initially 1) unless it takes a selector or number of its own. COMn is the device path in
 * $TAVRINEX_COMn, else /dev/ttyS<n-1>; LPTn in $TAVRINEX_LPTn, else /dev/lp<n-1>.
 * Parity codes: 0 none, 1 odd, 2 even, 3 mark, 4 space. Time-outs in seconds unless named ms.
 * Results called "system error" are errno values of the failing call (0 when it set none). */
/* 0 opened, 1 the device could not be opened. Applies no parameters. */
TAVRINEX_API int pInitializeAnyPort(const char* device, uint8_t port, uint8_t cts, uint32_t baud,
                                    uint8_t parity, uint32_t stop_bits, uint32_t byte_size,
                                    uint32_t write_timeout, uint32_t read_timeout);
/* 0 success, 2 port not open, else a system error. */
TAVRINEX_API int SetSerialParameters(void);
/* Open COMn with the default CTS flag, 8 data bits, one stop bit, then apply the parameters:
 * 0, 1 (open failed) or as SetSerialParameters. InitializePort uses even parity. */
TAVRINEX_API int pInitializePort(uint8_t port, uint32_t baud, uint32_t write_timeout,
                                 uint32_t read_timeout, uint8_t parity);
TAVRINEX_API int InitializePort(uint8_t port, uint32_t baud, uint32_t write_timeout,
                                uint32_t read_timeout);
TAVRINEX_API int pInitializeLPTPort(uint8_t port, uint32_t baud, uint32_t write_timeout,
                                    uint32_t read_timeout);
TAVRINEX_API int MsSetTimeouts(uint32_t write_timeout_ms, uint32_t read_timeout_ms);
/* 0 success, else a system error (the record keeps its handle). */
TAVRINEX_API int UnInitializePort(void);
TAVRINEX_API void UstawCTS(uint8_t cts);
/* 0 success, 2 port marked invalid, else a system error. */
TAVRINEX_API int ClearPort(void);
TAVRINEX_API int ChangeParity(uint8_t parity);
TAVRINEX_API int ChangeSpeedWinseria(uint32_t baud);
TAVRINEX_API int WriteBytes(const uint8_t* bytes, uint32_t count);
TAVRINEX_API int WriteByte(uint8_t byte);
/* 1 with one byte, 0 on a time-out (line error flags clear) or a failure (flags set). */
TAVRINEX_API int ReadByte(uint8_t* byte);
/* Drain the output, then pause about two characters at the port's speed. */
TAVRINEX_API int CharSent(void);
/* CTS 0x10, DSR 0x20, RING 0x40, carrier 0x80; 0 for a port without modem lines. */
TAVRINEX_API uint8_t ModemStatus(void);
TAVRINEX_API int SetDTRLine(void);
TAVRINEX_API int ClearDTRLine(void);
TAVRINEX_API int SetRTSLine(void);
TAVRINEX_API int ClearRTSLine(void);
/* Channel 1..4 of a multiplexer switched by DTR and RTS, then a 50 ms pause. */
TAVRINEX_API int UstawKanalWinseria(uint8_t channel);
TAVRINEX_API void SetComSelector(uint8_t selector);
TAVRINEX_API void GetComSelector(uint8_t* selector);
TAVRINEX_API void GetCOMNumber(uint8_t selector, uint8_t* port);
/* The record's descriptor when open, else -1. */
TAVRINEX_API int32_t GetCOMHandle(uint8_t selector);
/* The record's speed when open, else 0. */
TAVRINEX_API uint32_t GetSpeed(uint8_t selector);
TAVRINEX_API int SerialPortPresent(uint8_t port);
TAVRINEX_API void SetPortDelay(uint8_t milliseconds);
/* Empty the received-byte count and, unless the channel is TCP/IP, purge the port. */
TAVRINEX_API void CzyscPortSzeregowy(void);

/* ---- TCP/IP ------------------------------------------------------------------------------ */
/* The dotted IPv4 address of the network device behind COMn ($TAVRINEX_COMn_IP), or "".
 * The text stays valid until the next call. */
TAVRINEX_API const char* PIPAdress(uint8_t port);

/* ---- Messages ----------------------------------------------------------------------------
 * The in-process stand-in for registered window messages, through which a running command
 * reports its progress (and a cash-register server may suspend, resume or stop it). Unlike
 * the rest of this interface, every function here is thread-safe and may run beside any other
 * call: any thread may post; each thread reads only its own queue. */
typedef struct TavrinexMessage {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
} TavrinexMessage;

/* The number of a message name: the same name (ASCII case ignored) always gives the same number
 * in 0xC000..0xFFFF. 0 for NULL, an empty name, or when 16384 names are registered. */
TAVRINEX_API uint32_t TxRegisterMessage(const char* name);
/* Gives the calling thread a queue that receives every broadcast posted from now on. `notify`
 * (may be NULL) is called with `context` on the posting thread right after a message was queued
 * for this thread, so that a GUI can wake its event loop; it may post and peek itself. Calling
 * again keeps the queue and its messages and replaces `notify` and `context`. Returns 1. */
TAVRINEX_API int TxAttachMessageQueue(void (*notify)(void* context), void* context);
/* Drops the calling thread's queue with its messages. Once it returns, `notify` is not called
 * any more (unless this thread calls it from inside `notify`). A thread that ends detaches. */
TAVRINEX_API void TxDetachMessageQueue(void);
/* Queues the message for every attached thread, the caller included when it is attached.
 * 1 on success (also when no thread is attached); 0 when a queue already held 10000 messages
 * (the other queues still got it). */
TAVRINEX_API int TxPostBroadcast(uint32_t message, uintptr_t wparam, intptr_t lparam);
/* The oldest message of the calling thread's queue with first <= message <= last (first and
 * last both 0: any), copied to `out` (may be NULL) and taken out of the queue when `remove` is
 * non-zero. 1 when one was found; 0 when none was, or the thread has no queue. */
TAVRINEX_API int TxPeekMessage(TavrinexMessage* out, uint32_t first, uint32_t last, int remove);
/* Blocks (without spinning) until a message arrives that was not there at the calling thread's
 * last TxPeekMessage. Returns at once when the thread has no queue. */
TAVRINEX_API void TxWaitMessage(void);

#ifdef __cplusplus
}
#endif

#endif
