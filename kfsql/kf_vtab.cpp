// kf_vtab.cpp - the SQLite loadable extension kf_vtab: a keyed file seen
// as a read-only table, where it lies.
//
//   SELECT * FROM kf('ACCOUNTS.fil') WHERE key0 = 'SMITH';
//   CREATE VIRTUAL TABLE accounts USING kf('ACCOUNTS.fil');
//
// The rows are the file's live keyed records (unkeyed records and
// continuations are reached through no key, so they are no rows; a
// record's continuations are its chain column). Columns: position (the
// record block's place in the file), status, key0 ... (each key folded as
// folded_key.h says, so that BINARY order is the engine's order), data
// (the bytes as stored, a BLOB) and chain (its continuations' positions,
// separated by spaces, or NULL). A table made with CREATE VIRTUAL TABLE has
// the file's own key columns; the table-valued function kf(...) has key0 to
// key9, NULL beyond the file's keys, and the file as a hidden column.
//
// Constraints on one key column are answered through that key's trie: =
// with one kf_find, >, >=, <, <= and LIKE 'PRE%' as a walk from kf_find_ge
// that stops where the order passes the bound, and ORDER BY that key (ascending)
// by the walk itself. SQLite checks every constraint again, so a value
// that is no folded key (lower case under a key that folds case, say)
// finds nothing rather than the wrong rows. The file is opened read-only
// through the engine, shared as any other handle; a query's handle is kept
// by the table when the query ends and taken by the next query of the same
// file, so that a point query costs one find and no open.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "folded_key.h"
#include "kf.h"
#include "kfcopy/key_definitions.h"

namespace {

constexpr int most_keys = 10;
constexpr size_t record_buffer_size = 33000;  // the longest record the engine delivers, and more
constexpr size_t longest_engine_name = 59;

// Column numbers: position, status, the keys, record, chain, then (for the
// table-valued function) the hidden file.
constexpr int column_position = 0;
constexpr int column_status = 1;
constexpr int column_first_key = 2;

// The plan xBestIndex hands xFilter in idxNum: the key walked, and which
// values come in argv (in this order: file, =, lower bound, upper bound,
// LIKE pattern).
constexpr int plan_key_mask = 0xF;
constexpr int plan_file = 1 << 4;
constexpr int plan_equal = 1 << 5;
constexpr int plan_lower = 1 << 6;
constexpr int plan_lower_strict = 1 << 7;
constexpr int plan_upper = 1 << 8;
constexpr int plan_upper_strict = 1 << 9;
constexpr int plan_like = 1 << 10;

struct KfTable {
    sqlite3_vtab base{};
    std::string file;  // empty for the table-valued function
    int key_count = most_keys;
    bool function_form = false;
    std::string idle_file;  // a handle no query uses, and the name it was opened by
    int16_t idle_handle = 0;
    ~KfTable() {
        if (idle_handle != 0) kf_close(idle_handle);
    }
    int column_record() const { return column_first_key + key_count; }
    int column_chain() const { return column_record() + 1; }
    int column_file() const { return column_chain() + 1; }
};

struct KfCursor {
    sqlite3_vtab_cursor base{};
    int16_t handle = 0;
    std::string file;  // the name the handle was opened by
    std::vector<kfcopy::KeyDefinition> keys;
    int key = 0;
    // Not cleared: the engine writes what is read, and clearing 33,000
    // bytes would cost a point query more than its find.
    std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(record_buffer_size);
    int length = 0;  // the current row's data length; 0 at the end
    int32_t position = 0;
    uint8_t status = 0;
    bool has_chain = false;
    std::optional<std::string> upper;  // the walk stops past this folded key
    bool upper_strict = false;
    std::optional<std::string> prefix;  // ... or where the key stops beginning with this
    bool single = false;                // an = plan: one row at most

    // Hands the handle back to the table, or closes it when the table
    // keeps one already.
    void release(KfTable& table) {
        if (handle == 0) return;
        if (table.idle_handle == 0) {
            table.idle_handle = handle;
            table.idle_file = file;
        } else {
            kf_close(handle);
        }
        handle = 0;
    }
    std::string_view data() const { return {reinterpret_cast<const char*>(buffer.get()), static_cast<size_t>(length)}; }
    std::string folded(int k) const { return kfsql::folded_key(data(), keys[static_cast<size_t>(k)]); }
};

void set_error(sqlite3_vtab* vtab, const std::string& text) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", text.c_str());
}

