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
 * Usable from C and C++. Single-threaded: the engine's globals make every call
 * non-reentrant.
 */
#ifndef ORVANEL_KF_H
#define ORVANEL_KF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Key types ---------------------------------------------------------- */
enum {
    ALPHABETIC = 0,   /* case-insensitive letters; space; everything else equal */
    NUMERIC = 1,      /* digits 0-9; everything else equal */
    ALPHANUMERIC = 2, /* space, digits, case-insensitive letters */
    ASCII = 3         /* bytes 32-127 each their own; the rest equal */
};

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
int16_t kf_create(const char *name, int16_t prefix_flag, int16_t key_count, const int16_t *key_list);
int16_t kf_open(const char *name, int16_t writable, int16_t key_number);
int16_t kf_close(int16_t handle);
int16_t kf_commit(int16_t handle);
int16_t kf_select_key(int16_t handle, int16_t key_number);

/* ---- Record store --------------------------------------------------------- */
int16_t kf_add_unkeyed(int16_t handle, const void *data, int16_t length);
int16_t kf_append_continuation(int16_t handle, const void *data, int16_t length);
int16_t kf_next_continuation(int16_t handle, void *buffer);
int16_t kf_prev_continuation(int16_t handle, void *buffer);
int16_t kf_first_physical(int16_t handle, void *buffer);
int16_t kf_next_physical(int16_t handle, void *buffer);
int16_t kf_last_physical(int16_t handle, void *buffer);
int16_t kf_prev_physical(int16_t handle, void *buffer);
int16_t kf_lock(int16_t handle);
int16_t kf_unlock(int16_t handle);
int16_t kf_set_read_limit(int16_t handle, int16_t limit);
int32_t kf_file_size(int16_t handle);
int32_t kf_count_records(int16_t handle, int16_t selector);

/* ---- Exact finds ---------------------------------------------------------- */
/* A variadic function's last named parameter must have a promoted type, so the
 * ones whose only named parameter is the handle take it as int. */
int16_t kf_find(int16_t handle, void *buffer, ...);
int16_t kf_exists(int handle, ...);
int16_t kf_is_locked(int handle, ...);

/* ---- Keyed add -------------------------------------------------------------- */
int16_t kf_add(int16_t handle, const void *data, int16_t length);

/* ---- Key-ordered traversal ----------------------------------------------- */
int16_t kf_first(int16_t handle, void *buffer);
int16_t kf_next(int16_t handle, void *buffer);
int16_t kf_last(int16_t handle, void *buffer);
int16_t kf_prev(int16_t handle, void *buffer);
int16_t kf_find_ge(int16_t handle, void *buffer, ...);
int16_t kf_find_le(int16_t handle, void *buffer, ...);
int16_t kf_find_prefix(int16_t handle, void *buffer, ...);
int16_t kf_next_prefix(int16_t handle, void *buffer);
int16_t kf_prev_prefix(int16_t handle, void *buffer);

/* ---- Deleting, restoring, rewriting --------------------------------------- */
int16_t kf_delete(int16_t handle, const void *buffer);
int16_t kf_undelete(int16_t handle, const void *buffer);
int16_t kf_rewrite(int16_t handle, const void *data, int16_t length);

/* ---- Interactive key entry (built in the console kit) --------------------- */
int16_t kf_input_key(int16_t handle, void *buffer, ...);
int16_t kf_input_part(int16_t part, void *buffer, char *text);

/* ---- Messages ---------------------------------------------------------- */
/* A short English text for an error code, starting with its constant's name. */
const char *kf_strerror(int16_t code);

#ifdef __cplusplus
}
#endif

#endif /* ORVANEL_KF_H */
