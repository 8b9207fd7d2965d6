/*
 * kf.hpp - the keyed-file engine for C++20 programs, header-only, over the C
 * interface of kf.h (which it includes; both come with libkf and kf.pc).
 *
 *   kf::File      an open keyed file: move-only, closed by its destructor.
 *   kf::Result<T> a value or the engine's error code with its kf_strerror
 *                 text; never both, never neither. value() throws
 *                 kf::Failure on an error, for programs that prefer
 *                 exceptions; has_value(), code() and value_or() never throw.
 *   kf::Keys      key definitions: Keys().key(KeyType::Alphabetic).part(20, 0)
 *   kf::Record    a record as read: its bytes, valid until the next call on
 *                 the same File.
 *   ranges        file.by_key(k), .from(parts...), with_prefix(parts...),
 *                 in_file_order(), chain(parts...), each with .backward().
 *
 * Nothing here writes past a buffer: reads go into the File's own block-sized
 * buffer, and a caller's span receives a record only when it is long enough
 * (else KF_E_BAD_LENGTH, the record left current). Lengths are size_t and are
 * refused with KF_E_BAD_LENGTH above what a block can hold, never cut. Key
 * parts are any string-like values (const char *, std::string,
 * std::string_view); anything else does not compile, and a count of parts the
 * key does not have fails with KF_E_BAD_KEY_LIST. Error codes are the
 * handle's own (kf_last_error), never the global kf_error.
 *
 * A File holds its handle's number, record and generation
 * (kf_handle_generation): once closed, or when the number was closed behind
 * its back and handed to another open, every call fails with KF_E_BAD_HANDLE
 * rather than reach another file.
 *
 * Threads: a File belongs to one thread at a time, as its handle does.
 */
#ifndef ORVANEL_KF_HPP
#define ORVANEL_KF_HPP

#include "kf.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kf {

/* ---- Errors and results --------------------------------------------------- */

// An engine error code (never 0) and its text.
class Error {
public:
    constexpr explicit Error(int16_t code) noexcept : code_(code) {}
    constexpr int16_t code() const noexcept { return code_; }
    const char *message() const noexcept { return kf_strerror(code_); }
    friend constexpr bool operator==(Error, Error) noexcept = default;

private:
    int16_t code_;
};

// What Result::value() throws when it holds an error.
class Failure : public std::runtime_error {
public:
    explicit Failure(Error e) : std::runtime_error(e.message()), error_(e) {}
    int16_t code() const noexcept { return error_.code(); }

private:
    Error error_;
};

// A value or an error. code() is 0 with a value; message() is the
// kf_strerror text of code().
template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error e) : code_(e.code()) {}

    bool has_value() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }
    int16_t code() const noexcept { return code_; }
    const char *message() const noexcept { return kf_strerror(code_); }
    Error error() const noexcept { return Error(code_); }

    T &value() & { return checked(), *value_; }
    const T &value() const & { return checked(), *value_; }
    T &&value() && { return checked(), std::move(*value_); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    template <class U> T value_or(U &&other) const & {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(other));
    }

private:
    void checked() const {
        if (!value_) throw Failure(Error(code_));
    }
    std::optional<T> value_;
    int16_t code_ = KF_OK;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error e) : code_(e.code()) {}

    bool has_value() const noexcept { return code_ == KF_OK; }
    explicit operator bool() const noexcept { return has_value(); }
    int16_t code() const noexcept { return code_; }
    const char *message() const noexcept { return kf_strerror(code_); }
    Error error() const noexcept { return Error(code_); }
    void value() const {
        if (code_ != KF_OK) throw Failure(Error(code_));
    }

private:
    int16_t code_ = KF_OK;
};

/* ---- Key definitions -------------------------------------------------- */

enum class KeyType : int16_t {
    Alphabetic = KF_ALPHABETIC,
    Numeric = KF_NUMERIC,
    Alphanumeric = KF_ALPHANUMERIC,
    Ascii = KF_ASCII,
};