std::string engine_error(const std::string& file, const char* what) {
    return file + ": " + what + ": " + kf_strerror(kf_error);
}

// Opens a keyed file read-only. The engine keeps names of at most 59
// characters: a longer one is opened through this process's descriptor
// of it, which names the same file.
int16_t open_keyed_file(const std::string& name) {
    if (name.size() <= longest_engine_name) return kf_open(name.c_str(), 0, 0);
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        kf_error = KF_E_NOT_FOUND;
        return 0;
    }
    const std::string alias = "/proc/self/fd/" + std::to_string(fd);
    const int16_t handle = kf_open(alias.c_str(), 0, 0);
    close(fd);
    return handle;
}

std::string unquoted(const char* argument) {
    std::string text = argument;
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) {
        const char quote = text.front();
        std::string inner;
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            inner += text[i];
            if (text[i] == quote && text[i + 1] == quote) ++i;
        }
        return inner;
    }
    return text;
}

std::string schema(int key_count, bool function_form) {
    std::string columns = "CREATE TABLE x(position INTEGER, status TEXT";
    for (int k = 0; k < key_count; ++k) columns += ", key" + std::to_string(k) + " TEXT";
    columns += ", data BLOB, chain TEXT";
    if (function_form) columns += ", file HIDDEN";
    return columns + ")";
}

int kf_connect(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
    auto table = std::make_unique<KfTable>();
    if (argc > 4) {
        *error = sqlite3_mprintf("kf: give one keyed file: USING kf('NAME.fil')");
        return SQLITE_ERROR;
    }
    if (argc == 4) {
        table->file = unquoted(argv[3]);
        const int16_t handle = open_keyed_file(table->file);
        if (handle == 0) {
            *error = sqlite3_mprintf("%s", engine_error(table->file, "cannot open").c_str());
            return SQLITE_ERROR;
        }
        table->key_count = handle_table[handle - 1]->key_count;
        kf_close(handle);
    } else {
        table->function_form = true;
    }
    const int declared = sqlite3_declare_vtab(db, schema(table->key_count, table->function_form).c_str());
    if (declared != SQLITE_OK) return declared;
    sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
    *out = &table.release()->base;
    return SQLITE_OK;
}

int kf_disconnect(sqlite3_vtab* vtab) {
    delete reinterpret_cast<KfTable*>(vtab);
    return SQLITE_OK;
}

