// rows.cpp - running and timing the rows on one store, and checking every
// answer against the workload's.
#include "rows.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

const std::vector<RowInfo>& all_rows() {
    static const std::vector<RowInfo> rows = {
        {"add", "bulk add", "one sync at end", "record"},
        {"find0", "find by key 0 (name)", "read", "find"},
        {"cold", "find by key 0, cold cache", "read", "find"},
        {"find1", "find by key 1 (number)", "read", "find"},
        {"find_ge", "find at or after (absent name)", "read", "find"},
        {"scan", "scan in key 0 order", "read", "record"},
        {"scan_back", "scan in key 0 order, backward", "read", "record"},
        {"scan_cxx", "scan in key 0 order, C++ range", "read", "record"},
        {"scan_back_cxx", "scan key 0 backward, C++ range", "read", "record"},
        {"scan_cxx_view", "scan in key 0 order, C++ views", "read", "record"},
        {"scan_back_cxx_view", "scan key 0 backward, C++ views", "read", "record"},
        {"storage", "scan in storage order", "read", "record"},
        {"prefix", "prefix scan (3-byte prefixes)", "read", "prefix"},
        {"rewrite", "rewrite in place (find + write)", "one sync at end", "record"},
        {"delete", "delete 10% (find + delete)", "one sync at end", "record"},
        {"durable", "add, durable per record", "sync per record", "record"},
    };
    return rows;
}

namespace {

using Clock = std::chrono::steady_clock;

// The durable row takes turns between the engines, this many records each,
// so that all of them meet the same state of the disk.
constexpr size_t durable_round = 50;

bool wanted(const std::vector<std::string>& selected, const std::string& id) {
    return selected.empty() || std::find(selected.begin(), selected.end(), id) != selected.end();
}

// Times `count` operations done by body, which returns how many went wrong.
Measurement timed(int64_t count, const std::function<int64_t()>& body) {
    const auto start = Clock::now();
    const int64_t wrong = body();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds > 0 ? static_cast<double>(count) / seconds : 0, wrong, true};
}

// Drops every clean page of the page cache, the system's as well as ours:
// a cold cache as after a reboot, which only root may ask for.
bool drop_whole_cache() {
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY);
    if (fd < 0) return false;
    const bool done = ::write(fd, "1", 1) == 1;
    ::close(fd);
    return done;
}

// Writes the files back, asks the kernel to drop them from the page cache
// and returns the fraction of their pages still resident after that.
double evict(const std::vector<std::string>& files, Eviction eviction) {
    if (eviction == Eviction::whole_cache) drop_whole_cache();
    size_t pages = 0, resident = 0;
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (const std::string& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        if (fd < 0) continue;
        struct stat st;
        if (::fsync(fd) == 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            const auto size = static_cast<size_t>(st.st_size);
            void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) {
                std::vector<unsigned char> in((size + page - 1) / page);
                if (::mincore(map, size, in.data()) == 0) {
                    pages += in.size();
                    for (unsigned char c : in) resident += c & 1;
                }
                ::munmap(map, size);
            }
        }
        ::close(fd);
    }
    return pages > 0 ? static_cast<double>(resident) / static_cast<double>(pages) : 0;
}

// Every record of the workload read back by name: those in `gone` must be
// missing (by name and by number), the others found with their bytes.
int64_t read_back(Store& store, const std::vector<Record>& records, const std::vector<bool>& gone) {
    int64_t wrong = 0;
    store.begin(false);
    for (size_t i = 0; i < records.size(); ++i) {
        if (i < gone.size() && gone[i]) {
            wrong += store.find_at_or_after(records[i].name()) == records[i].name() || store.find_by_number(records[i]);
        } else {
            wrong += !store.find_by_name(records[i]);
        }
    }
    store.commit();
    return wrong;
}

}  // namespace

bool may_drop_whole_cache() { return ::access("/proc/sys/vm/drop_caches", W_OK) == 0; }

