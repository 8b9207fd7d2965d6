// rows.cpp - running and timing the rows on one store, and checking every
// answer against the workload's.
#include "rows.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include <unistd.h>

namespace bench {

const std::vector<RowInfo>& all_rows() {
    static const std::vector<RowInfo> rows = {
        {"add", "bulk add", "one sync at end", "record"},
        {"find0", "find by key 0 (name)", "read", "find"},
        {"find1", "find by key 1 (number)", "read", "find"},
        {"find_ge", "find at or after (absent name)", "read", "find"},
        {"scan", "scan in key 0 order", "read", "record"},
        {"scan_back", "scan in key 0 order, backward", "read", "record"},
        {"scan_cxx", "scan in key 0 order, C++ range", "read", "record"},
        {"scan_back_cxx", "scan key 0 backward, C++ range", "read", "record"},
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

}  // namespace

StoreResult run_rows(Store& store, const Workload& w, const std::vector<std::string>& selected,
                     const std::string& directory) {
    StoreResult result;
    const std::string own = directory + "/" + store.name();
    std::filesystem::create_directories(own);
    const auto n = static_cast<int64_t>(w.records.size());
    int64_t live = n;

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
    if (wanted(selected, "add")) result.rows["add"] = add;
    store.reopen();  // reads start from a store opened afresh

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
    read_row("scan", n, [&] { return store.scan_by_name(true) == n ? 0 : 1; });
    read_row("scan_back", n, [&] { return store.scan_by_name(false) == n ? 0 : 1; });
    if (store.scan_by_name_cxx(true) != -2) {
        read_row("scan_cxx", n, [&] { return store.scan_by_name_cxx(true) == n ? 0 : 1; });
        read_row("scan_back_cxx", n, [&] { return store.scan_by_name_cxx(false) == n ? 0 : 1; });
    }
    read_row("storage", n, [&] { return store.scan_storage_order() == n ? 0 : 1; });
    read_row("prefix", static_cast<int64_t>(w.prefixes.size()), [&] {
        int64_t wrong = 0;
        for (const PrefixQuestion& q : w.prefixes) wrong += store.count_prefix(q.prefix) != q.matches;
        return wrong;
    });

    if (wanted(selected, "rewrite")) {
        result.rows["rewrite"] = timed(n, [&] {
            int64_t wrong = 0;
            store.begin(true);
            for (const Record& r : w.rewritten) wrong += !store.rewrite(r);
            store.commit();
            return wrong;
        });
        // Every record must read back in its new version.
        store.begin(false);
        for (const Record& r : w.rewritten) result.rows["rewrite"].wrong += !store.find_by_name(r);
        store.commit();
    }
    if (wanted(selected, "delete")) {
        result.rows["delete"] = timed(static_cast<int64_t>(w.deleted.size()), [&] {
            int64_t wrong = 0;
            store.begin(true);
            for (size_t i : w.deleted) wrong += !store.erase(w.records[i]);
            store.commit();
            return wrong;
        });
        live -= static_cast<int64_t>(w.deleted.size());
        store.begin(false);
        if (store.scan_by_name(true) != live) ++result.rows["delete"].wrong;
        store.commit();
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
        stores[s]->close();
        const double n = static_cast<double>(records.size());
        results[s]->rows["durable"] = {seconds[s] > 0 ? n / seconds[s] : 0, wrong[s], true};
        results[s]->durable_file_size = stores[s]->file_size();
        std::filesystem::remove_all(dirs[s]);
    }
}

}  // namespace bench