// The keys of a new file, key after key, each of one or more parts:
//   kf::Keys().key(kf::KeyType::Alphabetic).part(20, 0).part(10, 20)
//             .key(kf::KeyType::Numeric).part(8, 30)
// A value the format cannot hold makes File::create fail with
// KF_E_BAD_KEY_LIST; the engine checks the rest.
class Keys {
public:
    Keys &key(KeyType type) {
        if (count_ > 0 && parts_in_key_ == 0) bad_ = true;
        if (!words_.empty()) words_.push_back(-1);
        words_.push_back(static_cast<int16_t>(type));
        ++count_;
        parts_in_key_ = 0;
        return *this;
    }
    Keys &part(std::size_t length, std::size_t start) {
        if (count_ == 0 || length > INT16_MAX || start > INT16_MAX) {
            bad_ = true;
            return *this;
        }
        words_.push_back(static_cast<int16_t>(length));
        words_.push_back(static_cast<int16_t>(start));
        ++parts_in_key_;
        return *this;
    }
    int16_t count() const noexcept { return count_; }
    // The word list kf_create takes, or nothing when it could not be made.
    std::optional<std::vector<int16_t>> word_list() const {
        if (bad_ || count_ == 0 || parts_in_key_ == 0) return std::nullopt;
        std::vector<int16_t> words = words_;
        words.push_back(-1);
        return words;
    }

private:
    std::vector<int16_t> words_;
    int16_t count_ = 0;
    int16_t parts_in_key_ = 0;
    bool bad_ = false;
};

/* ---- Key parts ----------------------------------------------------------- */

// What may stand as a key part: text. A null pointer constant is not text.
template <class T>
concept KeyPart = std::convertible_to<const T &, std::string_view> &&
                  !std::same_as<std::remove_cvref_t<T>, std::nullptr_t>;

namespace detail {

constexpr std::size_t max_parts = 10;  // the most parts a key has

// The parts of one call as zero-terminated texts for the engine; a
// std::string_view (not zero-terminated) is copied, a C string is not.
class PartTexts {
public:
    template <KeyPart... Parts> explicit PartTexts(const Parts &...parts) : count_(sizeof...(Parts)) {
        static_assert(sizeof...(Parts) <= max_parts, "a key has at most ten parts");
        std::size_t i = 0;
        (put(i++, parts), ...);
    }
    explicit PartTexts(const std::vector<std::string> &parts) : count_(parts.size()) {
        for (std::size_t i = 0; i < parts.size() && i < max_parts; ++i) pointers_[i] = parts[i].c_str();
    }
    std::size_t count() const noexcept { return count_; }
    const char *operator[](std::size_t i) const noexcept { return pointers_[i]; }

private:
    template <class T> void put(std::size_t i, const T &part) {
        using U = std::remove_cvref_t<T>;
        if constexpr (std::same_as<U, std::string>) {
            pointers_[i] = part.c_str();
        } else if constexpr (std::is_convertible_v<const T &, const char *>) {
            const char *text = part;
            pointers_[i] = text ? text : "";
        } else {
            copies_[i] = std::string(std::string_view(part));
            pointers_[i] = copies_[i].c_str();
        }
    }
    std::size_t count_;
    std::array<const char *, max_parts> pointers_{};
    std::array<std::string, max_parts> copies_;
};

template <KeyPart... Parts> std::vector<std::string> copy_parts(const Parts &...parts) {
    return {std::string(std::string_view(parts))...};
}

}  // namespace detail

/* ---- Records ------------------------------------------------------------- */

// A record as a read delivered it: a view of the File's buffer, valid until
// the next call on that File. deleted() only ever holds in a walk in file
// order, which meets deleted blocks too.
class Record {
public:
    Record() = default;
    Record(std::span<const std::byte> bytes, bool deleted) noexcept : bytes_(bytes), deleted_(deleted) {}

