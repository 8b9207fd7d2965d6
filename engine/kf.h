/*
 * kf.h - the programming interface of the Orvanel keyed-file engine.
 *
 * A keyed file is one file holding records and up to ten keys, each key a
 * character trie whose nodes are blocks of the same file (docs/file-format.md).
 * Every entry point validates its file handle first, works on that file, its
 * current key and its current record, and returns a 16-bit value that is 0 on
 * failure or end, leaving the reason in kf_error (0 = success).
 *
 * Operations that look a record up by key take the key after their fixed
 * arguments: one `const char*` per key part, in part order; a null pointer
 * ends the list early where an entry point allows it.
 *
 * Every write goes straight to the file. A call that fails after it began to
 * write (KF_E_WRITE, KF_E_SYNC, or KF_E_READ from a node or record it needed)
 * takes its writes back: the file and the handle record are as they were
 * before the call, unless the old bytes cannot be written back either
 * (docs/crash-safety.md).
 *
 * Any number of handles, in this process or in others, may have one file
 * open at once, readers and writers together: changes are serialised by a
 * lock kept in a small lock file beside the data file (FILE-lock), reads take
 * no lock and run again when a change overlapped them, and every call sees
 * the file as it stood before or after every other call (docs/sharing.md,
 * which also says what a handle does where no lock file can be made, or where
 * the one in place could have been made by someone who may not write the
 * data file). A read of the file's memory view past the end of a file cut
 * short under the handle fails the call with KF_E_READ instead of raising
 * SIGBUS, and so does the first change after the file was cut from outside.
 * A change (or a read that must wait for a change) that meets a process of
 * another user holding the file's writer lock for 5 seconds fails with
 * KF_E_BUSY; a writer that died holding it is recovered from: its unfinished
 * change is taken back before the next call goes on (docs/crash-safety.md).
 *
 * Usable from C and C++.
 *
 * Threads: each open handle keeps its own working state, so separate handles
 * (of separate files, or of one file) may be used on separate threads at the
 * same time, and kf_open and kf_close may be called on any thread meanwhile
 * (they change the handle table under a lock). What is not safe: one handle
 * used by two threads at once (a handle belongs to one thread at a time; pass
 * it on only with the program's own synchronisation), closing a handle while
 * another thread still uses it, reading a handle's record in handle_table or
 * its kf_last_error while its thread calls the engine, and kf_input_key /
 * kf_input_part (one terminal) on more than one thread. kf_error is one
 * variable that every thread's calls set: on a thread, read
 * kf_last_error(handle) instead. kf_input_part works on the file of the
 * calling thread's last call.
 */
#ifndef ORVANEL_KF_H
#define ORVANEL_KF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Key types ---------------------------------------------------------- */
enum {
    KF_ALPHABETIC = 0,   /* case-insensitive letters; space; everything else equal */
    KF_NUMERIC = 1,      /* digits 0-9; everything else equal */
    KF_ALPHANUMERIC = 2, /* space, digits, case-insensitive letters */
    KF_ASCII = 3         /* bytes 32-127 each their own; the rest equal */
};
/* The short names, unless the program defines KF_NO_SHORT_NAMES before it
 * includes kf.h (a program with an ASCII of its own). */
#ifndef KF_NO_SHORT_NAMES
enum {
    ALPHABETIC = KF_ALPHABETIC,
    NUMERIC = KF_NUMERIC,
    ALPHANUMERIC = KF_ALPHANUMERIC,
    ASCII = KF_ASCII
};
#endif

/* ---- Status byte bits of a record --------------------------------------- */
#define KF_STATUS_LOCKED 0x01
#define KF_STATUS_UNKEYED 0x02
#define KF_STATUS_DELETED 0x80