StoreResult run_rows(Store& store, const Workload& w, const std::vector<std::string>& selected,
                     const std::string& directory, size_t cold_finds, Eviction eviction) {
    StoreResult result;
    const std::string own = directory + "/" + store.name();
    std::filesystem::create_directories(own);
    const auto n = static_cast<int64_t>(w.records.size());

    // The store is always filled, so that the read rows have something to
    // read; the add row is reported only when asked for.
    store.create(own);
    Measurement add = timed(n, [&] {
        int64_t wrong = 0;
        store.begin(true);
        for (const Record& r : w.records) wrong += !store.add(r);
        store.commit();
        return wrong;
    });
    // The size the bulk add left, before any rewrite could grow or reuse it;
    // then the reads start from a store opened afresh.
    store.close();
    result.add_file_size = store.file_size();
    store.reopen();
    add.wrong += read_back(store, w.records, {});
    if (wanted(selected, "add")) result.rows["add"] = add;

    auto read_row = [&](const std::string& id, int64_t count, const std::function<int64_t()>& body) {
        if (!wanted(selected, id)) return;
        store.begin(false);
        result.rows[id] = timed(count, body);
        store.commit();
    };
    read_row("find0", n, [&] {
        int64_t wrong = 0;
        for (size_t i : w.find_order) wrong += !store.find_by_name(w.records[i]);
        return wrong;
    });
    read_row("find1", n, [&] {
        int64_t wrong = 0;
        for (size_t i : w.find_order) wrong += !store.find_by_number(w.records[i]);
        return wrong;
    });
    read_row("find_ge", static_cast<int64_t>(w.ranges.size()), [&] {
        int64_t wrong = 0;
        for (const RangeQuestion& q : w.ranges) wrong += store.find_at_or_after(q.probe) != q.answer;
        return wrong;
    });
    enum class Walk { C, CxxRecords, CxxViews };
    auto in_order = [&](bool forward, Walk how) {
        Sequence expected(w.sorted.data(), w.sorted.size(), !forward);
        if (how == Walk::C) {
            store.scan_by_name(forward, expected);
        } else {
            store.scan_by_name_cxx(forward, how == Walk::CxxViews, expected);
        }
        return expected.wrong();
    };
    read_row("scan", n, [&] { return in_order(true, Walk::C); });
    read_row("scan_back", n, [&] { return in_order(false, Walk::C); });
    if (store.has_cxx()) {
        read_row("scan_cxx", n, [&] { return in_order(true, Walk::CxxRecords); });
        read_row("scan_back_cxx", n, [&] { return in_order(false, Walk::CxxRecords); });
        read_row("scan_cxx_view", n, [&] { return in_order(true, Walk::CxxViews); });
        read_row("scan_back_cxx_view", n, [&] { return in_order(false, Walk::CxxViews); });
    }
    Tally expected_tally;
    for (const Record& r : w.records) expected_tally.meet(r.bytes.data(), record_size);
    read_row("storage", n, [&] {
        const Tally& expected = expected_tally;
        Tally tally;
        store.scan_storage_order(tally);
        return tally.failed || tally.count != expected.count || tally.sum != expected.sum ? int64_t{1} : 0;
    });
    read_row("prefix", static_cast<int64_t>(w.prefixes.size()), [&] {
        int64_t wrong = 0;
        for (const PrefixQuestion& q : w.prefixes) {
            Sequence expected(w.sorted.data() + q.first, static_cast<size_t>(q.matches), false);
            store.scan_prefix(q.prefix, expected);
            wrong += expected.wrong() > 0;
        }
        return wrong;
    });
    if (wanted(selected, "cold")) {
        store.close();
        result.resident_after_eviction = evict(store.files(), eviction);
        store.reopen();
        const size_t finds = std::min(cold_finds, w.find_order.size());
        read_row("cold", static_cast<int64_t>(finds), [&] {
            int64_t wrong = 0;
            for (size_t k = 0; k < finds; ++k) wrong += !store.find_by_name(w.records[w.find_order[k]]);
            return wrong;
        });
    }

    std::vector<Record> current = w.records;  // each record as the store should now hold it
    if (wanted(selected, "rewrite")) {
        result.rows["rewrite"] = timed(n, [&] {
            int64_t wrong = 0;
            store.begin(true);
            for (const Record& r : w.rewritten) wrong += !store.rewrite(r);
            store.commit();
            return wrong;
        });
        // Every record must read back in its new version, after a reopen.
        store.reopen();
        for (size_t k = 0; k < w.find_order.size(); ++k) current[w.find_order[k]] = w.rewritten[k];
        result.rows["rewrite"].wrong += read_back(store, current, {});
    }
    if (wanted(selected, "delete")) {
        result.rows["delete"] = timed(static_cast<int64_t>(w.deleted.size()), [&] {
            int64_t wrong = 0;
            store.begin(true);
            for (size_t i : w.deleted) wrong += !store.erase(w.records[i]);
            store.commit();
            return wrong;
        });
        // Every survivor is found with its bytes, every deleted record is
        // missing, after a reopen.
        store.reopen();
        std::vector<bool> gone(w.records.size(), false);
        for (size_t i : w.deleted) gone[i] = true;
        result.rows["delete"].wrong += read_back(store, current, gone);
    }
    store.close();
    result.file_size = store.file_size();

    std::filesystem::remove_all(own);
    return result;
}

void run_durable_row(const std::vector<Store*>& stores, const std::vector<Record>& records,
                     const std::string& directory, std::vector<StoreResult*>& results) {
    // Write back what earlier rows left dirty, so that the syncs wait for
    // this row's writes only.
    ::sync();
    std::vector<std::string> dirs;
    for (Store* store : stores) {
        dirs.push_back(directory + "/" + store->name() + "-durable");
        std::filesystem::create_directories(dirs.back());
        store->create(dirs.back());
    }
    std::vector<double> seconds(stores.size(), 0);
    std::vector<int64_t> wrong(stores.size(), 0);
    for (size_t from = 0; from < records.size(); from += durable_round) {
        const size_t to = std::min(records.size(), from + durable_round);
        for (size_t s = 0; s < stores.size(); ++s) {
            const auto start = Clock::now();
            for (size_t i = from; i < to; ++i) wrong[s] += !stores[s]->add_durable(records[i]);
            seconds[s] += std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    for (size_t s = 0; s < stores.size(); ++s) {
        stores[s]->reopen();  // each durable add reads back from the store opened afresh
        wrong[s] += read_back(*stores[s], records, {});
        stores[s]->close();
        const double n = static_cast<double>(records.size());
        results[s]->rows["durable"] = {seconds[s] > 0 ? n / seconds[s] : 0, wrong[s], true};
        results[s]->durable_file_size = stores[s]->file_size();
        std::filesystem::remove_all(dirs[s]);
    }
}

}  // namespace bench