    std::span<const std::byte> bytes() const noexcept { return bytes_; }
    const std::byte *data() const noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool deleted() const noexcept { return deleted_; }
    // The record's bytes up to its first zero byte, as text.
    std::string_view text() const noexcept {
        std::string_view all(reinterpret_cast<const char *>(bytes_.data()), bytes_.size());
        return all.substr(0, all.find('\0'));
    }
    // Copies the record into out: KF_E_BAD_LENGTH when it does not fit
    // (nothing copied).
    Result<std::size_t> copy_to(std::span<std::byte> out) const {
        if (bytes_.size() > out.size()) return Error(KF_E_BAD_LENGTH);
        if (!bytes_.empty()) std::memcpy(out.data(), bytes_.data(), bytes_.size());
        return bytes_.size();
    }
    // Makes out hold the record, growing or shrinking it.
    std::size_t copy_to(std::vector<std::byte> &out) const {
        out.assign(bytes_.begin(), bytes_.end());
        return bytes_.size();
    }

private:
    std::span<const std::byte> bytes_;
    bool deleted_ = false;
};

// Bytes of text, for add and rewrite: kf::bytes("SMITH") holds the six bytes
// of the literal, its zero byte included.
inline std::span<const std::byte> bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::byte *>(text.data()), text.size()};
}
template <std::size_t N> std::span<const std::byte> bytes(const char (&literal)[N]) noexcept {
    return {reinterpret_cast<const std::byte *>(literal), N};
}

class File;

/* ---- Ranges ------------------------------------------------------------- */

// One walk over the records of a File, made by the File's by_key,
// with_prefix, in_file_order and chain. begin() starts it afresh; each ++
// is one step of the engine from the handle's current position, so the
// engine's position rules hold:
//  - by_key, from: key order of the key given (which becomes the handle's
//    current key). A record added, deleted or rewritten meanwhile (through
//    this File or another handle) is met or not as kf_next / kf_prev meet it
//    from where the handle stands; deleting the record just read (erase())
//    goes on with its neighbours; any find or other walk on the same File
//    moves the position, and the walk goes on from there.
//  - with_prefix: as by_key, within the prefix; another find or walk on the
//    File ends the prefix scan, and the walk then ends with
//    KF_E_NO_PREFIX_SCAN (error()).
//  - in_file_order: every block in file order, deleted ones too (deleted());
//    each step goes on from the block read last, so records appended
//    meanwhile are met at the end.
//  - chain: the head (found by its key), then its continuations, by their
//    links as they stand at each step.
// Backward walks of a prefix or a chain first step forward to its end.
// The walk ends at the end of the records or at an error: error() tells
// which (0 at a plain end). A walk holds on to its File: keep the File where
// it is (not moved from) while walking. Iterators are input iterators (one pass: they
// share the handle's single position), and end() is of the same type, so both
// std::ranges and the classic algorithms take them.
class Walk {
public:
    enum class Kind { KeyOrder, From, Prefix, FileOrder, Chain };

    class iterator {
    public:
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using reference = const Record &;
        using pointer = const Record *;
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::input_iterator_tag;

        iterator() = default;
        const Record &operator*() const noexcept { return walk_->current_; }
        const Record *operator->() const noexcept { return &walk_->current_; }
        iterator &operator++() {
            walk_->step();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator &a, const iterator &b) noexcept { return a.done() == b.done(); }
        friend bool operator==(const iterator &a, std::default_sentinel_t) noexcept { return a.done(); }

    private:
        friend class Walk;
        explicit iterator(Walk *walk) noexcept : walk_(walk) {}
        bool done() const noexcept { return walk_ == nullptr || walk_->done_; }
        Walk *walk_ = nullptr;
    };

    iterator begin();
    iterator end() noexcept { return iterator(); }

