// store.h - what the benchmark asks of each engine, in the words of the
// workload: add, find by either key, ordered and prefix scans, rewrite,
// delete. Each engine does each thing the way its own users would.
//
// Durability: writes between begin(true) and commit() are made durable once,
// at commit (one sync at the end); add_durable makes each record durable on
// its own. Reads run between begin(false) and commit() too, so that an engine
// with read transactions opens one per row, not one per find.
#ifndef ORVANEL_BENCH_STORE_H
#define ORVANEL_BENCH_STORE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "workload.h"

namespace bench {

// The records a scan must meet, one after the other.
class Sequence {
public:
    Sequence(const Record* first, size_t count, bool backward) : first_(first), count_(count), backward_(backward) {}
    void meet(const char* bytes, size_t length) {
        if (met_ >= count_ || length != record_size ||
            std::memcmp(bytes, first_[backward_ ? count_ - 1 - met_ : met_].bytes.data(), record_size) != 0) {
            ++wrong_;
        }
        ++met_;
    }
    void fail() { ++wrong_; }
    // Records wrong or out of place, plus one when the scan stopped early.
    int64_t wrong() const { return wrong_ + (met_ < count_ ? 1 : 0); }

private:
    const Record* first_;
    size_t count_;
    bool backward_;
    size_t met_ = 0;
    int64_t wrong_ = 0;
};

// The records of a scan in an engine's own order: their number and digests.
struct Tally {
    int64_t count = 0;
    uint64_t sum = 0;
    bool failed = false;
    void meet(const char* bytes, size_t length) {
        ++count;
        sum += length == record_size ? digest(bytes) : 1;
    }
};

class Store {
public:
    virtual ~Store() = default;
    virtual const char* name() const = 0;
    // The durability and atomicity of its writes, in a line.
    virtual const char* classes() const = 0;
    // Every file of the store, for evicting it from the page cache.
    virtual std::vector<std::string> files() const = 0;

    // Creates an empty store under directory (which exists), open.
    virtual void create(const std::string& directory) = 0;
    // Opens the store that create(directory) made, from another store object
    // (another process) while the first may still use it; false when the
    // engine keeps a store to one process.
    virtual bool attach(const std::string& /*directory*/) { return false; }
    virtual void reopen() = 0;
    virtual void close() = 0;
    virtual int64_t file_size() const = 0;  // bytes on disk, taken after close

    virtual void begin(bool write) = 0;
    virtual void commit() = 0;

    virtual bool add(const Record& r) = 0;
    // By default an add in a write unit of its own, committed.
    virtual bool add_durable(const Record& r) {
        begin(true);
        const bool ok = add(r);
        commit();
        return ok;
    }
    // True when the record found has exactly the expected bytes.
    virtual bool find_by_name(const Record& expected) = 0;
    virtual bool find_by_number(const Record& expected) = 0;
    // The first name at or after probe, "" when none.
    virtual std::string find_at_or_after(std::string_view probe) = 0;
    virtual void scan_by_name(bool forward, Sequence& expected) = 0;
    // The same scan through the engine's C++ layer, where the engine has
    // one (false: it has none).
    virtual bool has_cxx() const { return false; }
    // views: the walk's zero-copy form (kf::RecordView elements) in place
    // of its records that own their bytes.
    virtual void scan_by_name_cxx(bool /*forward*/, bool /*views*/, Sequence& expected) { expected.fail(); }
    virtual void scan_storage_order(Tally& tally) = 0;
    // The records whose name begins with prefix, in name order.
    virtual void scan_prefix(std::string_view prefix, Sequence& expected) = 0;
    // Replaces the record of the same name (same keys, same length).
    virtual bool rewrite(const Record& r) = 0;
    virtual bool erase(const Record& r) = 0;
};

// clustered: the file laid out for reading in key 0's order (as `kfutil
// rebuild --cluster 0` lays it out) after the bulk add, before the reads.
std::unique_ptr<Store> make_our_store(bool clustered = false);
// best: the name the primary key of a WITHOUT ROWID table, the number a
// unique index, memory-mapped reads; otherwise a rowid table with two
// unique indexes. journal_off: the best layout with journal_mode=OFF and
// synchronous=FULL, our engine's guarantee.
std::unique_ptr<Store> make_sqlite_store(int64_t cache_bytes, bool best, bool journal_off = false);
// LMDB with default flags, with MDB_WRITEMAP, or with MDB_WRITEMAP|MDB_NOSYNC
// and one mdb_env_sync per write unit (our engine's guarantee).
enum class LmdbMode { plain, writemap, writemap_sync_after };
std::unique_ptr<Store> make_lmdb_store(LmdbMode mode);
// Berkeley DB: a btree and an associated secondary in one file.
std::unique_ptr<Store> make_bdb_store(int64_t cache_bytes);
// tkrzw: TreeDBM (tree true) or BabyDBM.
std::unique_ptr<Store> make_tkrzw_store(bool tree, int64_t cache_bytes);

}  // namespace bench

#endif
