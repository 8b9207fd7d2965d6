// cluster_file.cpp - mapping a keyed file, laying it out anew and putting
// the new bytes in its place through a temporary file and a rename.
#include "cluster_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cluster_layout.h"
#include "format_reader.h"
#include "replace_file.h"

namespace kfcopy {

namespace {

ClusterResult refused(const std::string& what, int error) {
    ClusterResult r;
    r.error = what;
    r.system_error = error;
    return r;
}

// The file's bytes, mapped for reading: no second copy of a large file in
// memory beside the laid-out one.
class MappedFile {
public:
    // Failures are kept in error_ rather than thrown, so a caller must look at error() before
    // using bytes(). An empty file is no error: mmap refuses a length of 0, so nothing is mapped
    // and bytes() spans 0 bytes.
    explicit MappedFile(const std::string& name) {
        const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        if (fstat(fd, &stat_) != 0) {
            error_ = errno;
        } else if (stat_.st_size > 0) {
            void* at = mmap(nullptr, static_cast<size_t>(stat_.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (at == MAP_FAILED) {
                error_ = errno;
            } else {
                data_ = static_cast<const std::uint8_t*>(at);
                size_ = static_cast<size_t>(stat_.st_size);
            }
        }
        // The mapping outlives the descriptor, so this close serves success and failure alike.
        close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    // A copy would unmap the same pages a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    int error() const { return error_; }
    kfcheck::Bytes bytes() const { return {data_, size_}; }

private:
    const std::uint8_t* data_ = nullptr;
    size_t size_ = 0;
    struct stat stat_ = {};
    int error_ = 0;
};

// Loops because write may take only part: if 6 of 10 bytes go through, the next call starts at
// offset 6 with 4 left. On false, errno holds the reason; a write of 0 bytes sets none, so EIO
// stands in.
bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ClusterResult cluster_file(const std::string& name, int key) {
    ClusteredBytes laid_out;
    {
        const MappedFile file(name);
        if (file.error() != 0) return refused("cannot read the file", file.error());
        laid_out = cluster_layout(file.bytes(), key);
    }
    if (!laid_out.ok) return refused(laid_out.error, 0);

    // Rename works only within one file system, hence the same directory. mkostemp overwrites the
    // X's in this string, which from then on holds the real name.
    std::string temporary = directory_of(name) + ".kf-layout.XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return refused("cannot create a file beside it", errno);
    // Synced before the rename, so that after a crash the name cannot lead to bytes that never
    // reached the disk.
    if (!write_all(fd, laid_out.bytes) || fdatasync(fd) != 0) {
        // Saved first, since close and unlink may change errno.
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        return refused("cannot write the file laid out anew", error);
    }
    give_old_files_access(name, temporary);
    // If close fails, the rename is skipped and the old file keeps its name.
    if (close(fd) != 0 || rename(temporary.c_str(), name.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return refused("cannot put the file laid out anew in its place", error);
    }
    sync_directory(name);
    ClusterResult r;
    r.ok = true;
    r.nodes = laid_out.nodes;
    r.records = laid_out.records;
    r.dropped = laid_out.dropped;
    return r;
}

}  // namespace kfcopy
