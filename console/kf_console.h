/*
 * kf_console.h - the console library (libkfconsole) for C and Pascal
 * programs: the terminal taken as the PC screen and keyboard of the console
 * kit, so that a program can let its user type keys with kf_input_key and
 * kf_input_part (declared in kf.h, defined in this library).
 *
 * A program opens the console, works, and closes it again:
 *
 *     if (!kf_console_open()) return 1;          stdin/stdout not a terminal
 *     kf_console_write("Name: ");
 *     n = kf_input_key(f, &person, name, NULL);
 *     kf_console_close();                        the terminal as it was
 *
 * While the console is open the terminal shows the PC screen (80 x 25 cells
 * of code page 437 in the PC's colours; a terminal that is smaller says so
 * until it is made larger) and reads keys as a PC keyboard. The program's
 * text goes through kf_console_write onto that screen, at the cursor, as a
 * DOS program's standard output does. Writing to stdout or stderr directly
 * meanwhile would land in the middle of the terminal's picture; reading
 * stdin would take the keys from under the keyboard.
 *
 * The terminal is given back by kf_console_close, and also when the program
 * ends with exit() or by a signal. Ctrl-Break (Ctrl+Break, or SIGINT) while
 * the program waits for a key ends the program with status 130, as on DOS,
 * after giving the terminal back; a terminal that hangs up ends it with 129.
 *
 * Link: -lkfconsole -lkf (libkfconsole.so needs libkf.so: both work on the
 * same open files), or pkg-config kfconsole.
 */
#ifndef ORVANEL_KF_CONSOLE_H
#define ORVANEL_KF_CONSOLE_H

#include <stdint.h>

#include "kf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* kf_error of kf_console_open when there is no terminal to take, and of
 * kf_input_key and kf_input_part called while no console is open (they
 * then return 0 at once). Not one of the engine's codes: kf_strerror does
 * not know it. */
#define KF_E_NO_CONSOLE 70

/* kf_console_open - take the terminal as the PC screen and keyboard.
 *   Returns 1 when the console is open (also when it already was); 0 with
 *   kf_error KF_E_NO_CONSOLE when standard input or output is not a
 *   terminal. What the program wrote to stdout before is flushed first, so
 *   that it stays on the terminal's own screen. The PC screen starts blank,
 *   light grey on black, with the cursor at its top left. */
int16_t kf_console_open(void);

/* kf_console_close - give the terminal back as it was found: its own
 *   screen, with what the program wrote before kf_console_open, comes back.
 *   Does nothing when the console is not open. */
void kf_console_close(void);

/* kf_console_write - write a zero-terminated text (code page 437) at the
 *   cursor of the PC screen, as to DOS's standard output: "\n" starts a new
 *   line (carriage return and line feed), "\r" goes to column 1, "\b" one
 *   column back, "\a" rings the bell; the screen scrolls at its last row.
 *   While no console is open the text goes to stdout unchanged. */
void kf_console_write(const char *text);

/* kf_console_write_bytes - the same for count bytes (a zero byte among
 *   them shows as a blank). Nothing for a count of 0 or less. */
void kf_console_write_bytes(const char *bytes, int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* ORVANEL_KF_CONSOLE_H */