// Chooses the key to walk: one with = first, then one with a range or a
// LIKE, then the one the rows are ordered by, else key 0.
int kf_best_index(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    const KfTable& table = *reinterpret_cast<KfTable*>(vtab);
    int file_constraint = -1;
    struct KeyUse {
        int equal = -1, lower = -1, upper = -1, like = -1;
        bool lower_strict = false, upper_strict = false;
    };
    std::vector<KeyUse> uses(static_cast<size_t>(table.key_count));
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (table.function_form && c.iColumn == table.column_file()) {
            if (!c.usable) return SQLITE_CONSTRAINT;
            if (c.op == SQLITE_INDEX_CONSTRAINT_EQ) file_constraint = i;
            continue;
        }
        if (!c.usable || c.iColumn < column_first_key || c.iColumn >= column_first_key + table.key_count) continue;
        KeyUse& use = uses[static_cast<size_t>(c.iColumn - column_first_key)];
        switch (c.op) {
        case SQLITE_INDEX_CONSTRAINT_EQ: use.equal = i; break;
        case SQLITE_INDEX_CONSTRAINT_GT: use.lower = i; use.lower_strict = true; break;
        case SQLITE_INDEX_CONSTRAINT_GE: use.lower = i; use.lower_strict = false; break;
        case SQLITE_INDEX_CONSTRAINT_LT: use.upper = i; use.upper_strict = true; break;
        case SQLITE_INDEX_CONSTRAINT_LE: use.upper = i; use.upper_strict = false; break;
        case SQLITE_INDEX_CONSTRAINT_LIKE: use.like = i; break;
        default: break;
        }
    }
    if (table.function_form && file_constraint < 0) {
        set_error(vtab, "kf: name the keyed file: SELECT ... FROM kf('NAME.fil')");
        return SQLITE_CONSTRAINT;
    }
    int ordered_key = -1;
    if (info->nOrderBy == 1 && !info->aOrderBy[0].desc) {
        const int column = info->aOrderBy[0].iColumn;
        if (column >= column_first_key && column < column_first_key + table.key_count) ordered_key = column - column_first_key;
    }
    int key = -1;
    for (int k = 0; k < table.key_count && key < 0; ++k) {
        if (uses[static_cast<size_t>(k)].equal >= 0) key = k;
    }
    for (int k = 0; k < table.key_count && key < 0; ++k) {
        const KeyUse& use = uses[static_cast<size_t>(k)];
        if (use.lower >= 0 || use.upper >= 0 || use.like >= 0) key = k;
    }
    if (key < 0) key = ordered_key >= 0 ? ordered_key : 0;

    int plan = key;
    int argument = 1;
    auto take = [&](int constraint, int flag) {
        if (constraint < 0) return;
        plan |= flag;
        info->aConstraintUsage[constraint].argvIndex = argument++;
        info->aConstraintUsage[constraint].omit = 0;  // SQLite checks it again
    };
    if (table.function_form) {
        take(file_constraint, plan_file);
        info->aConstraintUsage[file_constraint].omit = 1;
    }
    const KeyUse& use = uses[static_cast<size_t>(key)];
    double rows = 100000;
    if (use.equal >= 0) {
        take(use.equal, plan_equal);
        rows = 1;
        info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    } else {
        take(use.lower, plan_lower | (use.lower_strict ? plan_lower_strict : 0));
        take(use.upper, plan_upper | (use.upper_strict ? plan_upper_strict : 0));
        take(use.like, plan_like);
        if (use.lower >= 0 || use.upper >= 0 || use.like >= 0) rows = 1000;
    }
    info->idxNum = plan;
    info->estimatedRows = static_cast<sqlite3_int64>(rows);
    info->estimatedCost = rows <= 1 ? 1.0 : rows * 2;
    // One row, or rows in the walked key's order, need no sorting.
    info->orderByConsumed = ordered_key >= 0 && (ordered_key == key || use.equal >= 0);
    return SQLITE_OK;
}

int kf_open_cursor(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    *out = &(new KfCursor)->base;
    return SQLITE_OK;
}

int kf_close_cursor(sqlite3_vtab_cursor* cursor) {
    auto* c = reinterpret_cast<KfCursor*>(cursor);
    c->release(*reinterpret_cast<KfTable*>(cursor->pVtab));
    delete c;
    return SQLITE_OK;
}

// Takes the record the handle just read as the current row, or ends the
// walk when it is past the bounds.
void take_row(KfCursor& c, int length) {
    c.length = length > 0 ? length : 0;
    if (c.length == 0) return;
    const kf_handle_record& file = *handle_table[c.handle - 1];
    c.position = file.record_position;
    c.status = file.status;
    c.has_chain = file.next_link != 0;
    if (!c.upper && !c.prefix) return;
    const std::string key = c.folded(c.key);
    if (c.prefix && key.compare(0, c.prefix->size(), *c.prefix) != 0) c.length = 0;
    if (c.upper) {
        const int order = key.compare(*c.upper);
        if (order > 0 || (order == 0 && c.upper_strict)) c.length = 0;
    }
}

// kf_find, kf_find_ge with a key's parts as a list of texts; a key has at
// most as many parts as fit in a record, but a list of this length covers
// every key a file is made with in practice, and a longer one is walked from
// the start.
constexpr size_t most_parts_given = 16;

int16_t find_with_parts(int16_t handle, uint8_t* buffer, const std::vector<std::string>& parts, bool at_or_after) {
    const char* p[most_parts_given + 1] = {};
    for (size_t i = 0; i < most_parts_given; ++i) p[i] = i < parts.size() ? parts[i].c_str() : "";
    p[most_parts_given] = nullptr;
    if (at_or_after) {
        return kf_find_ge(handle, buffer, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11],
                          p[12], p[13], p[14], p[15], p[16]);
    }
    return kf_find(handle, buffer, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12],
                   p[13], p[14], p[15], p[16]);
}