    // The same walk the other way round.
    Walk backward() const {
        Walk w = *this;
        w.backward_ = !backward_;
        return w;
    }
    // Key order from the first key at or after these parts (before, walking
    // backward); missing parts count as empty.
    template <KeyPart... Parts> Walk from(const Parts &...parts) const {
        Walk w = *this;
        w.kind_ = Kind::From;
        w.parts_ = detail::copy_parts(parts...);
        return w;
    }
    // 0 after a walk that reached its end; else the code that stopped it.
    Result<void> error() const { return code_ ? Result<void>(Error(code_)) : Result<void>(); }

private:
    friend class File;
    Walk(File &file, Kind kind, int16_t key, std::vector<std::string> parts)
        : file_(&file), kind_(kind), key_(key), parts_(std::move(parts)) {}
    void first();
    void step();
    bool take(int16_t handle, int16_t length);
    int16_t handle_or_stop();
    void stop(int16_t code) noexcept {
        done_ = true;
        code_ = code;
    }

    File *file_;
    Kind kind_;
    int16_t key_;
    std::vector<std::string> parts_;
    bool backward_ = false;
    bool done_ = true;
    int16_t code_ = KF_OK;
    Record current_;
};

/* ---- Files ------------------------------------------------------------ */

enum class Access : int16_t { ReadOnly = 0, Writable = 1 };
enum class Prefixes : int16_t { No = 0, Yes = 1 };

class File {
public:
    // Makes the file (kf_create: never over an existing one) and opens it
    // for writing on key 0.
    static Result<File> create(const std::string &path, const Keys &keys, Prefixes prefixes = Prefixes::No) {
        const std::optional<std::vector<int16_t>> words = keys.word_list();
        if (!words) return Error(KF_E_BAD_KEY_LIST);
        if (!kf_create(path.c_str(), static_cast<int16_t>(prefixes), keys.count(), words->data())) {
            return Error(kf_error);
        }
        return open(path, Access::Writable);
    }
    static Result<File> open(const std::string &path, Access access = Access::ReadOnly, int16_t key = 0) {
        std::unique_ptr<std::byte[]> buffer(new (std::nothrow) std::byte[block_size]);
        if (!buffer) return Error(KF_E_NO_MEMORY);
        const int16_t handle = kf_open(path.c_str(), static_cast<int16_t>(access), key);
        // A failed open (or create) has no handle to ask: kf_error is the
        // one place it leaves its code. On a program whose other threads
        // call the engine at the same moment, that may be one of theirs.
        if (handle == 0) return Error(kf_error);
        return File(handle, std::move(buffer));
    }