/* ---- Error codes (values of kf_error) ------------------------------------ */
#define KF_OK 0                    /* success */
#define KF_E_EXISTS 1              /* kf_create: file already exists */
#define KF_E_CANT_OPEN 2           /* kf_open: not found, or any other open failure */
#define KF_E_NOT_KEYED_FILE 3      /* kf_open: unrecognised signature or inconsistent header */
#define KF_E_KEY_NUMBER 4          /* key number out of range */
#define KF_E_TOO_MANY_FILES 5      /* too many open files */
#define KF_E_EMPTY_FILE 6          /* kf_open: file is empty */
#define KF_E_NO_MEMORY 7           /* out of memory */
#define KF_E_KEY_TABLE 8           /* kf_open: key definition table cannot be read */
#define KF_E_BAD_HANDLE 9          /* invalid file handle */
#define KF_E_ACCESS 10             /* open: access denied; create: cannot be created */
#define KF_E_READ_ONLY 12          /* file not opened for writing */
#define KF_E_BAD_KEY_LIST 13       /* invalid key definition list; key part argument missing */
#define KF_E_BAD_LENGTH 15         /* invalid record length or read limit */
#define KF_E_NOT_FOUND 17          /* key not found */
#define KF_E_READ 18               /* record cannot be read */
#define KF_E_END_OF_FILE 19        /* end of file in a forward physical walk */
#define KF_E_NO_CURRENT 20         /* no current record */
#define KF_E_START_OF_FILE 21      /* start of the record area in a backward physical walk */
#define KF_E_LOCKED 22             /* record is locked */
#define KF_E_NO_PREFIX 23          /* file has no record prefixes: no continuation chains */
#define KF_E_NO_PREFIX_SCAN 25     /* no prefix scan active */
#define KF_E_END_OF_KEYS 26        /* end of key order (forward) */
#define KF_E_START_OF_KEYS 27      /* start of key order (backward) */
#define KF_E_DELETED 28            /* record is deleted */
#define KF_E_NOT_DELETED 29        /* record is not deleted */
#define KF_E_REWRITE_DUPLICATE 30  /* 30 + k: rewrite refused, new key k already in use */
#define KF_E_ADD_DUPLICATE 40      /* 40 + k: add refused, key k duplicates a record's key */
#define KF_E_UNDELETE_DUPLICATE 50 /* 50 + k: undelete refused, key k now in use */
#define KF_E_WRITE 60              /* a write to the file failed (disk full, I/O error) */
#define KF_E_SYNC 61               /* kf_commit, kf_lock, kf_unlock: the file could not be made durable */
#define KF_E_KEY_MISMATCH 62       /* kf_delete, kf_undelete: the buffer does not hold the current record's keys */
#define KF_E_FILE_LIMIT 63         /* the change would grow the file past 2 GiB - 1 bytes (nothing written) */
#define KF_E_REPLACED 64           /* the file at this name was replaced (rebuilt, rekeyed): close and open it again */
#define KF_E_TAIL_CUT 65           /* kf_open succeeded (kf_error only): a torn block a crash left at the end was cut off */
#define KF_E_BUSY 66               /* another user's process holds the file's writer lock and does not let it go */
/* Set by the console library (libkfconsole), never by the engine: */
#define KF_E_NO_CONSOLE 70         /* kf_console_open: no terminal to take; kf_input_key, kf_input_part: no console open */

/* ---- The handle record --------------------------------------------------- */
/* The per-open-file state. A program may read these fields through
 * handle_table[h - 1]; it may save and restore next_position around reading a
 * continuation chain. Fields are in the documented order; the engine may keep
 * private state after them. */
