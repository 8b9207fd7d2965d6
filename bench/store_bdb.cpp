// store_bdb.cpp - the workload on Berkeley DB, as its users keep a record
// with two keys: a btree of name -> record, and a btree of number -> name
// joined to it by DB->associate, so that every put and delete on the
// primary keeps the secondary in step. Both live in one file (two databases
// of it), in an environment of the process's own (DB_PRIVATE) with a cache
// of the same budget as SQLite's, and no transactions: a commit writes the
// cache's dirty pages back and syncs them (memp_sync), the one flush of a
// durable add, as ours makes one fdatasync. A crash between commits can
// leave the file with some pages written and others not: neither atomic nor
// recoverable, like our engine's file with no unit of its own.
#include <db.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "store.h"

namespace bench {

namespace {

DBT entry_of(std::string_view s) {
    DBT d;
    std::memset(&d, 0, sizeof d);
    d.data = const_cast<char*>(s.data());
    d.size = static_cast<u_int32_t>(s.size());
    return d;
}

DBT empty_entry() {
    DBT d;
    std::memset(&d, 0, sizeof d);
    return d;
}

std::string_view view_of(const DBT& d) { return {static_cast<const char*>(d.data), d.size}; }

// The secondary's key of a record: its number, where the record holds it.
int number_of(DB*, const DBT*, const DBT* record, DBT* number) {
    std::memset(number, 0, sizeof *number);
    number->data = static_cast<char*>(record->data) + number_offset;
    number->size = number_size;
    return 0;
}

class BdbStore final : public Store {
public:
    explicit BdbStore(int64_t cache_bytes) : cache_bytes_(cache_bytes) {}
    ~BdbStore() override { close(); }

    const char* name() const override { return "BDB"; }
    const char* classes() const override {
        return "btree + associated secondary in one file, private cache, no transactions: each commit "
               "writes the dirty pages back and syncs them (memp_sync); not atomic";
    }
    std::vector<std::string> files() const override { return {directory_ + "/data.db"}; }

    void create(const std::string& directory) override {
        directory_ = directory + "/bdb";
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        open();
    }

    void reopen() override {
        close();
        open();
    }

    void close() override {
        if (by_number_ != nullptr) by_number_->close(by_number_, 0);
        by_number_ = nullptr;
        if (by_name_ != nullptr) by_name_->close(by_name_, 0);
        by_name_ = nullptr;
        if (env_ != nullptr) env_->close(env_, 0);
        env_ = nullptr;
    }

    int64_t file_size() const override {
        struct stat st;
        return stat((directory_ + "/data.db").c_str(), &st) == 0 ? int64_t{st.st_size} : -1;
    }

    void begin(bool write) override { writing_ = write; }
    void commit() override {
        if (writing_) check(env_->memp_sync(env_, nullptr), "memp_sync");
        writing_ = false;
    }

    bool add(const Record& r) override {
        DBT name = entry_of(r.name());
        DBT record = entry_of({r.bytes.data(), record_size});
        // A number already present makes the secondary refuse, and with it the put.
        return by_name_->put(by_name_, nullptr, &name, &record, DB_NOOVERWRITE) == 0;
    }

    bool find_by_name(const Record& expected) override {
        DBT name = entry_of(expected.name());
        DBT record = empty_entry();
        return by_name_->get(by_name_, nullptr, &name, &record, 0) == 0 && same(record, expected);
    }

    // A get on the secondary gives the primary's record itself.
    bool find_by_number(const Record& expected) override {
        DBT number = entry_of(expected.number());
        DBT record = empty_entry();
        return by_number_->get(by_number_, nullptr, &number, &record, 0) == 0 && same(record, expected);
    }

    std::string find_at_or_after(std::string_view probe) override {
        Cursor c(by_name_);
        const std::string wanted(probe);
        DBT key = entry_of(wanted);
        DBT data = empty_entry();
        return c.cursor->get(c.cursor, &key, &data, DB_SET_RANGE) == 0 ? std::string(view_of(key)) : "";
    }