    File(File &&other) noexcept { take_from(other); }
    File &operator=(File &&other) noexcept {
        if (this != &other) {
            (void)close();
            take_from(other);
        }
        return *this;
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    ~File() { (void)close(); }

    // Closes the file; later calls fail with KF_E_BAD_HANDLE.
    Result<void> close() {
        const int16_t h = checked_handle();
        handle_ = 0;
        record_ = nullptr;
        if (h == 0) return Error(KF_E_BAD_HANDLE);
        if (!kf_close(h)) return Error(KF_E_BAD_HANDLE);
        return {};
    }
    bool is_open() const noexcept { return checked_handle() != 0; }
    // The handle, for the calls of kf.h this layer does not cover; checked
    // to be this File's open.
    Result<int16_t> handle() const {
        const int16_t h = checked_handle();
        if (h == 0) return Error(KF_E_BAD_HANDLE);
        return h;
    }

    Result<void> commit() {
        return status_of([](int16_t h) { return kf_commit(h); });
    }
    Result<void> select_key(int16_t key) {
        return status_of([key](int16_t h) { return kf_select_key(h, key); });
    }
    Result<int32_t> count_records(int16_t selector = 1) const {
        const int16_t h = checked_handle();
        if (h == 0) return Error(KF_E_BAD_HANDLE);
        const int32_t n = kf_count_records(h, selector);
        if (n == 0 && kf_last_error(h) != KF_OK) return Error(kf_last_error(h));
        return n;
    }
    // The most data bytes one record of this file can hold.
    std::size_t max_record_length() const noexcept {
        return record_ ? static_cast<std::size_t>(block_size - 7 - record_->prefix_length) : 0;
    }

    /* Writes. data is the record; the new or rewritten record becomes current. */
    Result<void> add(std::span<const std::byte> data) { return write(data, &kf_add); }
    Result<void> add_unkeyed(std::span<const std::byte> data) { return write(data, &kf_add_unkeyed); }
    Result<void> append_continuation(std::span<const std::byte> data) {
        return write(data, &kf_append_continuation);
    }
    Result<void> rewrite(std::span<const std::byte> data) { return write(data, &kf_rewrite); }
    // Deletes / restores the current record; its data is what the File read,
    // added or rewrote last (the engine refuses another record's with
    // KF_E_KEY_MISMATCH).
    Result<void> erase() {
        return status_of([this](int16_t h) { return kf_delete(h, buffer_.get()); });
    }
    Result<void> undelete() {
        return status_of([this](int16_t h) { return kf_undelete(h, buffer_.get()); });
    }
    Result<void> lock() {
        return status_of([](int16_t h) { return kf_lock(h); });
    }
    Result<void> unlock() {
        return status_of([](int16_t h) { return kf_unlock(h); });
    }

    /* Finds by key in the current key's order. With too many parts, or (for
     * find, exists and is_locked) too few, they fail with KF_E_BAD_KEY_LIST. */
    template <KeyPart... Parts> Result<Record> find(const Parts &...parts) {
        return read_by_key(true, &kf_find, detail::PartTexts(parts...));
    }
    template <KeyPart... Parts> Result<std::size_t> find(std::span<std::byte> out, const Parts &...parts) {
        return into(out, find(parts...));
    }
    template <KeyPart... Parts> Result<std::size_t> find(std::vector<std::byte> &out, const Parts &...parts) {
        return into(out, find(parts...));
    }
    // The first record at or after (find_from) / at or before (find_before)
    // the key.
    template <KeyPart... Parts> Result<Record> find_from(const Parts &...parts) {
        return read_by_key(false, &kf_find_ge, detail::PartTexts(parts...));
    }
    template <KeyPart... Parts> Result<Record> find_before(const Parts &...parts) {
        return read_by_key(false, &kf_find_le, detail::PartTexts(parts...));
    }
    // The data length of the record with this key (made current, not read).
    template <KeyPart... Parts> Result<std::size_t> exists(const Parts &...parts) {
        const detail::PartTexts texts(parts...);
        const int16_t h = checked_parts(true, texts);
        if (h <= 0) return Error(static_cast<int16_t>(-h));
        const int16_t n = call_with_parts(texts, [h](auto... p) { return kf_exists(h, p...); });
        if (n == 0) return Error(kf_last_error(h));
        return static_cast<std::size_t>(n);
    }
    template <KeyPart... Parts> Result<bool> is_locked(const Parts &...parts) {
        const detail::PartTexts texts(parts...);
        const int16_t h = checked_parts(true, texts);
        if (h <= 0) return Error(static_cast<int16_t>(-h));
        const int16_t locked = call_with_parts(texts, [h](auto... p) { return kf_is_locked(h, p...); });
        if (locked == 0 && kf_last_error(h) != KF_OK) return Error(kf_last_error(h));
        return locked != 0;
    }

    /* Walks (see Walk for what each does when the file changes). */
    Walk by_key(int16_t key) { return Walk(*this, Walk::Kind::KeyOrder, key, {}); }
    // The records whose current-key value begins with these parts.
    template <KeyPart... Parts> Walk with_prefix(const Parts &...parts) {
        return Walk(*this, Walk::Kind::Prefix, -1, detail::copy_parts(parts...));
    }
    Walk in_file_order() { return Walk(*this, Walk::Kind::FileOrder, -1, {}); }
    // The chain of the record with this key in the current key: that record
    // (the head), then its continuations.
    template <KeyPart... Parts> Walk chain(const Parts &...parts) {
        return Walk(*this, Walk::Kind::Chain, -1, detail::copy_parts(parts...));
    }

private:
    friend class Walk;
    static constexpr int16_t block_size = INT16_MAX;  // a block is at most this long, data and all

    File(int16_t handle, std::unique_ptr<std::byte[]> buffer) noexcept
        : handle_(handle), record_(handle_table[handle - 1]), generation_(kf_handle_generation(handle)),
          buffer_(std::move(buffer)) {}

    void take_from(File &other) noexcept {
        handle_ = std::exchange(other.handle_, 0);
        record_ = std::exchange(other.record_, nullptr);
        generation_ = other.generation_;
        buffer_ = std::move(other.buffer_);
    }

    // The handle while it is still this File's open, else 0.
    int16_t checked_handle() const noexcept {
        if (handle_ == 0 || handle_ > handle_table_size || handle_table[handle_ - 1] != record_) return 0;
        return kf_handle_generation(handle_) == generation_ ? handle_ : 0;
    }

    template <class Call> Result<void> status_of(Call call) {
        const int16_t h = checked_handle();
        if (h == 0) return Error(KF_E_BAD_HANDLE);
        if (!call(h)) return Error(kf_last_error(h));
        return {};
    }

    Result<void> write(std::span<const std::byte> data, int16_t (*call)(int16_t, const void *, int16_t)) {
        const int16_t h = checked_handle();
        if (h == 0) return Error(KF_E_BAD_HANDLE);
        if (data.empty() || data.size() > max_record_length()) return Error(KF_E_BAD_LENGTH);
        if (!call(h, data.data(), static_cast<int16_t>(data.size()))) return Error(kf_last_error(h));
        // The current record's data as stored, for erase() and undelete():
        // a short keyed record is stored filled with zeros.
        const std::size_t stored = std::max(data.size(), static_cast<std::size_t>(record_->min_record_length));
        std::memmove(buffer_.get(), data.data(), data.size());
        std::memset(buffer_.get() + data.size(), 0, stored - data.size());
        return {};
    }

    // The record of a read that returned length (negative: a deleted block),
    // as far as a read limit set through handle() let it be delivered.
    Record delivered(int16_t length) const noexcept {
        std::size_t n = static_cast<std::size_t>(length < 0 ? -length : length);
        if (record_->read_limit > 0) n = std::min(n, static_cast<std::size_t>(record_->read_limit));
        return Record(std::span<const std::byte>(buffer_.get(), n), length < 0);
    }

    // The number of parts the current key has: the key definition table
    // opens with three words per key, the last its part count
    // (docs/file-format.md).
    std::size_t key_part_count() const noexcept {
        return static_cast<std::size_t>(record_->key_table[3 * record_->current_key + 2]);
    }
    // The handle, or minus the code that refuses the parts.
    int16_t checked_parts(bool exact, const detail::PartTexts &texts) const noexcept {
        const int16_t h = checked_handle();
        if (h == 0) return -KF_E_BAD_HANDLE;
        const std::size_t wanted = key_part_count();
        if (texts.count() > wanted || (exact && texts.count() < wanted)) return -KF_E_BAD_KEY_LIST;
        return h;
    }
    // Every part pointer is passed; the engine stops at the first null one
    // or at the key's part count.
    template <class Call> static int16_t call_with_parts(const detail::PartTexts &t, Call call) {
        return call(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], static_cast<const char *>(nullptr));
    }
    Result<Record> read_by_key(bool exact, int16_t (*call)(int16_t, void *, ...), const detail::PartTexts &texts) {
        const int16_t h = checked_parts(exact, texts);
        if (h <= 0) return Error(static_cast<int16_t>(-h));
        void *buffer = buffer_.get();
        const int16_t n = call_with_parts(texts, [h, buffer, call](auto... p) { return call(h, buffer, p...); });
        if (n == 0) return Error(kf_last_error(h));
        return delivered(n);
    }
    static Result<std::size_t> into(std::span<std::byte> out, const Result<Record> &read) {
        if (!read) return read.error();
        return read->copy_to(out);
    }
    static Result<std::size_t> into(std::vector<std::byte> &out, const Result<Record> &read) {
        if (!read) return read.error();
        return read->copy_to(out);
    }