typedef struct kf_handle_record {
    int16_t prefix_length;     /* 0 or 8: record-prefix bytes in every record block */
    int16_t key_count;         /* number of keys, 1 to 10 */
    int16_t current_key;       /* current key, 0-based */
    int16_t current_digit;     /* slot index last worked on in the current node */
    int16_t writable;          /* write permission given to kf_open */
    int16_t dos_handle;        /* operating-system file descriptor of the open file */
    int16_t *key_table;        /* key definition table, 16-bit words */
    int16_t min_record_length; /* largest (start + length) over all key parts */
    int16_t key_type;          /* type of the current key */
    int16_t key_length;        /* sum of the current key's part lengths */
    int16_t key_parts_index;   /* word index in key_table of the current key's first part */
    int16_t min_short_length;  /* largest (start + 1) over all key parts */
    int32_t node_position;     /* current trie node, as minus its file position */
    int32_t prefix_node;       /* node of the slot that confines a prefix scan */
    int32_t record_position;   /* current record's block; 0 or less: none */
    int32_t next_position;     /* position just past the block most recently read */
    int32_t file_length;       /* length of the file; where the next block goes */
    int32_t prev_link;         /* current record's previous chain member, 0 for none */
    int32_t next_link;         /* current record's next chain member, 0 for none */
    int32_t prefix_digit;      /* digit of the slot confining a prefix scan; 0: none */
    int32_t data_start;        /* first position after the root nodes */
    uint8_t status;            /* status byte of the current record */
    char path[60];             /* the file name as opened, zero-terminated */
    int16_t last_direction;    /* 0, 1 or 2: side of the survivor of a folding removal */
    int16_t read_limit;        /* 0, or the most data bytes a read delivers */
    void *internal;            /* engine-private state; programs leave it alone */
} kf_handle_record;

extern kf_handle_record **handle_table; /* slot h - 1 holds file handle h */
extern int16_t handle_table_size;       /* number of slots */
extern int16_t kf_error;                /* error code of the last call */
extern int16_t key_found;               /* set by kf_input_key when a record was reached */

/* ---- Create, open, close, commit, key selection -------------------------- */

/* kf_create - make a new, empty keyed file and close it again.
 *   name        file name; ".fil" is appended when it holds no "." at all.
 *               The result must fit 59 characters.
 *   prefix_flag non-zero: every record block carries an 8-byte record prefix
 *               (continuation chains possible), signature SV; 0: RV.
 *   key_count   1 to 10.
 *   key_list    key after key: the type (0..3), one or more (length >= 1,
 *               start >= 0) pairs, a negative terminator. A part must end
 *               within 32767 bytes, and so must the sum of a key's lengths.
 * Returns 1, or 0. The file is created exclusively: an existing file is never
 * overwritten, not even one that appears while the call runs. A failure after
 * the file was made removes it again.
 * Possible errors are:
 *   KF_E_BAD_KEY_LIST   key count or a definition out of range (nothing made)
 *   KF_E_EXISTS         the file exists (left untouched)
 *   KF_E_ACCESS         it cannot be created, or the name is longer than 59
 *                       characters after the extension rule (never cut)
 *   KF_E_TOO_MANY_FILES no file descriptor left
 *   KF_E_NO_MEMORY      no memory for the file image (nothing made)
 *   KF_E_WRITE          the file could not be written (it is removed) */
int16_t kf_create(const char *name, int16_t prefix_flag, int16_t key_count, const int16_t *key_list);

/* kf_open - open a keyed file and make key `key_number` (0-based) current.
 *   writable  0 refuses every add, rewrite, delete and undelete (error 12).
 *             With 0, a file this user may only read is opened read-only
 *             (page files installed where users cannot write); on such a
 *             handle kf_lock and kf_unlock fail with KF_E_READ_ONLY.
 * Returns the file handle (1 or more: the lowest free slot of handle_table),
 * or 0. The header and key definition table are checked: key count, part
 * counts and table size must agree, every part must be sane and every root
 * node must lie inside the file. A handle opened with writable non-zero on a
 * file whose last block was torn by a crash (it does not end exactly at the
 * end of the file), or that ends in the zeros of room a holder grew it by
 * (kf_hold_file), cuts those bytes off, which no finished call wrote, and
 * leaves kf_error at KF_E_TAIL_CUT (else KF_OK) on success.
 * Possible errors are:
 *   KF_E_KEY_NUMBER     key_number negative or not below the key count
 *   KF_E_CANT_OPEN      not found, or any other open failure, or a name
 *                       longer than 59 characters after the extension rule
 *   KF_E_ACCESS         access denied (with writable non-zero, also for a
 *                       file this user may only read)
 *   KF_E_TOO_MANY_FILES no file descriptor left
 *   KF_E_EMPTY_FILE     the file is 0 bytes long
 *   KF_E_NOT_KEYED_FILE unknown signature, key count outside 1..10, or
 *                       shorter than a header
 *   KF_E_FILE_LIMIT     longer than 2 GiB - 1 bytes, which no keyed file can be
 *   KF_E_BUSY           another user's process holds the file's writer lock
 *                       and did not let it go within 5 seconds
 *   KF_E_KEY_TABLE      the key definition table is cut short or does not
 *                       hold together
 *   KF_E_NO_MEMORY      no memory for the handle or its buffers */
