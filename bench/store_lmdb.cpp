// store_lmdb.cpp - the workload on LMDB. LMDB has no secondary indexes, so,
// as its users do, the number is kept in a second named database (number ->
// name) updated in the same transaction as the main one (name -> record).
// Both refuse an existing key (MDB_NOOVERWRITE), as our engine refuses a
// duplicate. Commits are synced (the environment's default: fdatasync plus a
// synced meta-page write): every write row of the benchmark promises
// durability at its end, so MDB_NOSYNC/MDB_NOMETASYNC would change the class,
// and a batch is one transaction, so they would save one sync per row only.
// Two configurations: default flags, and MDB_WRITEMAP, with which a write
// transaction changes the pages in a writable shared map of the file instead
// of in copies it writes out at commit (faster writes; a stray write through
// a pointer into the map can reach the file, as with our engine's writable
// view). Both sync each commit. A third gives the guarantee our engine
// gives, no more: MDB_WRITEMAP|MDB_NOSYNC, with mdb_env_sync(env, 1) after
// each write transaction's commit, one flush per unit of work (the default
// makes two: the data, then the meta page).
#include <lmdb.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "store.h"

namespace bench {

namespace {

constexpr size_t map_size = size_t{16} << 30;  // address space only; the file grows as needed

MDB_val value_of(std::string_view s) { return {s.size(), const_cast<char*>(s.data())}; }
std::string_view view_of(const MDB_val& v) { return {static_cast<const char*>(v.mv_data), v.mv_size}; }

class LmdbStore final : public Store {
public:
    explicit LmdbStore(LmdbMode mode) : writemap_(mode != LmdbMode::plain), sync_after_(mode == LmdbMode::writemap_sync_after) {}
    ~LmdbStore() override { close(); }

    const char* name() const override { return sync_after_ ? "LMDB-nosync+sync" : writemap_ ? "LMDB-writemap" : "LMDB"; }
    const char* classes() const override {
        if (sync_after_)
            return "MDB_WRITEMAP|MDB_NOSYNC, mdb_env_sync(1) after each write commit: one flush per unit; "
                   "each transaction atomic in memory, not across a crash";
        return writemap_ ? "MDB_WRITEMAP: pages changed in a writable map of the file; each commit synced "
                           "(msync of the map + synced meta page); each transaction atomic"
                         : "default flags: each commit synced (fdatasync + synced meta page); each transaction atomic";
    }
    std::vector<std::string> files() const override { return {directory_ + "/data.mdb", directory_ + "/lock.mdb"}; }

    void create(const std::string& directory) override {
        directory_ = directory + (sync_after_ ? "/lmdb-nosync" : writemap_ ? "/lmdb-writemap" : "/lmdb");
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        open();
    }

    // The databases exist: they are opened in a read transaction, which
    // waits for no writer.
    bool attach(const std::string& directory) override {
        directory_ = directory + (sync_after_ ? "/lmdb-nosync" : writemap_ ? "/lmdb-writemap" : "/lmdb");
        open(false);
        return true;
    }

    void reopen() override {
        close();
        open(false);
    }

    void close() override {
        if (txn_ != nullptr) mdb_txn_abort(txn_);
        txn_ = nullptr;
        if (env_ != nullptr) mdb_env_close(env_);
        env_ = nullptr;
    }

    // With MDB_WRITEMAP the file is made as long as the whole map (16 GiB,
    // sparse): what it holds is what the disk gave it.
    int64_t file_size() const override {
        struct stat st;
        if (stat((directory_ + "/data.mdb").c_str(), &st) != 0) return -1;
        return writemap_ ? int64_t{st.st_blocks} * 512 : int64_t{st.st_size};
    }

    void begin(bool write) override {
        writing_ = write;
        check(mdb_txn_begin(env_, nullptr, write ? 0 : MDB_RDONLY, &txn_), "txn_begin");
    }

    void commit() override {
        check(mdb_txn_commit(txn_), "txn_commit");
        txn_ = nullptr;
        if (sync_after_ && writing_) check(mdb_env_sync(env_, 1), "env_sync");
        writing_ = false;
    }

    bool add(const Record& r) override {
        MDB_val name = value_of(r.name());
        MDB_val record = value_of({r.bytes.data(), record_size});
        if (mdb_put(txn_, by_name_, &name, &record, MDB_NOOVERWRITE) != 0) return false;
        MDB_val number = value_of(r.number());
        if (mdb_put(txn_, by_number_, &number, &name, MDB_NOOVERWRITE) != 0) {
            mdb_del(txn_, by_name_, &name, nullptr);
            return false;
        }
        return true;
    }

    bool find_by_name(const Record& expected) override {
        MDB_val name = value_of(expected.name());
        MDB_val record;
        return mdb_get(txn_, by_name_, &name, &record) == 0 && same(record, expected);
    }

