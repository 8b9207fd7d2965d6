/*
 * kf_internal.h - the engine's internal state and routines, shared by the
 * engine's own source files and its tests. Nothing outside the engine
 * includes it: the console kit's interactive key entry reaches the walk it
 * needs through key_entry_walk.h alone.
 *
 * Everything here works on the current file (current_file), which the
 * validate_handle of the call in progress chose on this thread. The working
 * state of a call lives in that file's handle (kf_handle_private) or travels
 * as arguments, so threads working on separate handles never meet. Nothing
 * here prints, asks or calls back.
 */
#ifndef ORVANEL_ENGINE_KF_INTERNAL_H
#define ORVANEL_ENGINE_KF_INTERNAL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include "format.h"
#include "key_digit_table.h"  // digit_of and digit_table, which libraries above may share
#include "key_entry_walk.h"  // the walk of interactive key entry, the console kit's one way in
#include "kf.h"
#include "shared_file.h"

/* ---- Engine-private per-file state -------------------------------------- */

// What open works out once per key from the key definition table.
struct key_info {
    int32_t root;          // file position of the root node
    int16_t type;          // 0..3
    int16_t part_count;    // at least 1
    int16_t parts_index;   // word index of the first (length, start) pair
    int16_t length;        // sum of the part lengths
};

// What one change of the file (an add, delete, undelete, rewrite,
// continuation append or lock) needs to be taken back when it fails half-way:
// the bytes its in-place writes replaced, the length the file had and the
// handle record as it was. Kept across changes, so that it grows only once.
struct change_log {
    bool active;            // between begin_change and end_change / abandon_change
    int32_t start_length;   // file_length at begin_change
    kf_handle_record saved; // the handle record at begin_change
    bool saved_walked_off_end;
    // Entries one after another, each the replaced bytes, then their position
    // and count (4 bytes each), so that they can be read back newest first.
    uint8_t *bytes;
    size_t used, capacity;
};

// Where a key's walk ended: the node, the slot's digit and the node's depth.
struct trie_position {
    int32_t node;
    int16_t digit;
    int16_t depth;
};

// The key-order position as the handle last left a call, kept so that
// catch_up can find it again however others changed the file: the key it
// stood at, taken when it stood there (another handle may rewrite that
// record in place, or delete it and its index entries, before this
// handle's next call). A position stands at a key when it is on the record
// with that key, or where that record was before this handle removed it,
// or where a find looked for that key and met an empty slot: in each case
// the next step forward gives the first record above the key, the next
// step back the last one below it, as a fresh walk from the key would.
struct position_note {
    // note_bytes[which] (kf_handle_private) holds the key (assembled), or the
    // first `length` bytes of the data of the record it is taken from, which
    // are all its keys are made of: copying them costs a call less than
    // assembling the key, which only catching up needs.
    int8_t which;            // a read that runs again gets the other buffer back untouched
    bool known;              // false: no key (the next step after catching up starts at an end)
    bool assembled;
    int16_t length;
    int32_t node;            // the position the key was noted for: while the
    int16_t digit;           // handle's position stays there, the key stays
    int16_t direction;       // last_direction then
    // Without a memory view a change does not read the key at once (the
    // read, a system call, would come after the change is done, where it
    // could no longer fail it): the record it is to be taken from, read when
    // catching up (0: none; pending_slot: the record the position's slot
    // names then, or else the current record, which the change removed).
    // Exact unless another handle rewrote that record in place under
    // another key in between.
    int32_t pending;
};
constexpr int32_t pending_slot = -1;
inline int32_t position_note_size(int32_t max_key_length, int32_t min_record_length) {
    return max_key_length > min_record_length ? max_key_length : min_record_length;
}