int16_t kf_open(const char *name, int16_t writable, int16_t key_number);

/* kf_close - close the file and free its handle slot for the next kf_open.
 * Nothing needs writing: every write went straight to the file.
 * Returns 1, or 0. Possible errors are: KF_E_BAD_HANDLE. */
int16_t kf_close(int16_t handle);

/* kf_commit - make everything written so far durable (fdatasync), leaving the
 * file open. Returns 1, or 0.
 * Possible errors are: KF_E_BAD_HANDLE; KF_E_SYNC - the system could not
 * make the file durable (never reported as success). */
int16_t kf_commit(int16_t handle);

/* kf_select_key - make key `key_number` current for finds and key-order
 * steps. Choosing another key resets the key-order position to that key's
 * root and ends a prefix scan; choosing the current key changes nothing. The
 * current record stays. Returns 1, or 0.
 * Possible errors are: KF_E_BAD_HANDLE; KF_E_KEY_NUMBER (selection unchanged). */
int16_t kf_select_key(int16_t handle, int16_t key_number);

/* ---- Record store --------------------------------------------------------- */
/* Data lengths are 1 to 32767 - 7 bytes (32767 - 15 with record prefixes): a
 * block may not pass 32767 bytes. Read buffers must hold the whole record, or
 * the read limit when one is set. */

/* kf_add_unkeyed - append a record that no key indexes (status 0x02); it is
 * reached by the physical walks and through continuation chains, and becomes
 * the current record. Returns 1, or 0.
 * Possible errors are: KF_E_BAD_LENGTH (length < 1, or too long; tested
 * first), KF_E_BAD_HANDLE, KF_E_READ_ONLY, KF_E_WRITE. */
int16_t kf_add_unkeyed(int16_t handle, const void *data, int16_t length);

/* kf_append_continuation - append an unkeyed record to the current record's
 * chain, right behind it; the new record becomes current, so repeated calls
 * append a run in order. Returns 1, or 0.
 * Possible errors are: KF_E_BAD_HANDLE, KF_E_NO_CURRENT, KF_E_DELETED,
 * KF_E_NO_PREFIX (file without record prefixes), KF_E_READ_ONLY,
 * KF_E_BAD_LENGTH, KF_E_WRITE. */
int16_t kf_append_continuation(int16_t handle, const void *data, int16_t length);

/* kf_next_continuation, kf_prev_continuation - read the next / previous
 * record of the current record's chain into buffer and make it current.
 * Returns its data length, or 0: with kf_error 0 at the end of the chain.
 * Possible errors are: KF_E_BAD_HANDLE, KF_E_NO_PREFIX, KF_E_NO_CURRENT,
 * KF_E_DELETED (a deleted record outside a chain or heading one), KF_E_READ. */
int16_t kf_next_continuation(int16_t handle, void *buffer);
int16_t kf_prev_continuation(int16_t handle, void *buffer);

/* kf_first_physical, kf_next_physical, kf_last_physical, kf_prev_physical -
 * walk every record block in file order (keyed, unkeyed, continuation and
 * deleted ones), skipping trie nodes. The record read becomes current; the
 * trie position is left alone. kf_first/kf_last start afresh; kf_next goes on
 * from the end of the block read last (from the start of the record area
 * when none was read yet), kf_prev from the start of the current record.
 * Returns the data length, negated for a deleted record, or 0.
 * Possible errors are: KF_E_BAD_HANDLE; KF_E_END_OF_FILE (forward);
 * KF_E_START_OF_FILE (backward); KF_E_READ - a block that is not whole, or
 * whose length field or trailer is 0, negative or runs past the end. */
