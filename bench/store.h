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
#include <memory>
#include <string>
#include <string_view>

#include "workload.h"

namespace bench {

class Store {
public:
    virtual ~Store() = default;
    virtual const char* name() const = 0;

    // Creates an empty store under directory (which exists), open.
    virtual void create(const std::string& directory) = 0;
    virtual void reopen() = 0;
    virtual void close() = 0;
    virtual int64_t file_size() const = 0;  // bytes on disk, taken after close

    virtual void begin(bool write) = 0;
    virtual void commit() = 0;

    virtual bool add(const Record& r) = 0;
    virtual bool add_durable(const Record& r) = 0;
    // True when the record found has exactly the expected bytes.
    virtual bool find_by_name(const Record& expected) = 0;
    virtual bool find_by_number(const Record& expected) = 0;
    // The first name at or after probe, "" when none.
    virtual std::string find_at_or_after(std::string_view probe) = 0;
    // Whole scans return how many records they met; ordered ones check the
    // order themselves and return -1 when it is wrong.
    virtual int64_t scan_by_name(bool forward) = 0;
    // The same scan through the engine's C++ layer, where the engine has
    // one (-2: it has none).
    virtual int64_t scan_by_name_cxx(bool /*forward*/) { return -2; }
    virtual int64_t scan_storage_order() = 0;
    virtual int64_t count_prefix(std::string_view prefix) = 0;
    // Replaces the record of the same name (same keys, same length).
    virtual bool rewrite(const Record& r) = 0;
    virtual bool erase(const Record& r) = 0;
};

std::unique_ptr<Store> make_our_store();
std::unique_ptr<Store> make_sqlite_store(int64_t cache_bytes);
std::unique_ptr<Store> make_lmdb_store();

}  // namespace bench

#endif