// State the engine keeps beside the documented handle record fields.
struct kf_handle_private {
    key_info keys[kf_format::max_keys];
    int16_t max_key_length;   // largest key_length over all keys
    bool read_only_fd;        // opened O_RDONLY because this user may only read
    const uint8_t *map;       // view of the file, or null
    size_t map_size;          // bytes reserved for the view
    bool map_writable;        // in-place writes are stores into the view
    bool storing_in_view;     // such a store is under way (a fault in it is a failed write)
    // While the handle holds the file, appends are stores into the view: the
    // file is grown ahead of file_length, with its blocks allocated, to
    // grown_length (0: not grown), and cut back to file_length before anyone
    // else may change it or a sync makes its length durable (file_io.cpp).
    int32_t grown_length;
    bool held;                // kf_hold_file: the writer mutex is kept across calls
    bool growing_refused;     // growing failed during this hold: appends are writes again
    // Fixed work buffers, sized at open, so that no operation allocates.
    uint8_t *key_buffers[4];  // each max_key_length bytes
    uint8_t *record_scratch;  // min_record_length bytes: short records filled with zeros
    uint8_t *old_data;        // min_record_length bytes: the key bytes of a rewritten record
    uint8_t *slot_data;       // min_record_length bytes: the key bytes of the record a slot names
    uint8_t *append_buffer;   // nodes appended by one insertion, grown as needed
    size_t append_capacity;
    // True after a physical walk ran off either end: record_position then
    // names no record block, so nothing may change "the current record".
    bool walked_off_end;
    change_log undo;
    // The node through which every trie node of this handle is read and
    // written, and the node value (0: none) and key it was checked against.
    int32_t node_buffer[kf_format::max_slots];
    int32_t cached_node;
    int16_t cached_key;
    // Where each key's last walk ended (an insertion goes on from there; a
    // zero node marks a key that a rewrite leaves alone), and where a
    // rewrite found each key's old entry.
    trie_position last_position[kf_format::max_keys];
    trie_position rewrite_position[kf_format::max_keys];
    uint32_t walks_from_root; // moves on with every walk down from the root (descend)
    int16_t last_error;       // the code of this handle's last call (kf_last_error)
    uint32_t generation;      // which open of this process the handle is (kf_handle_generation)
    int16_t number;           // the handle number it was handed out under
    // Interactive key entry's walk: the parent and depth of entry_node, the
    // node it last reached (key_entry_walk.cpp).
    int32_t entry_node, entry_parent;
    int16_t entry_depth;
    // Sharing the file with other handles (shared_file.h): the lock file,
    // and what catch_up needs to find the position again after others
    // changed the file: the key the position stands at and the depth of a
    // prefix scan's confining node.
    share_state share;
    position_note note;
    uint8_t *note_bytes[2];     // each position_note_size long
    // Set by a change that left the position and the key bytes it stands
    // at as they were (a rewrite of data outside the keys): the frame of a
    // held file keeps the note as it is.
    bool note_stands;
    const uint8_t *sought_key;  // set by a find that ends on an empty slot: the key it went down
    int16_t prefix_depth;
    // Changes begun through this handle (begin_change counts them), and the
    // key-order array of full scans that they outdate (key_order.h).
    uint32_t change_count;
    struct key_order *order;
};

/* ---- The call in progress ---------------------------------------------- */

// The handle the call in progress on this thread works on, chosen by
// validate_handle (null after a failed one, and in kf_create). A thread's
// own, so that threads on separate handles never meet; kf_input_part, which
// takes no handle, works on the file of the thread's last call. Constant-
// initialised and initial-exec, it is one load from the thread pointer, as
// cheap as a global (no initialisation check before each use).
extern constinit thread_local kf_handle_record *current_file __attribute__((tls_model("initial-exec")));
extern const int16_t slots_per_node[4];

inline kf_handle_private &priv() { return *reinterpret_cast<kf_handle_private *>(current_file->internal); }

// Sets the error code of the call in progress: kf_error, which C and Pascal
// programs read (stored atomically, since calls on other threads store it
// too), and the handle's own last code, which kf_last_error gives.
inline void set_error(int16_t code) {
    __atomic_store_n(&kf_error, code, __ATOMIC_RELAXED);
    if (current_file) priv().last_error = code;
}
// Clears the code after a step that succeeded: cheap when it is 0 already,
// as on every path that has not failed (the handle's code and kf_error are
// set together, so the handle's tells).
inline void clear_error(void) {
    if (priv().last_error != KF_OK) set_error(KF_OK);
}
// The code the call in progress has set so far (kf_error may hold another
// thread's by now).
inline int16_t call_error(void) { return priv().last_error; }

// Where the key construction takes the next key-part argument from: the
// variadic arguments of the call in progress, or an array of strings.
struct key_arg_source {
    va_list *list;              // non-null: take each part with va_arg
    const char *const *array;   // otherwise: take array[index], index < count
    int16_t index;
    int16_t count;
};
// Key-part arguments from a variadic list / an array of count strings.
inline key_arg_source key_args_from_list(va_list *list) { return {list, nullptr, 0, 0}; }
inline key_arg_source key_args_from_array(const char *const *parts, int16_t count) { return {nullptr, parts, 0, count}; }
// The next key-part string, or null when the list ends.
const char *take_key_arg(key_arg_source *args);

/* ---- Memory (memory.cpp) ------------------------------------------------ */

// malloc, calloc and realloc, through the test seam of alloc_seam.h when one
// is installed. Every allocation of the engine goes through these.
void *engine_malloc(size_t n);
void *engine_calloc(size_t count, size_t n);
void *engine_realloc(void *block, size_t n);