int16_t kf_first_physical(int16_t handle, void *buffer);
int16_t kf_next_physical(int16_t handle, void *buffer);
int16_t kf_last_physical(int16_t handle, void *buffer);
int16_t kf_prev_physical(int16_t handle, void *buffer);

/* kf_lock, kf_unlock - set / clear the lock bit of the current record and
 * make the change durable at once. A locked record cannot be rewritten or
 * deleted. They do not need write permission, but a handle opened read-only
 * (see kf_open) cannot change them. Returns 1, or 0.
 * Possible errors are: KF_E_BAD_HANDLE, KF_E_NO_CURRENT, KF_E_DELETED,
 * KF_E_READ_ONLY (read-only handle, nothing changed), KF_E_WRITE, KF_E_SYNC
 * (the status byte is put back: the lock did not change). */
int16_t kf_lock(int16_t handle);
int16_t kf_unlock(int16_t handle);

/* kf_set_read_limit - deliver at most `limit` data bytes per read (0: the
 * whole record); reads still return the full length. The limit may not be
 * below min_record_length, since finds take keys from what is delivered.
 * Returns min_record_length, or 0.
 * Possible errors are: KF_E_BAD_HANDLE; KF_E_BAD_LENGTH (limit unchanged). */
int16_t kf_set_read_limit(int16_t handle, int16_t limit);

/* kf_hold_file, kf_release_file - keep every other handle of the file, in
 * this process or another, from changing it between the two calls (their
 * changes wait; their reads go on and see the file as this handle leaves it
 * after each of its calls). For work that must see the file stand still, such
 * as copying it into a replacement: a file renamed into this one's place
 * before kf_release_file is taken up by every later kf_open, and the other
 * handles of the old one get KF_E_REPLACED from then on instead of changing
 * a file that is no longer there. Hold as briefly as the work allows.
 * A bulk load is quickest held: while a handle holds the file through its
 * lock file, its appends are gathered (the file is grown ahead of its end
 * in large steps, its blocks allocated, and each add's blocks are stored
 * into the engine's view of it instead of written one system call at a
 * time); kf_commit, kf_release_file and kf_close cut the room past the end
 * again, so that the file's bytes are those the same calls make unheld.
 * Held or not, every call's change is in the file when the call returns
 * (the other handles see it from then on): a program killed during the
 * hold, even with SIGKILL, loses only the call in progress, and the next
 * handle to take the file cuts the room. A power cut costs what it costs
 * unheld, the changes since the last kf_commit; nothing kf_commit
 * acknowledged is lost, and the zeros a power cut may leave at the end are
 * cut by the next open that has the file alone (KF_E_TAIL_CUT). Where the
 * room cannot be had (a full disk), each add is written as unheld and
 * fails with KF_E_WRITE where the room ends.
 * Returns 1, or 0. Possible errors are: KF_E_BAD_HANDLE, KF_E_REPLACED;
 * kf_release_file: KF_E_WRITE (the file is released, but the room past its
 * end could not be cut: the next open that has the file alone cuts it). */
int16_t kf_hold_file(int16_t handle);
int16_t kf_release_file(int16_t handle);

/* kf_file_size - the file's length in bytes, or 0 (KF_E_BAD_HANDLE).
 * Positions are signed 32-bit, so a keyed file is at most 2^31 - 1 bytes
 * long: every call that would place a block past that (an add, an unkeyed
 * add, a continuation, an undelete or rewrite that needs new nodes or a new
 * block) is refused with KF_E_FILE_LIMIT and leaves the file as it was. */
int32_t kf_file_size(int16_t handle);

/* kf_count_records - the number of record blocks: selector 0 all, > 0 those
 * not deleted, < 0 those deleted. Changes no state of the handle.
 * Returns the count, or 0. Possible errors are: KF_E_BAD_HANDLE; KF_E_READ
 * (a damaged block: 0 is returned, since the count would be wrong). */
int32_t kf_count_records(int16_t handle, int16_t selector);