    bool find_by_number(const Record& expected) override {
        MDB_val number = value_of(expected.number());
        MDB_val name, record;
        return mdb_get(txn_, by_number_, &number, &name) == 0 && mdb_get(txn_, by_name_, &name, &record) == 0 &&
               same(record, expected);
    }

    std::string find_at_or_after(std::string_view probe) override {
        Cursor c(txn_, by_name_);
        MDB_val key = value_of(probe), data;
        return mdb_cursor_get(c.cursor, &key, &data, MDB_SET_RANGE) == 0 ? std::string(view_of(key)) : "";
    }

    void scan_by_name(bool forward, Sequence& expected) override {
        Cursor c(txn_, by_name_);
        MDB_val key, data;
        for (int rc = mdb_cursor_get(c.cursor, &key, &data, forward ? MDB_FIRST : MDB_LAST); rc == 0;
             rc = mdb_cursor_get(c.cursor, &key, &data, forward ? MDB_NEXT : MDB_PREV)) {
            expected.meet(static_cast<const char*>(data.mv_data), data.mv_size);
        }
    }

    // LMDB keeps records in key order only: its storage order is the scan.
    void scan_storage_order(Tally& tally) override {
        Cursor c(txn_, by_name_);
        MDB_val key, data;
        for (int rc = mdb_cursor_get(c.cursor, &key, &data, MDB_FIRST); rc == 0;
             rc = mdb_cursor_get(c.cursor, &key, &data, MDB_NEXT)) {
            tally.meet(static_cast<const char*>(data.mv_data), data.mv_size);
        }
    }

    void scan_prefix(std::string_view prefix, Sequence& expected) override {
        Cursor c(txn_, by_name_);
        MDB_val key = value_of(prefix), data;
        for (int rc = mdb_cursor_get(c.cursor, &key, &data, MDB_SET_RANGE);
             rc == 0 && view_of(key).substr(0, prefix.size()) == prefix;
             rc = mdb_cursor_get(c.cursor, &key, &data, MDB_NEXT)) {
            expected.meet(static_cast<const char*>(data.mv_data), data.mv_size);
        }
    }

    bool rewrite(const Record& r) override {
        MDB_val name = value_of(r.name());
        MDB_val record = value_of({r.bytes.data(), record_size});
        return mdb_put(txn_, by_name_, &name, &record, 0) == 0;
    }

    bool erase(const Record& r) override {
        MDB_val name = value_of(r.name());
        MDB_val record;
        if (mdb_get(txn_, by_name_, &name, &record) != 0) return false;
        // Copied out: the record's page may change once it is deleted.
        const std::string number_text(static_cast<const char*>(record.mv_data) + number_offset, number_size);
        MDB_val number = value_of(number_text);
        return mdb_del(txn_, by_name_, &name, nullptr) == 0 && mdb_del(txn_, by_number_, &number, nullptr) == 0;
    }

private:
    struct Cursor {
        MDB_cursor* cursor = nullptr;
        Cursor(MDB_txn* txn, MDB_dbi dbi) { mdb_cursor_open(txn, dbi, &cursor); }
        ~Cursor() { mdb_cursor_close(cursor); }
    };

    static void check(int rc, const char* what) {
        if (rc != 0) throw std::runtime_error(std::string("LMDB: ") + what + ": " + mdb_strerror(rc));
    }

    static bool same(const MDB_val& record, const Record& expected) {
        return record.mv_size == record_size && std::memcmp(record.mv_data, expected.bytes.data(), record_size) == 0;
    }

    void open(bool create_databases = true) {
        check(mdb_env_create(&env_), "env_create");
        check(mdb_env_set_maxdbs(env_, 2), "set_maxdbs");
        check(mdb_env_set_mapsize(env_, map_size), "set_mapsize");
        const unsigned flags = (writemap_ ? MDB_WRITEMAP : 0) | (sync_after_ ? MDB_NOSYNC : 0);
        check(mdb_env_open(env_, directory_.c_str(), flags, 0644), "env_open");
        MDB_txn* txn;
        check(mdb_txn_begin(env_, nullptr, create_databases ? 0 : MDB_RDONLY, &txn), "txn_begin");
        const unsigned create = create_databases ? MDB_CREATE : 0;
        check(mdb_dbi_open(txn, "by_name", create, &by_name_), "dbi_open");
        check(mdb_dbi_open(txn, "by_number", create, &by_number_), "dbi_open");
        check(mdb_txn_commit(txn), "txn_commit");
    }

    bool writemap_;
    bool sync_after_;
    bool writing_ = false;
    std::string directory_;
    MDB_env* env_ = nullptr;
    MDB_txn* txn_ = nullptr;
    MDB_dbi by_name_ = 0;
    MDB_dbi by_number_ = 0;
};

}  // namespace

std::unique_ptr<Store> make_lmdb_store(LmdbMode mode) { return std::make_unique<LmdbStore>(mode); }

}  // namespace bench
