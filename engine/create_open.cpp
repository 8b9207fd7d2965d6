/*
 * create_open.cpp - making a keyed file exist (kf_create), opening it into a
 * handle (kf_open) with the checks that refuse a file whose header or key
 * definition table does not hold together, closing it (kf_close), making it
 * durable (kf_commit) and choosing the current key (kf_select_key).
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "key_order.h"
#include "kf_internal.h"
#include "view_guard.h"

using namespace kf_format;

namespace {

constexpr size_t path_capacity = sizeof(kf_handle_record::path);  // 59 characters and a zero

// The default-extension rule: ".fil" is appended when the name has no dot at
// all. Returns 0 when the result would not fit the 59 characters of `path`.
int16_t apply_default_extension(const char *name, char *out) {
    size_t length = strlen(name);
    bool has_dot = strchr(name, '.') != nullptr;
    size_t total = length + (has_dot ? 0 : 4);
    if (total >= path_capacity) return 0;
    memcpy(out, name, length);
    if (!has_dot) memcpy(out + length, ".fil", 4);
    out[total] = 0;
    return 1;
}

struct parsed_key {
    int16_t type;
    int16_t first_pair;  // word index in the definition list
    int16_t pairs;
};

void free_private(kf_handle_record *f) {
    auto *p = static_cast<kf_handle_private *>(f->internal);
    if (!p) return;
    share_detach(p->share);
    unmap_file(f);
    for (uint8_t *b : p->key_buffers) free(b);
    for (uint8_t *b : p->note_bytes) free(b);
    free(p->record_scratch);
    free(p->old_data);
    free(p->slot_data);
    free(p->append_buffer);
    free_change_log(*p);
    free_key_order(*p);
    free(p);
    f->internal = nullptr;
}

void release_handle(int16_t slot) {
    kf_handle_record *f = handle_table[slot];
    free_private(f);
    free(f->key_table);
    free(f);
    __atomic_store_n(&handle_table[slot], nullptr, __ATOMIC_RELEASE);
}

int16_t open_error_code(int err) {
    if (err == EMFILE || err == ENFILE) return KF_E_TOO_MANY_FILES;
    if (err == EACCES || err == EPERM || err == EROFS) return KF_E_ACCESS;
    return KF_E_CANT_OPEN;
}

// Checks the key definition table just read and fills the per-key summary.
// A table that contradicts itself or points outside the file gives 8.
int16_t check_key_table(kf_handle_record *f, int16_t table_size) {
    kf_handle_private &p = *static_cast<kf_handle_private *>(f->internal);
    const int16_t *t = f->key_table;
    int32_t words = table_size / 2;
    int32_t parts_index = words_per_key * f->key_count;
    int32_t table_end = key_table_offset + table_size;
    int32_t min_record = 1, min_short = 1;
    p.max_key_length = 0;
    for (int16_t k = 0; k < f->key_count; k++) {
        key_info &info = p.keys[k];
        info.root = static_cast<uint16_t>(t[3 * k]);
        info.type = t[3 * k + 1];
        info.part_count = t[3 * k + 2];
        if (info.type < 0 || info.type > 3 || info.part_count < 1) return 0;
        if (parts_index + words_per_part * info.part_count > words) return 0;
        info.parts_index = static_cast<int16_t>(parts_index);
        int32_t length = 0;
        for (int16_t i = 0; i < info.part_count; i++) {
            int32_t part_length = t[parts_index + 2 * i], start = t[parts_index + 2 * i + 1];
            if (part_length < 1 || start < 0 || start + part_length > max_block_length) return 0;
            length += part_length;
            if (start + part_length > min_record) min_record = start + part_length;
            if (start + 1 > min_short) min_short = start + 1;
        }
        if (length > max_block_length) return 0;
        info.length = static_cast<int16_t>(length);
        if (info.length > p.max_key_length) p.max_key_length = info.length;
        parts_index += words_per_part * info.part_count;
        int32_t node_end = info.root + node_block_length(slots_per_node[info.type]);
        if (info.root < table_end || node_end > f->file_length) return 0;
    }
    if (parts_index != words) return 0;  // T = 2 x (3K + 2P)
    const key_info &last = p.keys[f->key_count - 1];
    f->data_start = last.root + node_block_length(slots_per_node[last.type]);
    f->min_record_length = static_cast<int16_t>(min_record);
    f->min_short_length = static_cast<int16_t>(min_short);
    return 1;
}

int16_t allocate_work_buffers(kf_handle_private &p, int16_t min_record_length) {
    for (uint8_t *&b : p.key_buffers) {
        b = static_cast<uint8_t *>(engine_malloc(static_cast<size_t>(p.max_key_length)));
        if (!b) return 0;
    }
    const int32_t note_size = position_note_size(p.max_key_length, min_record_length);
    for (uint8_t *&b : p.note_bytes) {
        b = static_cast<uint8_t *>(engine_malloc(static_cast<size_t>(note_size)));
        if (!b) return 0;
    }
    p.record_scratch = static_cast<uint8_t *>(engine_malloc(static_cast<size_t>(min_record_length)));
    p.old_data = static_cast<uint8_t *>(engine_malloc(static_cast<size_t>(min_record_length)));
    p.slot_data = static_cast<uint8_t *>(engine_malloc(static_cast<size_t>(min_record_length)));
    return p.record_scratch && p.old_data && p.slot_data;
}

}  // namespace

void load_key_fields(int16_t key_number) {
    kf_handle_record &f = *current_file;
    const key_info &info = priv().keys[key_number];
    f.current_key = key_number;
    f.key_type = info.type;
    f.key_length = info.length;
    f.key_parts_index = info.parts_index;
}

int16_t kf_create(const char *name, int16_t prefix_flag, int16_t key_count, const int16_t *key_list) {
    current_file = nullptr;  // no handle's call
    set_error(KF_E_BAD_KEY_LIST);
    if (key_count < 1 || key_count > max_keys) return 0;

    // Walk the definition list: a type, at least one (length, start) pair,
    // further pairs while the next word is not negative, a negative terminator.
    parsed_key keys[max_keys];
    int32_t w = 0, pairs = 0;
    for (int16_t k = 0; k < key_count; k++) {
        keys[k].type = key_list[w++];
        if (keys[k].type < 0 || keys[k].type > 3) return 0;
        keys[k].first_pair = static_cast<int16_t>(w);
        keys[k].pairs = 0;
        int32_t key_length = 0;
        do {
            int32_t length = key_list[w], start = key_list[w + 1];
            if (length < 1 || start < 0) return 0;
            // A part reaching past the largest block could never be stored,
            // and its end would not fit the 16-bit length limits.
            if (start + length > max_block_length) return 0;
            key_length += length;
            if (key_length > max_block_length) return 0;
            w += 2;
            keys[k].pairs++;
        } while (key_list[w] >= 0);
        w++;  // the terminator
        pairs += keys[k].pairs;
    }
    int32_t table_size = 2 * (words_per_key * key_count + words_per_part * pairs);
    int32_t roots_length = 0;
    for (int16_t k = 0; k < key_count; k++) roots_length += node_block_length(slots_per_node[keys[k].type]);
    // Root positions are stored in 16-bit words and must stay below 32768.
    if (header_size + table_size + roots_length - node_block_length(slots_per_node[keys[key_count - 1].type]) > 32767)
        return 0;

    char path[path_capacity];
    if (!apply_default_extension(name, path)) {
        set_error(KF_E_ACCESS);
        return 0;
    }

    // The whole new file is built in memory and written with one call.
    int32_t total = header_size + table_size + roots_length;
    uint8_t *image = static_cast<uint8_t *>(engine_calloc(1, static_cast<size_t>(total)));
    if (!image) {
        set_error(KF_E_NO_MEMORY);
        return 0;
    }

    // Exclusive: an existing file is never overwritten, not even one that
    // appears while the call runs. An existing file gives 1 whatever its
    // permissions and the directory's: the system names a file in the way
    // (EEXIST) before it asks whether this user may create one.
    int fd = system_open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        int err = errno;
        struct stat st;
        free(image);
        if (err == EEXIST || (err != ENOENT && system_lstat(path, &st) == 0))
            set_error(KF_E_EXISTS);
        else
            set_error((err == EMFILE || err == ENFILE) ? KF_E_TOO_MANY_FILES : KF_E_ACCESS);
        return 0;
    }
    set_error(KF_OK);

    image[0] = prefix_flag ? signature_prefixed : signature_plain;
    image[1] = signature_variant1;
    put16(image + 2, key_count);
    put16(image + 4, table_size);
    uint8_t *table = image + key_table_offset;
    int32_t root = header_size + table_size;
    int32_t part_word = words_per_key * key_count;
    for (int16_t k = 0; k < key_count; k++) {
        int16_t slots = slots_per_node[keys[k].type];
        put16(table + 2 * (3 * k), root);
        put16(table + 2 * (3 * k + 1), keys[k].type);
        put16(table + 2 * (3 * k + 2), keys[k].pairs);
        for (int16_t i = 0; i < keys[k].pairs; i++) {
            put16(table + 2 * part_word++, key_list[keys[k].first_pair + 2 * i]);
            put16(table + 2 * part_word++, key_list[keys[k].first_pair + 2 * i + 1]);
        }
        uint8_t *node = image + root;
        node[0] = static_cast<uint8_t>(node_tag_base + k);
        put16(node + 1 + slot_size * slots, node_block_length(slots));
        root += node_block_length(slots);
    }

    const iovec whole = {image, static_cast<size_t>(total)};
    ssize_t written = system_pwritev(fd, &whole, 1, 0);
    free(image);
    if (written != total) {
        // A partial file is no keyed file; it was made by this call alone.
        system_close(fd);
        system_unlink(path);
        set_error(KF_E_WRITE);
        return 0;
    }
    system_close(fd);
    return 1;
}

namespace {

int16_t open_in_slot(const char *name, int16_t writable, int16_t key_number) {
    if (key_number < 0) {
        set_error(KF_E_KEY_NUMBER);
        return 0;
    }
    set_error(KF_OK);

    int16_t slot = 0;
    while (slot < handle_table_size && handle_table[slot] != nullptr) slot++;
    if (slot == INT16_MAX) {
        set_error(KF_E_NO_MEMORY);
        return 0;
    }
    auto *f = static_cast<kf_handle_record *>(engine_calloc(1, sizeof(kf_handle_record)));
    auto *p = static_cast<kf_handle_private *>(engine_calloc(1, sizeof(kf_handle_private)));
    if (f && p) {
        f->internal = p;
        p->cached_key = -1;
        p->share.lock_fd = -1;
    }
    if (!f || !p || !place_in_handle_table(slot, f)) {
        free(f);
        free(p);
        set_error(KF_E_NO_MEMORY);
        return 0;
    }

    if (!apply_default_extension(name, f->path)) {
        release_handle(slot);
        set_error(KF_E_CANT_OPEN);
        return 0;
    }
    int fd = system_open(f->path, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0 && writable == 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // A file this user may only read (a page file installed read-only)
        // opens for reading when no writes were asked for.
        fd = system_open(f->path, O_RDONLY | O_CLOEXEC, 0);
        p->read_only_fd = fd >= 0;
    }
    if (fd < 0 || fd > INT16_MAX) {
        int err = errno;
        if (fd >= 0) system_close(fd);
        release_handle(slot);
        set_error(open_error_code(err));
        return 0;
    }
    f->dos_handle = static_cast<int16_t>(fd);

    auto fail = [&](int16_t code) -> int16_t {
        system_close(fd);
        release_handle(slot);
        set_error(code);
        return 0;
    };

    struct stat st;
    if (system_fstat(fd, &st) != 0) return fail(KF_E_CANT_OPEN);
    if (st.st_size == 0) return fail(KF_E_EMPTY_FILE);
    // Positions are 32-bit signed: no keyed file can be longer.
    if (st.st_size > max_file_length) return fail(KF_E_FILE_LIMIT);
    if (st.st_size < header_size) return fail(KF_E_NOT_KEYED_FILE);
    f->file_length = static_cast<int32_t>(st.st_size);

    uint8_t header[header_size];
    if (read_fully(fd, header, header_size, 0) != header_size) return fail(KF_E_NOT_KEYED_FILE);
    bool known_signature = (header[0] == signature_plain || header[0] == signature_prefixed) &&
                           (header[1] == signature_variant1 || header[1] == signature_variant2);
    if (!known_signature) return fail(KF_E_NOT_KEYED_FILE);
    f->prefix_length = (header[0] & 1) ? record_prefix_size : 0;
    f->key_count = get16(header + 2);
    int16_t table_size = get16(header + 4);
    if (f->key_count < 1 || f->key_count > max_keys) return fail(KF_E_NOT_KEYED_FILE);
    if (key_number >= f->key_count) return fail(KF_E_KEY_NUMBER);

    if (table_size < 2 * (words_per_key + words_per_part) * f->key_count || (table_size & 1) ||
        key_table_offset + table_size > f->file_length)
        return fail(KF_E_KEY_TABLE);
    uint8_t *raw = static_cast<uint8_t *>(engine_malloc(static_cast<size_t>(table_size)));
    f->key_table = static_cast<int16_t *>(engine_malloc(static_cast<size_t>(table_size)));
    if (!raw || !f->key_table) {
        free(raw);
        return fail(KF_E_NO_MEMORY);
    }
    int32_t got = read_fully(fd, raw, table_size, key_table_offset);
    for (int32_t i = 0; i < table_size / 2; i++) f->key_table[i] = get16(raw + 2 * i);
    free(raw);
    if (got != table_size) return fail(KF_E_KEY_TABLE);
    if (!check_key_table(f, table_size)) return fail(KF_E_KEY_TABLE);
    if (!allocate_work_buffers(*p, f->min_record_length)) return fail(KF_E_NO_MEMORY);

    // Other handles of the file, here or in other processes, are met through
    // its lock file (shared_file.h).
    bool share_read_only = false;
    int16_t share_error = KF_OK;
    if (!share_attach(p->share, fd, f->path, writable != 0, &share_read_only, &share_error)) return fail(share_error);
    if (share_read_only) p->read_only_fd = true;

    current_file = f;
    load_key_fields(key_number);
    f->writable = writable;
    install_view_guard_handler();
    map_file();
    // A handle that may write, alone with the file (no other handle can have
    // appended past what it sees), cuts what a crash inside an append left.
    const bool alone = p->share.alone || p->share.lifetime_lock;
    if (writable && !p->read_only_fd && alone && cut_torn_tail()) set_error(KF_E_TAIL_CUT);
    return static_cast<int16_t>(slot + 1);
}

}  // namespace

int16_t kf_open(const char *name, int16_t writable, int16_t key_number) {
    current_file = nullptr;  // until the new handle exists
    lock_handle_table();
    int16_t handle = open_in_slot(name, writable, key_number);
    unlock_handle_table();
    return handle;
}

int16_t kf_close(int16_t handle) {
    lock_handle_table();
    int16_t ok = validate_handle(handle);
    if (ok) {
        // A handle closed while it holds the file lets go of it here: what
        // it grew the file by goes first (zeros a refused cut leaves are
        // cut by the next open that has the file alone).
        if (priv().held) cut_grown_tail();
        system_close(current_file->dos_handle);
        release_handle(static_cast<int16_t>(handle - 1));
        current_file = nullptr;
    }
    unlock_handle_table();
    return ok;
}

int16_t kf_commit(int16_t handle) {
    if (!validate_handle(handle)) return 0;
    // A holder's room grown ahead is cut first, so that the length made
    // durable is the file's own.
    if (!cut_grown_tail()) {
        set_error(KF_E_SYNC);
        return 0;
    }
    return sync_file();
}

int16_t kf_select_key(int16_t handle, int16_t key_number) {
    if (!validate_handle(handle)) return 0;
    if (key_number < 0 || key_number >= current_file->key_count) {
        set_error(KF_E_KEY_NUMBER);
        return 0;
    }
    if (key_number != current_file->current_key) {
        current_file->last_direction = 0;
        load_key_fields(key_number);
        current_file->current_digit = 0;
        current_file->prefix_digit = 0;
        current_file->node_position = -current_root();
    }
    return 1;
}