/* ---- Exact finds ---------------------------------------------------------- */
/* Key parts follow as `const char *` arguments, one per part of the current
 * key, in part order; text longer than a part is cut to its length.
 * A variadic function's last named parameter must have a promoted type, so
 * the ones whose only named parameter is the handle take it as int. */

/* kf_find - read the record with exactly this key (compared by digits) into
 * buffer and make it current; key-order steps go on from it. Ends a prefix
 * scan. Returns its data length, or 0.
 * Possible errors are: KF_E_BAD_HANDLE; KF_E_BAD_KEY_LIST (a part is a null
 * pointer); KF_E_NOT_FOUND (when the walk reached a record with another key,
 * that record is in buffer and current); KF_E_READ. */
int16_t kf_find(int16_t handle, void *buffer, ...);

/* kf_exists - the data length of the record with exactly this key, or 0;
 * delivers no data but makes that record current. Ends a prefix scan.
 * Possible errors are: KF_E_BAD_HANDLE, KF_E_BAD_KEY_LIST, KF_E_NOT_FOUND,
 * KF_E_READ. */
int16_t kf_exists(int handle, ...);

/* kf_is_locked - 1 when the record with exactly this key is locked, else 0
 * (kf_error 0 when it is there and not locked). Makes that record current.
 * Possible errors are: KF_E_BAD_HANDLE, KF_E_BAD_KEY_LIST, KF_E_NOT_FOUND,
 * KF_E_READ. */
int16_t kf_is_locked(int handle, ...);

/* ---- Keyed add -------------------------------------------------------------- */

/* kf_add - append a record and index it under every key. A record shorter
 * than min_record_length is stored filled with zeros (at least
 * min_short_length bytes, always ending in a zero byte). The new record
 * becomes current. Returns 1, or 0.
 * Possible errors are: KF_E_BAD_LENGTH (length < 1, tested first; or a block
 * above 32767 bytes), KF_E_BAD_HANDLE, KF_E_READ_ONLY; KF_E_ADD_DUPLICATE + k
 * - key k of the record is already in use: nothing is written and there is no
 * current record; KF_E_READ (a damaged trie); KF_E_WRITE. */
int16_t kf_add(int16_t handle, const void *data, int16_t length);

/* ---- Key-ordered traversal ----------------------------------------------- */

/* kf_first, kf_next, kf_last, kf_prev - read the first / next / last /
 * previous record in the order of the current key. kf_next and kf_prev go on
 * from the position the last find, step, add, rewrite or delete left; with no
 * current record they start as kf_first and kf_last do. End a prefix scan.
 * Returns the data length, or 0; after a failed step the position stays, so
 * kf_prev after the end returns the record before the last.
 * Possible errors are: KF_E_BAD_HANDLE; KF_E_END_OF_KEYS (forward);
 * KF_E_START_OF_KEYS (backward); KF_E_READ. */
int16_t kf_first(int16_t handle, void *buffer);
int16_t kf_next(int16_t handle, void *buffer);
int16_t kf_last(int16_t handle, void *buffer);
int16_t kf_prev(int16_t handle, void *buffer);

/* kf_find_ge, kf_find_le - read the first record whose key is at or after
 * (kf_find_ge) / at or before (kf_find_le) the key given. A null part ends the
 * parts early; the missing ones count as empty. Returns the data length, or 0.
 * Possible errors are: KF_E_BAD_HANDLE, KF_E_END_OF_KEYS (kf_find_ge),
 * KF_E_START_OF_KEYS (kf_find_le), KF_E_READ. */
int16_t kf_find_ge(int16_t handle, void *buffer, ...);
int16_t kf_find_le(int16_t handle, void *buffer, ...);

/* kf_find_prefix - read the first record whose key begins with the parts
 * given (a null pointer ends them; trailing empty parts count as nothing) and
 * start a prefix scan; kf_next_prefix and kf_prev_prefix then step within it.
 * With no parts the scan covers the whole key order.
 * Returns the data length, or 0.
 * Possible errors are: KF_E_BAD_HANDLE, KF_E_NOT_FOUND (no key has the
 * prefix; the scan is ended), KF_E_READ. */