/* ---- Handles and checks (handles.cpp) ----------------------------------- */

// The open file of handle h, or null; reads the table as place_in_handle_table
// publishes it, so that a call on one thread may meet a kf_open on another.
// Inline, as every call starts with it.
inline kf_handle_record *open_file_of(int handle) {
    if (handle < 1 || handle > __atomic_load_n(&handle_table_size, __ATOMIC_ACQUIRE)) return nullptr;
    kf_handle_record **table = __atomic_load_n(&handle_table, __ATOMIC_ACQUIRE);
    return __atomic_load_n(&table[handle - 1], __ATOMIC_ACQUIRE);
}
// Makes handle the current file of this call; 0 with kf_error 9 (and no
// current file) when it names no open file.
inline int16_t validate_handle(int handle) {
    kf_handle_record *const f = open_file_of(handle);
    current_file = f;
    if (f == nullptr) {
        set_error(KF_E_BAD_HANDLE);
        return 0;
    }
    __atomic_store_n(&kf_error, KF_OK, __ATOMIC_RELAXED);
    static_cast<kf_handle_private *>(f->internal)->last_error = KF_OK;
    return 1;
}
// For a call that refuses its arguments before it validates the handle: the
// refusal is still that handle's last code. Returns 0.
int16_t refuse_before_validation(int handle, int16_t code);
// The handle table is changed (kf_open, kf_close) only under this lock; the
// calls on open handles read it without one (handles.cpp says why that holds).
void lock_handle_table(void);
void unlock_handle_table(void);
// Puts f into slot (growing the table by one slot when slot is its size).
// 0 when there is no memory for a larger table. Under the table lock.
int16_t place_in_handle_table(int16_t slot, kf_handle_record *f);
// record_position names a record (it is > 0 and no physical walk ran off an end since).
int16_t has_current_record(void);
int16_t require_current_record(int handle);
int16_t require_writable(void);
// Inverted sense: 0 when the current record may be changed, 1 otherwise.
int16_t require_modifiable(int handle);
// Writes `status` at record_position. Returns 1, or 0 with kf_error 60.
int16_t write_status_byte(void);

inline int16_t node_slots() { return slots_per_node[current_file->key_type]; }
inline int32_t node_length() { return kf_format::node_block_length(node_slots()); }
inline int32_t current_root() { return priv().keys[current_file->current_key].root; }

/* ---- Key selection (create_open.cpp) ------------------------------------ */

void load_key_fields(int16_t key_number);

/* ---- File access on the current file (file_io.cpp) ---------------------- */

// The system calls under every read and write, through the test seam of
// io_seam.h when one is installed (kf_create's and kf_open's too).
ssize_t system_pread(int fd, void *buffer, size_t n, off_t position);
ssize_t system_pwritev(int fd, const struct iovec *parts, int count, off_t position);
int system_open(const char *path, int flags, mode_t mode);
int system_close(int fd);
int system_fstat(int fd, struct stat *st);
int system_lstat(const char *path, struct stat *st);
int system_ftruncate(int fd, off_t length);
int system_unlink(const char *path);
// Reads n bytes at position of fd, going on after short reads; the count read.
int32_t read_fully(int fd, void *buffer, int32_t n, int64_t position);