// A value's bytes as text. Text is read as it stands (as a blob: asking
// for text would make SQLite copy a value bound without its zero byte);
// numbers in their text form.
std::string text_of(sqlite3_value* value) {
    const int type = sqlite3_value_type(value);
    const void* bytes = type == SQLITE_TEXT || type == SQLITE_BLOB ? sqlite3_value_blob(value) : sqlite3_value_text(value);
    if (bytes == nullptr) return {};
    return {static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_value_bytes(value))};
}

// The literal beginning of a LIKE pattern, before its first wildcard.
std::string like_prefix(const std::string& pattern) {
    return pattern.substr(0, pattern.find_first_of("%_"));
}

bool has_letter(const std::string& text) {
    for (const char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    }
    return false;
}

int kf_filter(sqlite3_vtab_cursor* cursor, int plan, const char*, int argc, sqlite3_value** argv) {
    KfCursor& c = *reinterpret_cast<KfCursor*>(cursor);
    KfTable& table = *reinterpret_cast<KfTable*>(cursor->pVtab);
    int argument = 0;
    auto next_argument = [&]() { return argument < argc ? argv[argument++] : nullptr; };
    std::string file = table.file;
    if (plan & plan_file) file = text_of(next_argument());
    if (c.handle != 0 && c.file != file) c.release(table);
    if (c.handle == 0 && table.idle_handle != 0 && table.idle_file == file) {
        c.handle = table.idle_handle;
        table.idle_handle = 0;
    }
    if (c.handle == 0) c.handle = open_keyed_file(file);
    c.file = file;
    c.length = 0;
    if (c.handle == 0) {
        set_error(cursor->pVtab, engine_error(file, "cannot open"));
        return SQLITE_ERROR;
    }
    kf_handle_record& opened = *handle_table[c.handle - 1];
    c.keys = kfcopy::key_definitions(opened);
    c.key = plan & plan_key_mask;
    if (c.key >= static_cast<int>(c.keys.size())) return SQLITE_OK;  // a key column beyond the file's keys: no rows
    kf_select_key(c.handle, static_cast<int16_t>(c.key));
    const kfcopy::KeyDefinition& key = c.keys[static_cast<size_t>(c.key)];
    c.upper.reset();
    c.prefix.reset();
    c.single = false;

    std::optional<std::string> start;  // the walk begins at or after this folded key
    bool start_strict = false;
    if (plan & plan_equal) {
        const std::string value = text_of(next_argument());
        const auto parts = kfsql::parts_of_folded(value, key);
        c.single = true;
        if (value != kfsql::folded_text(value, key.type) || !parts) return SQLITE_OK;  // no folded key equals it
        const int16_t found = find_with_parts(c.handle, c.buffer.get(), *parts, false);
        take_row(c, found);
        if (c.length > 0 && c.folded(c.key) != value) c.length = 0;
        return SQLITE_OK;
    }
    if (plan & plan_lower) {
        start = text_of(next_argument());
        start_strict = (plan & plan_lower_strict) != 0;
    }
    if (plan & plan_upper) {
        c.upper = text_of(next_argument());
        c.upper_strict = (plan & plan_upper_strict) != 0;
    }
    if (plan & plan_like) {
        const std::string prefix = like_prefix(text_of(next_argument()));
        // LIKE ignores case in ASCII letters: under a key that keeps case,
        // the walk cannot narrow a prefix with letters in it.
        const bool folds_case = key.type == KF_ALPHABETIC || key.type == KF_ALPHANUMERIC;
        if (folds_case || !has_letter(prefix)) {
            const std::string folded = kfsql::folded_text(prefix, key.type);
            c.prefix = folded;
            if (!start || *start < folded) {
                start = folded;
                start_strict = false;
            }
        }
    }
    // A bound that is no folded key is replaced by the folded key at or
    // before it, so that the walk starts no later than the first row in range.
    int16_t length;
    std::optional<std::vector<std::string>> parts;
    if (start) {
        std::string from = kfsql::folded_text(*start, key.type);
        if (from > *start) from.clear();
        parts = kfsql::parts_of_folded(from, key);
    }
    if (parts) length = find_with_parts(c.handle, c.buffer.get(), *parts, true);
    else length = kf_first(c.handle, c.buffer.get());
    take_row(c, length);
    while (c.length > 0 && start) {
        const int order = c.folded(c.key).compare(*start);
        if (order > 0 || (order == 0 && !start_strict)) break;
        take_row(c, kf_next(c.handle, c.buffer.get()));
    }
    return SQLITE_OK;
}