int16_t kf_find_prefix(int16_t handle, void *buffer, ...);

/* kf_next_prefix, kf_prev_prefix - the next / previous record of the prefix
 * scan. Returns the data length, or 0: kf_error 0 at the end of the scan.
 * Possible errors are: KF_E_BAD_HANDLE, KF_E_NO_PREFIX_SCAN, KF_E_READ. */
int16_t kf_next_prefix(int16_t handle, void *buffer);
int16_t kf_prev_prefix(int16_t handle, void *buffer);

/* ---- Deleting, restoring, rewriting --------------------------------------- */

/* kf_delete - mark the current record deleted and take its keys out of the
 * index; a chain head's continuations are marked deleted too, a chain member
 * is unlinked. buffer must hold the record's data as stored (normally the
 * buffer the last read filled): its keys lead to the entries removed. Every
 * key's walk is checked before anything is written; a buffer with which some
 * key's walk does not reach this record is refused as a whole.
 * kf_next and kf_prev then go on with the record's neighbours.
 * Returns 1 (kf_error 0), or 0.
 * Possible errors are: KF_E_BAD_HANDLE, KF_E_NO_CURRENT, KF_E_DELETED,
 * KF_E_READ_ONLY, KF_E_LOCKED; KF_E_KEY_MISMATCH - the buffer does not hold
 * the record's keys; KF_E_READ (a key's trie is damaged, or a node could not
 * be read), KF_E_WRITE: in each, nothing changed, the position included. */
int16_t kf_delete(int16_t handle, const void *buffer);

/* kf_undelete - bring the deleted current record back and enter its keys
 * again. buffer must hold its data; a buffer whose keys are not the record's
 * is refused. A chain member goes back between its old neighbours, and a
 * chain head takes its continuations back, only while the chain still holds
 * that place for it (the neighbours still point at each other; the first
 * continuation still names the head); otherwise the record comes back on its
 * own, its links cleared. A head's chain comes back up to a continuation that
 * was restored on its own meanwhile, and ends there. Returns 1, or 0.
 * Possible errors are: KF_E_BAD_HANDLE, KF_E_READ_ONLY, KF_E_NO_CURRENT,
 * KF_E_NOT_DELETED; KF_E_UNDELETE_DUPLICATE + k - key k is now held by
 * another record (the lowest such k; the record stays deleted);
 * KF_E_KEY_MISMATCH (nothing changed); KF_E_READ; KF_E_WRITE. */
int16_t kf_undelete(int16_t handle, const void *buffer);

/* kf_rewrite - replace the current record's data: in place when it fits the
 * block (old length plus spare), else as a new block at the end of the file,
 * the old one left deleted. Key entries whose value changes move; chain
 * neighbours of a moved record point at its new block. A short keyed record
 * is filled as kf_add does. Returns the data length stored, or 0.
 * Possible errors are: KF_E_BAD_LENGTH (length < 1, tested first; or a moved
 * block above 32767 bytes), KF_E_BAD_HANDLE, KF_E_NO_CURRENT, KF_E_DELETED,
 * KF_E_READ_ONLY, KF_E_LOCKED; KF_E_REWRITE_DUPLICATE + k - the new value of
 * key k is held by another record (the highest such k; nothing written);
 * KF_E_READ (the record or the trie is damaged; nothing written); KF_E_WRITE. */
int16_t kf_rewrite(int16_t handle, const void *data, int16_t length);

/* ---- Interactive key entry ------------------------------------------------ */
/* Provided by the console kit (it reads the keyboard), declared here as part
 * of the toolbox's interface. key_found is the engine's. */