    void scan_by_name(bool forward, Sequence& expected) override {
        Cursor c(by_name_);
        DBT key = empty_entry(), data = empty_entry();
        for (int rc = c.cursor->get(c.cursor, &key, &data, forward ? DB_FIRST : DB_LAST); rc == 0;
             rc = c.cursor->get(c.cursor, &key, &data, forward ? DB_NEXT : DB_PREV)) {
            expected.meet(static_cast<const char*>(data.data), data.size);
        }
    }

    // A btree keeps its records in key order only: its storage order is the scan.
    void scan_storage_order(Tally& tally) override {
        Cursor c(by_name_);
        DBT key = empty_entry(), data = empty_entry();
        for (int rc = c.cursor->get(c.cursor, &key, &data, DB_FIRST); rc == 0;
             rc = c.cursor->get(c.cursor, &key, &data, DB_NEXT)) {
            tally.meet(static_cast<const char*>(data.data), data.size);
        }
    }

    void scan_prefix(std::string_view prefix, Sequence& expected) override {
        Cursor c(by_name_);
        const std::string from(prefix);
        DBT key = entry_of(from);
        DBT data = empty_entry();
        for (int rc = c.cursor->get(c.cursor, &key, &data, DB_SET_RANGE);
             rc == 0 && view_of(key).substr(0, prefix.size()) == prefix;
             rc = c.cursor->get(c.cursor, &key, &data, DB_NEXT)) {
            expected.meet(static_cast<const char*>(data.data), data.size);
        }
    }

    bool rewrite(const Record& r) override {
        DBT name = entry_of(r.name());
        DBT record = entry_of({r.bytes.data(), record_size});
        return by_name_->put(by_name_, nullptr, &name, &record, 0) == 0;
    }

    // The secondary's entry goes with the primary's.
    bool erase(const Record& r) override {
        DBT name = entry_of(r.name());
        return by_name_->del(by_name_, nullptr, &name, 0) == 0;
    }

private:
    struct Cursor {
        DBC* cursor = nullptr;
        explicit Cursor(DB* db) {
            if (db->cursor(db, nullptr, &cursor, 0) != 0) throw std::runtime_error("BDB: cursor");
        }
        ~Cursor() { cursor->close(cursor); }
    };

    static void check(int rc, const char* what) {
        if (rc != 0) throw std::runtime_error(std::string("BDB: ") + what + ": " + db_strerror(rc));
    }

    static bool same(const DBT& record, const Record& expected) {
        return record.size == record_size && std::memcmp(record.data, expected.bytes.data(), record_size) == 0;
    }

    void open() {
        check(db_env_create(&env_, 0), "env_create");
        const auto gib = static_cast<u_int32_t>(cache_bytes_ >> 30);
        const auto rest = static_cast<u_int32_t>(cache_bytes_ & ((int64_t{1} << 30) - 1));
        check(env_->set_cachesize(env_, gib, rest, 1), "set_cachesize");
        check(env_->open(env_, directory_.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0), "env_open");
        check(db_create(&by_name_, env_, 0), "db_create");
        check(by_name_->open(by_name_, nullptr, "data.db", "by_name", DB_BTREE, DB_CREATE, 0644), "open by_name");
        check(db_create(&by_number_, env_, 0), "db_create");
        check(by_number_->open(by_number_, nullptr, "data.db", "by_number", DB_BTREE, DB_CREATE, 0644),
              "open by_number");
        check(by_name_->associate(by_name_, nullptr, by_number_, number_of, 0), "associate");
    }

    int64_t cache_bytes_;
    std::string directory_;
    DB_ENV* env_ = nullptr;
    DB* by_name_ = nullptr;
    DB* by_number_ = nullptr;
    bool writing_ = false;
};

}  // namespace

std::unique_ptr<Store> make_bdb_store(int64_t cache_bytes) { return std::make_unique<BdbStore>(cache_bytes); }

}  // namespace bench