    int16_t handle_ = 0;
    kf_handle_record *record_ = nullptr;
    uint32_t generation_ = 0;
    std::unique_ptr<std::byte[]> buffer_;  // block_size bytes: every read lands here
};

/* ---- Walk's steps ------------------------------------------------------ */

inline Walk::iterator Walk::begin() {
    first();
    return iterator(this);
}

// True when the step read a record; else ends the walk with the handle's code.
inline bool Walk::take(int16_t handle, int16_t length) {
    if (length != 0) {
        current_ = file_->delivered(length);
        return true;
    }
    const int16_t code = kf_last_error(handle);
    const bool plain_end = code == KF_OK || code == KF_E_END_OF_KEYS || code == KF_E_START_OF_KEYS ||
                           code == KF_E_END_OF_FILE || code == KF_E_START_OF_FILE ||
                           (kind_ == Kind::Prefix && code == KF_E_NOT_FOUND);
    stop(plain_end ? KF_OK : code);
    return false;
}

// The File's handle, or 0 after ending the walk with KF_E_BAD_HANDLE.
inline int16_t Walk::handle_or_stop() {
    const int16_t h = file_->checked_handle();
    if (h == 0) stop(KF_E_BAD_HANDLE);
    return h;
}

inline void Walk::first() {
    done_ = false;
    code_ = KF_OK;
    const int16_t h = handle_or_stop();
    if (h == 0) return;
    void *buffer = file_->buffer_.get();
    if (key_ >= 0 && !kf_select_key(h, key_)) {
        take(h, 0);
        return;
    }
    const detail::PartTexts texts(parts_);
    const int16_t checked = file_->checked_parts(kind_ == Kind::Chain, texts);
    if (checked <= 0) {
        stop(static_cast<int16_t>(-checked));
        return;
    }
    // The first record of a prefix scan or a chain (its head).
    auto start = [&] {
        return File::call_with_parts(texts, [&](auto... p) {
            return kind_ == Kind::Prefix ? kf_find_prefix(h, buffer, p...) : kf_find(h, buffer, p...);
        });
    };
    switch (kind_) {
    case Kind::KeyOrder:
        take(h, backward_ ? kf_last(h, buffer) : kf_first(h, buffer));
        return;
    case Kind::From:
        take(h, File::call_with_parts(texts, [&](auto... p) {
                 return backward_ ? kf_find_le(h, buffer, p...) : kf_find_ge(h, buffer, p...);
             }));
        return;
    case Kind::FileOrder:
        take(h, backward_ ? kf_last_physical(h, buffer) : kf_first_physical(h, buffer));
        return;
    case Kind::Prefix:
    case Kind::Chain:
        break;
    }
    if (!take(h, start()) || !backward_) return;
    // Walking backward: on to the last record. A step past the end leaves
    // the position on the last record, but not necessarily its data in the
    // buffer: step back and forward once more to read it again.
    auto forward = kind_ == Kind::Prefix ? &kf_next_prefix : &kf_next_continuation;
    auto back = kind_ == Kind::Prefix ? &kf_prev_prefix : &kf_prev_continuation;
    std::size_t steps = 0;
    while (forward(h, buffer) != 0) ++steps;
    if (kf_last_error(h) != KF_OK) {
        take(h, 0);
    } else if (steps == 0) {
        take(h, start());
    } else if (take(h, back(h, buffer))) {
        take(h, forward(h, buffer));
    }
}

inline void Walk::step() {
    const int16_t h = handle_or_stop();
    if (h == 0) return;
    void *buffer = file_->buffer_.get();
    switch (kind_) {
    case Kind::KeyOrder:
    case Kind::From:
        take(h, backward_ ? kf_prev(h, buffer) : kf_next(h, buffer));
        return;
    case Kind::Prefix:
        take(h, backward_ ? kf_prev_prefix(h, buffer) : kf_next_prefix(h, buffer));
        return;
    case Kind::FileOrder:
        take(h, backward_ ? kf_prev_physical(h, buffer) : kf_next_physical(h, buffer));
        return;
    case Kind::Chain:
        take(h, backward_ ? kf_prev_continuation(h, buffer) : kf_next_continuation(h, buffer));
        return;
    }
}

}  // namespace kf

#endif /* ORVANEL_KF_HPP */
