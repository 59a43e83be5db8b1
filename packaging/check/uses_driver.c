// SPDX-License-Identifier: MIT
/* A program of someone else's, built against the installed Driver alone:
 *   cc uses_driver.c $(pkg-config --cflags --libs tavrinex)
 * It calls a few exported functions and prints what they answer; exit status 0 when each
 * answered as its header says. */
#include <stdio.h>
#include <string.h>
#include <tavrinex/tavrinex.h>

int main(void) {
    int failures = 0;
    uint8_t byte = 0, too_big = 0;
    uint32_t number = 0;
    char field[TAVRINEX_TEXT_BUFFER];

    if (!PoprawnaLiczbaTypuByte(" 42 ", &byte) || byte != 42) ++failures;
    if (PoprawnaLiczbaTypuByte("256", &too_big)) ++failures;
    if (!PoprawnaLiczbaZPodanegoZakresu("1200", 1, 115200, &number) || number != 1200)
        ++failures;
    if (!NapisZawieraDana("1\tCOM3:19200:MUX0:1\t5", 2, field) ||
        strcmp(field, "COM3:19200:MUX0:1") != 0)
        ++failures;
    uint32_t message = TxRegisterMessage("tavrinex-package-check");
    if (message < 0xC000 || message > 0xFFFF) ++failures;

    printf("libtavrinex: byte %u, number %u, field 2 \"%s\", message 0x%X: %s\n", byte, number,
           field, message, failures ? "WRONG" : "as the header says");
    return failures ? 1 : 0;
}
