// page_file_writer.cpp - the keyed file of screen records, written atomically.
#include "pages/page_file_writer.h"

#include "kf.h"
#include "pages/screen_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace pages {

namespace {

// Key 0: one NUMERIC part, 3 characters from offset 0 (the page key).
constexpr std::int16_t kPageKeyList[] = {NUMERIC, 3, 0, -1};
constexpr std::int16_t kWithRecordPrefix = 1;
constexpr int kLongestEngineName = 59;

std::string engine_failure(const std::string& what) {
    return what + " failed: " + kf_strerror(kf_error) + " (error " + std::to_string(kf_error) + ")";
}

// Runs the rest of a scope in another working directory.
class DirectoryChange {
public:
    explicit DirectoryChange(const std::string& directory) : saved_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        ok_ = saved_ >= 0 && chdir(directory.c_str()) == 0;
    }
    ~DirectoryChange() {
        if (saved_ < 0) return;
        if (fchdir(saved_) != 0) std::perror("pagec: cannot return to the working directory");
        close(saved_);
    }
    DirectoryChange(const DirectoryChange&) = delete;
    DirectoryChange& operator=(const DirectoryChange&) = delete;
    bool ok() const { return ok_; }

private:
    int saved_;
    bool ok_ = false;
};

bool write_records(const std::string& name, const std::vector<CompiledPage>& pages, std::string& error) {
    if (!kf_create(name.c_str(), kWithRecordPrefix, 1, kPageKeyList)) {
        error = engine_failure("creating " + name);
        return false;
    }
    const std::int16_t handle = kf_open(name.c_str(), 1, 0);
    if (!handle) {
        error = engine_failure("opening " + name);
        return false;
    }
    bool ok = true;
    for (const CompiledPage& page : pages) {
        ScreenRecord record{page.number, page.options, {}};
        for (std::size_t s = 0; s < page.screens.size() && ok; ++s) {
            record.text = page.screens[s];
            const std::string data = encode_screen_record(record);
            const auto length = static_cast<std::int16_t>(data.size());
            // The first screen is the page's keyed record; each further one is
            // appended behind the one before, which the append leaves current.
            ok = s == 0 ? kf_add(handle, data.data(), length) != 0
                        : kf_append_continuation(handle, data.data(), length) != 0;
            if (!ok) error = engine_failure("storing screen " + std::to_string(s) + " of page " + page_key(page.number));
        }
        if (!ok) break;
    }
    if (ok && !kf_commit(handle)) {
        error = engine_failure("committing " + name);
        ok = false;
    }
    kf_close(handle);
    return ok;
}

}  // namespace

bool write_page_file(const std::string& path, const std::vector<CompiledPage>& pages, std::string& error) {
    const std::filesystem::path target(path);
    const std::string directory = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string base = target.filename().string();
    // A dot in the name keeps the engine from adding ".fil" to it.
    const std::string temporary = base + ".tmp-" + std::to_string(getpid());
    if (temporary.size() > static_cast<std::size_t>(kLongestEngineName)) {
        error = "the file name " + base + " is too long for a keyed file";
        return false;
    }
    DirectoryChange in_directory(directory);
    if (!in_directory.ok()) {
        error = "cannot enter the directory " + directory + ": " + std::strerror(errno);
        return false;
    }
    unlink(temporary.c_str());  // a leftover of a run that was killed
    if (!write_records(temporary, pages, error)) {
        unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), base.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + base + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace pages
