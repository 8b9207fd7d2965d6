/*
 * errors.cpp - the message of every error code, for programs and tools that
 * show them, the console library's one among them. Each message starts
 * with its constant's name.
 */
#include "kf.h"

// Turns a result code into a fixed English message. Codes 30 to 59 are matched by range first,
// because their last digit carries a key number, and the rest go through a switch on the named
// constants. The code comes in as an argument, so the current handle and the stored error are
// neither read nor changed. The result is a string literal and never null: callers must not free
// or modify it.
const char *kf_strerror(int16_t code) {
    // The ranges are half-open, ten codes each, one per key number 0 to 9. Code 42 fails this
    // test, passes the next and means key 2; the text leaves that subtraction to the reader.
    if (code >= 30 && code < 40) return "KF_E_REWRITE_DUPLICATE: rewrite refused, a new key is already in use (key = code - 30)";
    if (code >= 40 && code < 50) return "KF_E_ADD_DUPLICATE: add refused, a key duplicates a record's key (key = code - 40)";
    if (code >= 50 && code < 60) return "KF_E_UNDELETE_DUPLICATE: undelete refused, a key is now in use (key = code - 50)";
    switch (code) {
    case KF_OK: return "KF_OK: success";
    case KF_E_EXISTS: return "KF_E_EXISTS: file already exists";
    case KF_E_CANT_OPEN: return "KF_E_CANT_OPEN: file cannot be opened";
    case KF_E_NOT_KEYED_FILE: return "KF_E_NOT_KEYED_FILE: not a keyed file";
    case KF_E_KEY_NUMBER: return "KF_E_KEY_NUMBER: key number out of range";
    case KF_E_TOO_MANY_FILES: return "KF_E_TOO_MANY_FILES: too many open files";
    case KF_E_EMPTY_FILE: return "KF_E_EMPTY_FILE: file is empty";
    case KF_E_NO_MEMORY: return "KF_E_NO_MEMORY: out of memory";
    // Opening also gives this for a table that was read but contradicts itself or points outside
    // the file.
    case KF_E_KEY_TABLE: return "KF_E_KEY_TABLE: key definition table cannot be read";
    case KF_E_BAD_HANDLE: return "KF_E_BAD_HANDLE: invalid file handle";
    // kf_create also sets this when the name, with any added extension, exceeds 59 characters.
    case KF_E_ACCESS: return "KF_E_ACCESS: access denied, or file cannot be created";
    case KF_E_READ_ONLY: return "KF_E_READ_ONLY: file not opened for writing";
    case KF_E_BAD_KEY_LIST: return "KF_E_BAD_KEY_LIST: invalid key definition list, or key argument missing";
    case KF_E_BAD_LENGTH: return "KF_E_BAD_LENGTH: invalid record length or read limit";
    case KF_E_NOT_FOUND: return "KF_E_NOT_FOUND: key not found";
    case KF_E_READ: return "KF_E_READ: record cannot be read (damaged or truncated file)";
    case KF_E_END_OF_FILE: return "KF_E_END_OF_FILE: end of file reached";
    case KF_E_NO_CURRENT: return "KF_E_NO_CURRENT: no current record";
    case KF_E_START_OF_FILE: return "KF_E_START_OF_FILE: start of the record area reached";
    case KF_E_LOCKED: return "KF_E_LOCKED: record is locked";
    case KF_E_NO_PREFIX: return "KF_E_NO_PREFIX: file has no record prefixes, no continuation chains";
    case KF_E_NO_PREFIX_SCAN: return "KF_E_NO_PREFIX_SCAN: no prefix scan active";
    case KF_E_END_OF_KEYS: return "KF_E_END_OF_KEYS: end of key order";
    case KF_E_START_OF_KEYS: return "KF_E_START_OF_KEYS: start of key order";
    case KF_E_DELETED: return "KF_E_DELETED: record is deleted";
    case KF_E_NOT_DELETED: return "KF_E_NOT_DELETED: record is not deleted";
    case KF_E_WRITE: return "KF_E_WRITE: a write to the file failed";
    case KF_E_SYNC: return "KF_E_SYNC: the file could not be made durable";
    case KF_E_KEY_MISMATCH: return "KF_E_KEY_MISMATCH: the buffer does not hold the current record's keys";
    case KF_E_FILE_LIMIT: return "KF_E_FILE_LIMIT: the file would grow past its limit of 2 GiB - 1 bytes";
    case KF_E_REPLACED: return "KF_E_REPLACED: the file was replaced since this handle opened it; open it again";
    // Not a failure: kf_open sets this and still returns a usable handle.
    case KF_E_TAIL_CUT: return "KF_E_TAIL_CUT: a torn block left at the end of the file by a crash was cut off";
    case KF_E_BUSY: return "KF_E_BUSY: another user's process holds the file's writer lock and does not let it go";
    case KF_E_NO_CONSOLE: return "KF_E_NO_CONSOLE: no console: no terminal to take, or the console is not open";
    // Negative codes and constants without a case end here; as the parameter is a plain integer,
    // the compiler cannot report a forgotten one.
    default: return "unknown error code";
    }
}