// Reads up to n bytes at pos, never past file_length. Returns the count read.
int32_t read_at(int32_t pos, void *buffer, int32_t n);
// Reads exactly n bytes at pos; 1, or 0 (nothing set in kf_error).
int16_t read_exact(int32_t pos, void *buffer, int32_t n);
// The n bytes at pos straight from the memory view of the file, or null when
// the file is read without one (or they do not lie inside file_length).
inline const uint8_t *view_at(int32_t pos, int32_t n) {
    const uint8_t *map = priv().map;
    if (!map || pos < 0 || n > current_file->file_length - pos) return nullptr;
    return map + pos;
}
// Writes n bytes at pos. 1, or 0 with kf_error 60 (a failed append is cut off again).
int16_t write_at(int32_t pos, const void *buffer, int32_t n);
// Makes the pages of the coming in-place stores at at[i] (n[i] bytes each)
// writable in the view before the change is marked for readers
// (shared_file.h), so that the page faults of a change's first stores do
// not fall in the time readers wait for it; changes no byte.
void ready_for_stores(const int32_t *at, const int32_t *n, int16_t count);
// The same for bytes from several buffers, one after another, in one write.
struct write_piece {
    const void *data;
    int32_t length;
};
constexpr int16_t max_write_pieces = 4;
int16_t write_pieces_at(int32_t pos, const write_piece *pieces, int16_t count);
// Makes the file durable. 1, or 0 with kf_error 61.
int16_t sync_file(void);
// Puts n bytes back at pos without noting them for undo; 1 or 0, kf_error untouched.
int16_t write_back(int32_t pos, const void *buffer, int32_t n);
// Cuts the file to length bytes (a failed append's remains); 1 or 0.
int16_t cut_file(int32_t length);
// Cuts what a holder grew the file by ahead of its appends back to
// file_length, before the file's length is made durable or another handle
// may change the file. 1, or 0 (nothing set in kf_error) when the system
// refused the cut; the room is forgotten either way.
int16_t cut_grown_tail(void);
// The most a holder's file can be grown past its last block: what a crash
// can leave of that room is zeros at most this long.
constexpr int32_t most_grown_ahead = (int32_t{64} << 20) + (int32_t{1} << 20);
// The last 8 bytes of the file as the handle knows it (file_length), which
// a change publishes with the length (shared_file.h): through the view, or
// read with pread after a fault in the view (which a read could meet again).
uint64_t file_tail(bool after_fault);
// For a handle that may write, alone with the file when it opened: a torn
// block at the end (left by a crash inside an append) is cut off, under the
// writer mutex where the file is shared. 1 when bytes were cut.
int16_t cut_torn_tail(void);
// Sets up / tears down the read view of the current file.
void map_file(void);
void unmap_file(kf_handle_record *file);

/* ---- Taking back a failed change (change_undo.cpp) ---------------------- */

// Every entry point that writes runs its writes between begin_change and
// end_change. When one of them fails (a write, a sync, or a read the change
// depends on), abandon_change puts back every byte the change replaced in
// place, newest first, cuts off what it appended and restores the handle
// record, so that the file and the handle are as they were before the call.
// Undoing newest first passes through the same states as the change did, so
// a crash during the undo costs no more than a crash during the change.
void begin_change(void);
void end_change(void);
// Returns 0, the failure value of the entry point; kf_error is kept.
int16_t abandon_change(void);
// After a fault in the memory view jumped out of the call: takes back the
// change in progress, if any (putting back only what differs from the file
// as it now is, and never growing a file cut short under the handle), and
// returns the call's error: KF_E_WRITE when the fault hit a store into the
// view, else KF_E_READ.
int16_t take_back_after_view_fault(void);
// Notes the n bytes at pos that an in-place write is about to replace. 0 with
// kf_error 18 when they cannot be read, 7 when there is no memory to keep
// them: the write must then not go ahead.
int16_t note_replaced_bytes(int32_t pos, int32_t n);
void free_change_log(kf_handle_private &p);

/* ---- Keys (keys.cpp) ----------------------------------------------------- */

// The digit of byte c under key_type; also stored in current_digit.
int16_t key_digit(uint8_t c);
// Assembles the current key into buffer (key_length bytes) from record data of
// data_length bytes (bytes past it count as 0). Always succeeds.
void assemble_record_key(uint8_t *buffer, const uint8_t *data, int32_t data_length);
// Assembles the current key from the key-part arguments. 0 when a null part
// ended the list early (the buffer then holds the parts before it, zeros
// after), else 1.
int16_t assemble_argument_key(uint8_t *buffer, key_arg_source *args);
int16_t compare_keys(const uint8_t *a, const uint8_t *b);
// compare_keys(key, k) for the key k that assemble_record_key would build
// from data (data_length bytes), without building it.
int16_t compare_record_key(const uint8_t *key, const uint8_t *data, int32_t data_length);

/* ---- Record store (records.cpp, physical_walk.cpp) ---------------------- */

// A record block with the handle record's status and record prefix, as the
// three pieces one write puts at the end of the file (head, data, trailer).
struct record_block {
    uint8_t head[1 + kf_format::record_prefix_size + kf_format::length_field_size];
    uint8_t trailer[kf_format::trailer_size];
    write_piece pieces[3];
    int32_t length;
};
void make_record_block(record_block *block, const void *data, int16_t length);
// Writes such a block at record_position (= file_length) and grows the file.
int16_t append_record_block(const void *data, int16_t length);
int16_t read_current_record(void *buffer);
int16_t read_record_body(void *buffer);
// Reads the head (status, prefix, length field) of the block at pos and checks
// that it is a whole record block inside the file. 1, or 0 with kf_error 18.
struct record_head {
    uint8_t status;
    int32_t prev_link, next_link;
    int16_t data_length, spare;
    int32_t block_length;
};
int16_t read_record_head(int32_t pos, record_head *head);
// read_record_body with the head of the block at record_position already read.
int16_t deliver_record(void *buffer, const record_head &head);
int16_t writable_block_limit(int32_t data_length);
// A keyed record shorter than min_record_length is filled with zeros in the
// handle's record scratch: stored at least min_short_length bytes long
// (covering the first byte of every key part) and always ending in a zero
// byte; its keys are taken from all min_record_length bytes. Sets *data,
// *stored_length and *key_bytes; a record long enough is left as it is.
void lengthen_short_record(const uint8_t **data, int16_t *stored_length, int32_t *key_bytes);