int kf_next_row(sqlite3_vtab_cursor* cursor) {
    KfCursor& c = *reinterpret_cast<KfCursor*>(cursor);
    if (c.single) {
        c.length = 0;
        return SQLITE_OK;
    }
    take_row(c, kf_next(c.handle, c.buffer.get()));
    if (c.length == 0 && kf_error != KF_E_END_OF_KEYS && kf_error != KF_OK) {
        set_error(cursor->pVtab, engine_error("kf", "cannot read the next record"));
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int kf_eof(sqlite3_vtab_cursor* cursor) { return reinterpret_cast<KfCursor*>(cursor)->length == 0; }

// The positions of the current row's continuations. Reading them moves the
// handle, so the row is found again by its key afterwards.
std::string chain_of(KfCursor& c) {
    std::string positions;
    const auto member = std::make_unique_for_overwrite<uint8_t[]>(record_buffer_size);
    kf_handle_record& file = *handle_table[c.handle - 1];
    while (kf_next_continuation(c.handle, member.get()) > 0) {
        if (!positions.empty()) positions += ' ';
        positions += std::to_string(file.record_position);
    }
    const auto parts = kfsql::parts_of_folded(c.folded(c.key), c.keys[static_cast<size_t>(c.key)]);
    if (parts) find_with_parts(c.handle, member.get(), *parts, false);
    return positions;
}

int kf_column(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
    KfCursor& c = *reinterpret_cast<KfCursor*>(cursor);
    const KfTable& table = *reinterpret_cast<KfTable*>(cursor->pVtab);
    if (column == column_position) {
        sqlite3_result_int64(context, c.position);
    } else if (column == column_status) {
        sqlite3_result_text(context, (c.status & KF_STATUS_LOCKED) ? "locked" : "", -1, SQLITE_STATIC);
    } else if (column >= column_first_key && column < table.column_record()) {
        const int k = column - column_first_key;
        if (k >= static_cast<int>(c.keys.size())) {
            sqlite3_result_null(context);
        } else {
            const std::string key = c.folded(k);
            sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        }
    } else if (column == table.column_record()) {
        sqlite3_result_blob(context, c.buffer.get(), c.length, SQLITE_TRANSIENT);
    } else if (column == table.column_chain()) {
        if (!c.has_chain) {
            sqlite3_result_null(context);
        } else {
            const std::string chain = chain_of(c);
            sqlite3_result_text(context, chain.data(), static_cast<int>(chain.size()), SQLITE_TRANSIENT);
        }
    } else {
        sqlite3_result_null(context);
    }
    return SQLITE_OK;
}

int kf_rowid(sqlite3_vtab_cursor* cursor, sqlite_int64* rowid) {
    *rowid = reinterpret_cast<KfCursor*>(cursor)->position;
    return SQLITE_OK;
}

sqlite3_module kf_module = {
    /* iVersion */ 0,
    /* xCreate */ kf_connect,
    /* xConnect */ kf_connect,
    /* xBestIndex */ kf_best_index,
    /* xDisconnect */ kf_disconnect,
    /* xDestroy */ kf_disconnect,
    /* xOpen */ kf_open_cursor,
    /* xClose */ kf_close_cursor,
    /* xFilter */ kf_filter,
    /* xNext */ kf_next_row,
    /* xEof */ kf_eof,
    /* xColumn */ kf_column,
    /* xRowid */ kf_rowid,
    /* xUpdate */ nullptr,
    /* xBegin */ nullptr,
    /* xSync */ nullptr,
    /* xCommit */ nullptr,
    /* xRollback */ nullptr,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

}  // namespace

// SQLite looks for sqlite3_<file name>_init when the extension is loaded
// by its file name (kf_vtab.so).
extern "C" __attribute__((visibility("default"))) int sqlite3_kfvtab_init(sqlite3* db, char**,
                                                                          const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_module(db, "kf", &kf_module, nullptr);
}