/* kf_input_key, kf_input_part - let the user type a key of the current key,
 * part by part, while the trie is walked with every character: as soon as
 * the characters typed lead to a single record, it is read into buffer, made
 * current, and the input ends. After buffer come one text buffer per key
 * part, which receive the characters typed (at most the part's length; give
 * length + 1 bytes for a terminated string); a null pointer ends them. A part
 * ends when it is full or with Enter; Backspace and the left arrow take back
 * a character. kf_input_part reads one part (part from 0), going on from
 * where the previous part ended, on the file of the thread's last call; text
 * may be a null pointer. They live in libkfconsole: the program opens the
 * console first (kf_console_open).
 * Returns the data length of the record reached, with key_found 1; 0 when
 * Esc was pressed or a character no key has there was typed (kf_error 0);
 * -1 when Enter was pressed where no key ends; 1 with key_found 0 when every
 * part was typed to its end without reaching a record.
 * Possible errors are: KF_E_BAD_HANDLE; KF_E_BAD_KEY_LIST (kf_input_part: a
 * part the current key does not have); KF_E_READ (the record reached cannot
 * be read; key_found is 1); KF_E_NO_CONSOLE (no console open). */
int16_t kf_input_key(int16_t handle, void *buffer, ...);
int16_t kf_input_part(int16_t part, void *buffer, char *text);

/* ---- Errors ------------------------------------------------------------ */

/* kf_last_error - the error code that the last call on this handle left
 * (what kf_error held when it returned), 0 after a success. Programs with
 * threads read it in place of kf_error, which every thread's calls set.
 * Changes nothing, kf_error included. Returns KF_E_BAD_HANDLE for a handle
 * that is not open. */
int16_t kf_last_error(int16_t handle);

/* kf_handle_generation - which open of this process the handle is: a number
 * no other kf_open of the process has had (they count up from 1), so that a
 * program holding a handle number can tell whether it still names the file
 * it opened or was closed and handed out again. 0 for a handle not open.
 * Changes nothing, kf_error included. */
uint32_t kf_handle_generation(int16_t handle);

/* A short English text for an error code, starting with its constant's name. */
const char *kf_strerror(int16_t code);

#ifdef __cplusplus
}

/* A thin layer for C++ callers: key parts as arguments that convert to
 * const char * (literals, char arrays, c_str()), the list ended with a null
 * pointer for the engine underneath. A part that is itself a null pointer
 * would end the list early, so that a ranged or prefix find took the parts
 * after it as empty: such a call is refused with KF_E_BAD_KEY_LIST as the
 * exact finds refuse it (the engine refuses it, so that kf_last_error says
 * so too). */
namespace kf {
namespace c_layer {
template <class... Parts> bool has_null_part(const Parts &...parts) {
    return ((static_cast<const char *>(parts) == nullptr) || ...);
}
/* kf_is_locked with no first part checks the handle, then refuses the part,
 * and changes nothing else. */
inline int16_t refuse_parts(int16_t handle) { return kf_is_locked(handle, static_cast<const char *>(nullptr)); }
}  // namespace c_layer
template <class... Parts> int16_t find(int16_t handle, void *buffer, const Parts &...parts) {
    return kf_find(handle, buffer, static_cast<const char *>(parts)..., static_cast<const char *>(nullptr));
}
template <class... Parts> int16_t exists(int16_t handle, const Parts &...parts) {
    return kf_exists(handle, static_cast<const char *>(parts)..., static_cast<const char *>(nullptr));
}
template <class... Parts> int16_t find_ge(int16_t handle, void *buffer, const Parts &...parts) {
    if (c_layer::has_null_part(parts...)) return c_layer::refuse_parts(handle);
    return kf_find_ge(handle, buffer, static_cast<const char *>(parts)..., static_cast<const char *>(nullptr));
}
template <class... Parts> int16_t find_le(int16_t handle, void *buffer, const Parts &...parts) {
    if (c_layer::has_null_part(parts...)) return c_layer::refuse_parts(handle);
    return kf_find_le(handle, buffer, static_cast<const char *>(parts)..., static_cast<const char *>(nullptr));
}
template <class... Parts> int16_t find_prefix(int16_t handle, void *buffer, const Parts &...parts) {
    if (c_layer::has_null_part(parts...)) return c_layer::refuse_parts(handle);
    return kf_find_prefix(handle, buffer, static_cast<const char *>(parts)..., static_cast<const char *>(nullptr));
}
}  // namespace kf
#endif

#endif /* ORVANEL_KF_H */