/* ---- Trie (trie_search.cpp, trie_insert.cpp, trie_remove.cpp) ----------- */

// Brings node node_position into node_buffer. 1, or 0 with kf_error 18 when
// the position does not hold a node of the current key.
int16_t load_node(void);
// Writes node_buffer as the node at node_position (appending when new).
int16_t store_node(void);
// Writes one slot of the node in node_buffer back in place.
int16_t store_slot(int16_t digit);
// Tags node_buffer as holding node_position of the current file and key / as holding nothing.
void remember_cached_node(void);
void forget_cached_node(void);
// load_node, then checks that the node's parent link is `parent` (0: a root).
int16_t load_child(int32_t parent);
// Slot d of the node at node_position, whose parent link must be `parent`.
// A walk reads only the slot it follows: from node_buffer when that holds the
// node, else straight from the memory view (checked as load_node checks a
// node), else by loading the node. 1, or 0 with kf_error 18.
int16_t walk_slot(int32_t parent, int16_t d, int32_t *value);
// A record slot value must name a position inside the record area.
inline int16_t valid_record_slot(int32_t value) {
    return value >= current_file->data_start && value < current_file->file_length;
}
// The checks every walk makes of a non-zero slot value v met at depth
// `depth` (the root is 0) of the node at node_position before it follows
// it: a record lies in the record area, a child node after its parent and
// no deeper than the key's length allows. 1, or 0 with kf_error 18.
inline int16_t may_follow(int32_t v, int16_t depth) {
    const kf_handle_record &f = *current_file;
    const bool sound = v > 0 ? valid_record_slot(v) : v < f.node_position && depth + 1 < f.key_length;
    if (!sound) set_error(KF_E_READ);
    return sound;
}
// The one climb every walk makes: from the node at node_position to its
// parent (slot 0), which must lie before it and hold it in exactly one slot;
// *climbs counts the climbs of one walk, which may not pass the key's length.
// The parent is loaded and current; returns the digit of the child's slot,
// or 0 with kf_error 18.
int16_t climb_to_parent(int16_t *climbs);
// 1: the walk ended on a record slot; 0: on an empty slot; -1: damage (18).
// The position is where the walk ended; node_buffer need not hold that node
// (load_node brings it in).
// A walk that reaches a record slot makes that record record_position.
int16_t descend(const uint8_t *key);
// Assembles into key the current key of the record block at pos (the one a
// slot names); its data length, or 0 with kf_error 18.
int16_t read_slot_key(int32_t pos, uint8_t *key);
// The data length of the record with exactly this key (record_position), 0
// when there is none, -1 on damage (18).
int16_t key_present(const uint8_t *key);
int16_t insert_key(const uint8_t *data, int32_t data_length, int16_t fresh);
int16_t check_duplicates(const uint8_t *data, int32_t data_length, int16_t base);
// Enters the record at record_position under every key (the others in
// ascending order, the current key last), from the walks a check_duplicates
// of the same data left. `lead` (the record block of an add, or nothing) goes
// out in the one write of the new nodes, ahead of them.
int16_t index_record(const uint8_t *data, int32_t data_length, const write_piece *lead, int16_t lead_count);
// Works out the same insertions as index_record without writing anything:
// 1 when they can be made, else 0 with kf_error 63 (the new nodes would pass
// the file's size limit) or 18. Leaves the walks of check_duplicates in place.
int16_t index_would_fit(const uint8_t *data, int32_t data_length);
int16_t remove_key(int16_t key_number);
// The slot of `child` in node_buffer, checking that it holds it exactly once;
// 0 with kf_error 18 otherwise.
int16_t slot_of_child(int32_t child);
// The finds: mode 0 exact, 1 at or after, -1 at or before the key of `args`.
int16_t find_by_key(int16_t handle, void *buffer, int16_t mode, key_arg_source *args);
// One step in key order from the position (forward or backward), confined to
// the prefix scan or not; end_code is the error at the end.
int16_t step_key_order(void *buffer, int16_t confined, int16_t end_code, bool forward);

#endif
