// store_tkrzw.cpp - the workload on tkrzw, in two of its ordered databases:
// TreeDBM (a B+ tree in a file, pages cached in memory and written back when
// cached out, at a sync or at close) and BabyDBM (a B+ tree in memory alone,
// the whole of it written to its file at a sync and at close). tkrzw has no
// secondary indexes, so, as its users do, one database holds both maps
// under a one-byte prefix: "N" + name -> record and "#" + number -> name,
// each put and delete updating both. There are no transactions: a commit is
// a hard sync (Synchronize(true): everything written back, then fsync), so
// a durable add is one sync, at the price for BabyDBM of writing its whole
// file each time. A crash between syncs can lose anything since the last.
//
// Every answer is checked: TreeDBM's backward cursor has been seen to stop
// early, and a scan that stops early counts as wrong.
#include <sys/stat.h>
#include <tkrzw_dbm_baby.h>
#include <tkrzw_dbm_tree.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "store.h"

namespace bench {

namespace {

const std::string name_mark = "N";
const std::string number_mark = "#";

class TkrzwStore final : public Store {
public:
    TkrzwStore(bool tree, int64_t cache_bytes) : tree_(tree), cache_bytes_(cache_bytes) {}
    ~TkrzwStore() override { close(); }

    const char* name() const override { return tree_ ? "tkrzw-Tree" : "tkrzw-Baby"; }
    const char* classes() const override {
        return tree_ ? "TreeDBM, both keys in one file: each commit a hard sync (pages written back, fsync); not atomic"
                     : "BabyDBM (in memory): each commit writes the whole file and syncs it; not atomic";
    }
    std::vector<std::string> files() const override { return {path_}; }

    void create(const std::string& directory) override {
        const std::string dir = directory + (tree_ ? "/tkrzw-tree" : "/tkrzw-baby");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        path_ = dir + (tree_ ? "/data.tkt" : "/data.tkmt");
        open(true);
    }

    void reopen() override {
        close();
        open(false);
    }

    void close() override {
        if (db_ != nullptr) check(db_->Close(), "Close");
        db_.reset();
    }

    int64_t file_size() const override {
        struct stat st;
        return stat(path_.c_str(), &st) == 0 ? int64_t{st.st_size} : -1;
    }

    void begin(bool write) override { writing_ = write; }
    void commit() override {
        if (writing_) check(db_->Synchronize(true), "Synchronize");
        writing_ = false;
    }

    bool add(const Record& r) override {
        const std::string name = name_mark + std::string(r.name());
        const std::string number = number_mark + std::string(r.number());
        if (db_->Set(name, {r.bytes.data(), record_size}, false) != tkrzw::Status::SUCCESS) return false;
        if (db_->Set(number, r.name(), false) != tkrzw::Status::SUCCESS) {
            db_->Remove(name);
            return false;
        }
        return true;
    }

    bool find_by_name(const Record& expected) override {
        value_.clear();
        return db_->Get(name_mark + std::string(expected.name()), &value_) == tkrzw::Status::SUCCESS &&
               same(value_, expected);
    }

    bool find_by_number(const Record& expected) override {
        std::string name;
        value_.clear();
        return db_->Get(number_mark + std::string(expected.number()), &name) == tkrzw::Status::SUCCESS &&
               db_->Get(name_mark + name, &value_) == tkrzw::Status::SUCCESS && same(value_, expected);
    }

    std::string find_at_or_after(std::string_view probe) override {
        auto it = db_->MakeIterator();
        std::string key;
        if (it->Jump(name_mark + std::string(probe)) != tkrzw::Status::SUCCESS) return "";
        if (it->Get(&key) != tkrzw::Status::SUCCESS || key.compare(0, 1, name_mark) != 0) return "";
        return key.substr(1);
    }

    // The names come last ("N" sorts after "#"): a backward scan starts at the very last key.
    void scan_by_name(bool forward, Sequence& expected) override {
        auto it = db_->MakeIterator();
        std::string key, value;
        tkrzw::Status rc = forward ? it->Jump(name_mark) : it->Last();
        for (; rc == tkrzw::Status::SUCCESS; rc = forward ? it->Next() : it->Previous()) {
            if (it->Get(&key, &value) != tkrzw::Status::SUCCESS || key.compare(0, 1, name_mark) != 0) break;
            expected.meet(value.data(), value.size());
        }
    }

    // A B+ tree keeps its records in key order only: its storage order is the scan.
    void scan_storage_order(Tally& tally) override {
        auto it = db_->MakeIterator();
        std::string key, value;
        for (tkrzw::Status rc = it->Jump(name_mark); rc == tkrzw::Status::SUCCESS; rc = it->Next()) {
            if (it->Get(&key, &value) != tkrzw::Status::SUCCESS || key.compare(0, 1, name_mark) != 0) break;
            tally.meet(value.data(), value.size());
        }
    }

    void scan_prefix(std::string_view prefix, Sequence& expected) override {
        auto it = db_->MakeIterator();
        const std::string from = name_mark + std::string(prefix);
        std::string key, value;
        for (tkrzw::Status rc = it->Jump(from); rc == tkrzw::Status::SUCCESS; rc = it->Next()) {
            if (it->Get(&key, &value) != tkrzw::Status::SUCCESS || key.compare(0, from.size(), from) != 0) break;
            expected.meet(value.data(), value.size());
        }
    }

    bool rewrite(const Record& r) override {
        return db_->Set(name_mark + std::string(r.name()), {r.bytes.data(), record_size}, true) ==
               tkrzw::Status::SUCCESS;
    }

    bool erase(const Record& r) override {
        std::string record;
        if (db_->Remove(name_mark + std::string(r.name()), &record) != tkrzw::Status::SUCCESS ||
            record.size() != record_size)
            return false;
        return db_->Remove(number_mark + record.substr(number_offset, number_size)) == tkrzw::Status::SUCCESS;
    }

private:
    static void check(const tkrzw::Status& rc, const char* what) {
        if (rc != tkrzw::Status::SUCCESS) throw std::runtime_error(std::string("tkrzw: ") + what + ": " + rc.GetMessage());
    }

    static bool same(const std::string& record, const Record& expected) {
        return record.size() == record_size && std::memcmp(record.data(), expected.bytes.data(), record_size) == 0;
    }

    void open(bool truncate) {
        const int32_t options = truncate ? tkrzw::File::OPEN_TRUNCATE : tkrzw::File::OPEN_DEFAULT;
        if (tree_) {
            auto tree = std::make_unique<tkrzw::TreeDBM>();
            tkrzw::TreeDBM::TuningParameters tuning;
            // The cache budget of the other engines, in pages of the default size.
            tuning.max_cached_pages = static_cast<int32_t>(std::max<int64_t>(cache_bytes_ / 8192, 1000));
            check(tree->OpenAdvanced(path_, true, options, tuning), "Open");
            db_ = std::move(tree);
        } else {
            auto baby = std::make_unique<tkrzw::BabyDBM>();
            check(baby->Open(path_, true, options), "Open");
            db_ = std::move(baby);
        }
    }

    bool tree_;
    int64_t cache_bytes_;
    std::string path_;
    std::unique_ptr<tkrzw::DBM> db_;
    std::string value_;
    bool writing_ = false;
};

}  // namespace

std::unique_ptr<Store> make_tkrzw_store(bool tree, int64_t cache_bytes) {
    return std::make_unique<TkrzwStore>(tree, cache_bytes);
}

}  // namespace bench
