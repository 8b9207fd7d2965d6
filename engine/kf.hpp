/*
 * kf.hpp - the keyed-file engine for C++20 programs, header-only, over the C
 * interface of kf.h (which it includes; both come with libkf and kf.pc).
 *
 *   kf::File      an open keyed file: move-only, closed by its destructor.
 *   kf::Result<T> a value or an error code with its text; never both, never
 *                 neither. value() throws kf::Failure on an error, for
 *                 programs that prefer exceptions; has_value(), code(),
 *                 error_code() and value_or() never throw.
 *   kf::Keys      key definitions: Keys().key(KeyType::Alphabetic).part(20, 0)
 *   kf::Record    a record as it was read: its own copy of the bytes (held
 *                 inline up to Record::inline_capacity bytes), so it may be
 *                 kept, copied and collected.
 *   kf::RecordView the zero-copy form a walk's views() gives: the File's
 *                 buffer as one step left it; it cannot be copied, so it
 *                 cannot outlive its step by accident.
 *   kf::Hold      kf_hold_file until it goes out of scope.
 *   walks         file.by_key(k) and with_prefix(parts...), each with
 *                 .from(parts...); in_file_order(), chain(parts...); all with
 *                 .backward() and .views().
 *   errors        kf::category() makes the engine's codes std::error_codes.
 *
 * Nothing here writes past a buffer: reads go into the File's own block-sized
 * buffer, and a caller's span receives a record only when it is long enough
 * (else KF_E_BAD_LENGTH, the record left current). Lengths are size_t and are
 * refused with KF_E_BAD_LENGTH above what a block can hold, never cut. Key
 * parts are any string-like values (const char *, std::string,
 * std::string_view); anything else does not compile, a null const char * is
 * refused with KF_E_BAD_KEY_LIST, and so is a count of parts the key does not
 * have. Error codes are the handle's own (kf_last_error), never the global
 * kf_error, or one of this layer's own refusals (kf::E_LAST_FIND_FAILED,
 * kf::E_WALK_SUPERSEDED).
 *
 * A File holds its handle's number and generation (kf_handle_generation):
 * once closed, or when the number was closed behind its back and handed to
 * another open, every call fails with KF_E_BAD_HANDLE rather than reach
 * another file. Walks and holds share the File's state, so a walk whose File
 * was moved follows it, and one whose File was closed or destroyed fails
 * with KF_E_BAD_HANDLE instead of reading freed memory.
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
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace kf {

/* ---- Errors and results --------------------------------------------------- */

// The refusals this layer makes itself, beyond the engine's codes. The
// engine's C rule keeps a failed find's record current (the one its walk
// reached, or the one before); a C++ File refuses to change a record after a
// failed find, since a Result holding an error suggests there is nothing to
// act on. A File's handle has one position, so a walk begun on it makes any
// other walk on it fail at its next step rather than deliver the new walk's
// records.
inline constexpr int16_t E_LAST_FIND_FAILED = 90;
inline constexpr int16_t E_WALK_SUPERSEDED = 91;

// The text of an error code: the engine's (kf_strerror), or this layer's.
inline const char *strerror(int16_t code) noexcept {
    switch (code) {
    case E_LAST_FIND_FAILED:
        return "kf::E_LAST_FIND_FAILED: the last find failed: no record of its key to change";
    case E_WALK_SUPERSEDED:
        return "kf::E_WALK_SUPERSEDED: another walk began on this File";
    default:
        return kf_strerror(code);
    }
}

// The category of the codes of kf.h and of this layer, so that they can
// travel as std::error_code (value() is the code, message() its text).
class ErrorCategory final : public std::error_category {
public:
    const char *name() const noexcept override { return "kf"; }
    std::string message(int code) const override {
        return code < INT16_MIN || code > INT16_MAX ? "unknown error code" : strerror(static_cast<int16_t>(code));
    }
};
inline const std::error_category &category() noexcept {
    static const ErrorCategory instance;
    return instance;
}

// An error code (never 0) and its text.
class Error {
public:
    constexpr explicit Error(int16_t code) noexcept : code_(code) {}
    constexpr int16_t code() const noexcept { return code_; }
    const char *message() const noexcept { return strerror(code_); }
    std::error_code error_code() const noexcept { return {code_, category()}; }
    friend constexpr bool operator==(Error, Error) noexcept = default;

private:
    int16_t code_;
};
inline std::error_code make_error_code(Error e) noexcept { return e.error_code(); }

// What Result::value() throws when it holds an error.
class Failure : public std::runtime_error {
public:
    explicit Failure(Error e) : std::runtime_error(e.message()), error_(e) {}
    int16_t code() const noexcept { return error_.code(); }
    std::error_code error_code() const noexcept { return error_.error_code(); }

private:
    Error error_;
};

// A value or an error. code() is 0 with a value; message() is the text of
// code(), error_code() the same as a std::error_code (false with a value).
template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error e) : code_(e.code()) {}

    bool has_value() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }
    int16_t code() const noexcept { return code_; }
    const char *message() const noexcept { return strerror(code_); }
    Error error() const noexcept { return Error(code_); }
    std::error_code error_code() const noexcept {
        return code_ ? std::error_code(code_, category()) : std::error_code();
    }

    // On a Result about to go (a call's own), value() and * give the value
    // itself, not a reference into it: `const kf::Record &r = *file.find(k);`
    // then holds the record, not the place it was.
    T &value() & { return checked(), *value_; }
    const T &value() const & { return checked(), *value_; }
    T value() && { return checked(), std::move(*value_); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T operator*() && { return std::move(*this).value(); }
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
    const char *message() const noexcept { return strerror(code_); }
    Error error() const noexcept { return Error(code_); }
    std::error_code error_code() const noexcept {
        return code_ ? std::error_code(code_, category()) : std::error_code();
    }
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

// Whether a part is a null const char * (or char *): no text at all, which
// the engine would read as the end of the parts or not at all.
template <class T> bool is_null_part(const T &part) noexcept {
    if constexpr (std::is_convertible_v<const T &, const char *> && !std::is_array_v<T>) {
        return static_cast<const char *>(part) == nullptr;
    } else {
        return false;
    }
}

// The parts of one call as zero-terminated texts for the engine; a
// std::string_view (not zero-terminated) is copied, a C string is not. A
// null C string makes the whole list bad.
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
    bool has_null() const noexcept { return null_; }
    const char *operator[](std::size_t i) const noexcept { return pointers_[i]; }

private:
    template <class T> void put(std::size_t i, const T &part) {
        using U = std::remove_cvref_t<T>;
        if (is_null_part(part)) {
            null_ = true;
            pointers_[i] = "";
        } else if constexpr (std::same_as<U, std::string>) {
            pointers_[i] = part.c_str();
        } else if constexpr (std::is_convertible_v<const T &, const char *>) {
            pointers_[i] = part;
        } else {
            copies_[i] = std::string(std::string_view(part));
            pointers_[i] = copies_[i].c_str();
        }
    }
    std::size_t count_;
    bool null_ = false;
    std::array<const char *, max_parts> pointers_{};
    std::array<std::string, max_parts> copies_;
};

// A walk's parts, kept as copies for as long as the walk; nothing when a
// part is a null C string.
template <KeyPart... Parts> std::optional<std::vector<std::string>> copy_parts(const Parts &...parts) {
    static_assert(sizeof...(Parts) <= max_parts, "a key has at most ten parts");
    if ((is_null_part(parts) || ...)) return std::nullopt;
    return std::vector<std::string>{std::string(std::string_view(parts))...};
}

// What a write may take as its data: a contiguous range of bytes or
// characters (a std::span, std::string, std::vector<std::byte>, a char
// array), or any trivially copyable object that is neither a range nor a
// pointer (a pointer's bytes are an address, never the record).
template <class T>
concept ByteRange = std::ranges::contiguous_range<const T &> && std::ranges::sized_range<const T &> &&
                    sizeof(std::ranges::range_value_t<const T &>) == 1 &&
                    std::is_trivially_copyable_v<std::ranges::range_value_t<const T &>>;
template <class T>
concept PlainObject = std::is_trivially_copyable_v<T> && !std::is_pointer_v<std::decay_t<T>> &&
                      !std::ranges::range<const T &> && !std::is_null_pointer_v<T>;

template <class T> std::span<const std::byte> bytes_of(const T &data) noexcept {
    if constexpr (ByteRange<T>) {
        return {reinterpret_cast<const std::byte *>(std::ranges::data(data)), std::ranges::size(data)};
    } else {
        return {reinterpret_cast<const std::byte *>(std::addressof(data)), sizeof(T)};
    }
}

}  // namespace detail

// Data a write takes (see detail::ByteRange and detail::PlainObject).
template <class T>
concept RecordData = detail::ByteRange<T> || detail::PlainObject<T>;

/* ---- Records ------------------------------------------------------------- */

namespace detail {
// What Record and RecordView both give: their bytes read in the ways a
// program wants them.
template <class Derived> class RecordReading {
public:
    const std::byte *data() const noexcept { return self().bytes().data(); }
    std::size_t size() const noexcept { return self().bytes().size(); }
    // The record's bytes up to its first zero byte, as text.
    std::string_view text() const noexcept {
        const std::span<const std::byte> b = self().bytes();
        std::string_view all(reinterpret_cast<const char *>(b.data()), b.size());
        return all.substr(0, all.find('\0'));
    }
    // Copies the record into out: KF_E_BAD_LENGTH when it does not fit
    // (nothing copied).
    Result<std::size_t> copy_to(std::span<std::byte> out) const {
        const std::span<const std::byte> b = self().bytes();
        if (b.size() > out.size()) return Error(KF_E_BAD_LENGTH);
        if (!b.empty()) std::memcpy(out.data(), b.data(), b.size());
        return b.size();
    }
    // Makes out hold the record, growing or shrinking it.
    std::size_t copy_to(std::vector<std::byte> &out) const {
        const std::span<const std::byte> b = self().bytes();
        out.assign(b.begin(), b.end());
        return b.size();
    }

private:
    const Derived &self() const noexcept { return static_cast<const Derived &>(*this); }
};
}  // namespace detail

template <class Element> class WalkSteps;

// The record a step left in the File's buffer, without a copy: valid until
// the next call on that File. It can be neither copied nor moved, so it
// stays where the walk keeps it; code that wants to keep a record takes a
// kf::Record (Record(view)).
class RecordView : public detail::RecordReading<RecordView> {
public:
    RecordView(const RecordView &) = delete;
    RecordView &operator=(const RecordView &) = delete;

    std::span<const std::byte> bytes() const noexcept { return bytes_; }
    bool deleted() const noexcept { return deleted_; }

private:
    template <class> friend class WalkSteps;
    RecordView() = default;
    void assign(std::span<const std::byte> bytes, bool deleted) noexcept {
        bytes_ = bytes;
        deleted_ = deleted;
    }
    std::span<const std::byte> bytes_;
    bool deleted_ = false;
};

// A record as it was read: its own bytes, held inline up to
// inline_capacity and on the heap beyond, so that walking ordinary records
// allocates nothing. deleted() only ever holds in a walk in file order,
// which meets deleted blocks too.
class Record : public detail::RecordReading<Record> {
public:
    static constexpr std::size_t inline_capacity = 224;

    Record() noexcept = default;
    explicit Record(std::span<const std::byte> bytes, bool deleted = false) { assign(bytes, deleted); }
    explicit Record(const RecordView &view) { assign(view.bytes(), view.deleted()); }
    Record(const Record &other) { assign(other.bytes(), other.deleted_); }
    Record(Record &&other) noexcept { take(other); }
    Record &operator=(const Record &other) {
        if (this != &other) assign(other.bytes(), other.deleted_);
        return *this;
    }
    Record &operator=(Record &&other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~Record() { release(); }

    std::span<const std::byte> bytes() const noexcept { return {storage(), size_}; }
    bool deleted() const noexcept { return deleted_; }
    friend bool operator==(const Record &a, const Record &b) noexcept {
        return a.deleted_ == b.deleted_ && std::ranges::equal(a.bytes(), b.bytes());
    }

    // Makes this record hold bytes; storage on the heap, once there, is
    // kept for the next record that fits it.
    void assign(std::span<const std::byte> bytes, bool deleted) {
        if (bytes.size() > capacity()) {
            std::byte *grown = new std::byte[bytes.size()];
            release();
            heap_ = grown;
            heap_capacity_ = bytes.size();
        }
        if (!bytes.empty()) std::memmove(storage(), bytes.data(), bytes.size());
        size_ = bytes.size();
        deleted_ = deleted;
    }

private:
    template <class> friend class WalkSteps;
    static constexpr std::size_t chunk = 32;
    static_assert(inline_capacity % chunk == 0);

    // assign() for the bytes of a read in the File's buffer, which holds a
    // whole block: a record that fits inline is copied in whole chunks of
    // fixed size (reading at most chunk - 1 bytes past it, still within the
    // buffer), which the compiler copies without a call, so that a walk's
    // step costs little more than in place.
    void assign_from_block(std::span<const std::byte> bytes, bool deleted) {
        if (heap_ || bytes.size() > inline_capacity) return assign(bytes, deleted);
        for (std::size_t at = 0; at < bytes.size(); at += chunk) std::memcpy(inline_.data() + at, bytes.data() + at, chunk);
        size_ = bytes.size();
        deleted_ = deleted;
    }
    std::size_t capacity() const noexcept { return heap_ ? heap_capacity_ : inline_capacity; }
    std::byte *storage() noexcept { return heap_ ? heap_ : inline_.data(); }
    const std::byte *storage() const noexcept { return heap_ ? heap_ : inline_.data(); }
    void release() noexcept {
        delete[] heap_;
        heap_ = nullptr;
        heap_capacity_ = 0;
        size_ = 0;
    }
    void take(Record &other) noexcept {
        size_ = other.size_;
        deleted_ = other.deleted_;
        if (other.heap_) {
            heap_ = std::exchange(other.heap_, nullptr);
            heap_capacity_ = std::exchange(other.heap_capacity_, 0);
        } else if (size_ > 0) {
            std::memcpy(inline_.data(), other.inline_.data(), size_);
        }
        other.size_ = 0;
    }

    std::byte *heap_ = nullptr;
    std::size_t heap_capacity_ = 0;
    std::size_t size_ = 0;
    bool deleted_ = false;
    std::array<std::byte, inline_capacity> inline_;
};

// Bytes of text, for add and rewrite: kf::bytes("SMITH") holds the six bytes
// of the literal, its zero byte included; kf::bytes(std::string_view) the
// characters alone.
inline std::span<const std::byte> bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::byte *>(text.data()), text.size()};
}
template <std::size_t N> std::span<const std::byte> bytes(const char (&literal)[N]) noexcept {
    return {reinterpret_cast<const std::byte *>(literal), N};
}

/* ---- The state a File shares with its walks and holds ------------------- */

namespace detail {

constexpr int16_t block_size = INT16_MAX;  // a block is at most this long, data and all

struct FileState {
    int16_t handle = 0;
    kf_handle_record *record = nullptr;
    uint32_t generation = 0;
    std::unique_ptr<std::byte[]> buffer;  // block_size bytes: every read lands here
    uint64_t walks_begun = 0;             // the number of the walk that owns the position
    std::size_t holds = 0;                // Holds alive: the engine's hold is one, not counted
    bool last_find_failed = false;

    // The handle while it is still this File's open, else 0. No two opens
    // share a generation, so a number closed behind the File's back and
    // handed out again fails the test.
    int16_t checked_handle() const noexcept {
        return handle != 0 && kf_handle_generation(handle) == generation ? handle : 0;
    }
    // The record of a read that returned length (negative: a deleted
    // block), as far as a read limit set through handle() let it be
    // delivered.
    std::span<const std::byte> delivered(int16_t length) const noexcept {
        std::size_t n = static_cast<std::size_t>(length < 0 ? -length : length);
        if (record->read_limit > 0) n = std::min(n, static_cast<std::size_t>(record->read_limit));
        return {buffer.get(), n};
    }
    // The number of parts the current key has: the key definition table
    // opens with three words per key, the last its part count
    // (docs/file-format.md).
    std::size_t key_part_count() const noexcept {
        return static_cast<std::size_t>(record->key_table[3 * record->current_key + 2]);
    }
    // The handle, or minus the code that refuses the parts.
    int16_t checked_parts(bool exact, const PartTexts &texts) const noexcept {
        const int16_t h = checked_handle();
        if (h == 0) return -KF_E_BAD_HANDLE;
        const std::size_t wanted = key_part_count();
        if (texts.has_null() || texts.count() > wanted || (exact && texts.count() < wanted)) return -KF_E_BAD_KEY_LIST;
        return h;
    }
};

// Every part pointer is passed; the engine stops at the first null one or
// at the key's part count.
template <class Call> int16_t call_with_parts(const PartTexts &t, Call call) {
    return call(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], static_cast<const char *>(nullptr));
}

}  // namespace detail

/* ---- Walks ------------------------------------------------------------- */

// One walk over the records of a File, made by the File's by_key,
// with_prefix, in_file_order and chain. begin() starts it afresh; each ++
// is one step of the engine from the handle's current position, so the
// engine's position rules hold:
//  - by_key, from: key order of the key given (which becomes the handle's
//    current key). A record added, deleted or rewritten meanwhile (through
//    this File or another handle) is met or not as kf_next / kf_prev meet it
//    from where the handle stands; deleting the record just read (erase())
//    goes on with its neighbours; a find on the same File moves the
//    position, and the walk goes on from there.
//  - with_prefix: as by_key, within the prefix; a find on the File ends the
//    prefix scan, and the walk then ends with KF_E_NO_PREFIX_SCAN (error()).
//    from() starts it at the first record of the prefix at or after the key
//    given (at or before, backward); a key outside the prefix that would
//    take the walk past the prefix's records is refused with
//    KF_E_BAD_KEY_LIST.
//  - in_file_order: every block in file order, deleted ones too (deleted());
//    each step goes on from the block read last, so records appended
//    meanwhile are met at the end.
//  - chain: the head (found by its key), then its continuations, by their
//    links as they stand at each step.
// Backward walks of a prefix or a chain first step forward to its end.
// The handle has one position: beginning a walk on a File ends every other
// walk on it, which fails at its next step with kf::E_WALK_SUPERSEDED.
// The walk ends at the end of the records or at an error: error() tells
// which (0 at a plain end). Iterators are input iterators (one pass), and
// end() is of the same type, so both std::ranges and the classic algorithms
// take them. An element is a kf::Record, a copy made at its step; views()
// gives the same walk with kf::RecordView elements, read in place.
enum class WalkKind { KeyOrder, Prefix, FileOrder, Chain };

template <class Element> class WalkSteps {
public:
    class iterator {
    public:
        using value_type = Element;
        using difference_type = std::ptrdiff_t;
        using reference = const Element &;
        using pointer = const Element *;
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::input_iterator_tag;

        iterator() = default;
        const Element &operator*() const noexcept { return walk_->current_; }
        const Element *operator->() const noexcept { return &walk_->current_; }
        iterator &operator++() {
            walk_->step();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator &a, const iterator &b) noexcept { return a.done() == b.done(); }
        friend bool operator==(const iterator &a, std::default_sentinel_t) noexcept { return a.done(); }

    private:
        friend class WalkSteps;
        explicit iterator(WalkSteps *walk) noexcept : walk_(walk) {}
        bool done() const noexcept { return walk_ == nullptr || walk_->done_; }
        WalkSteps *walk_ = nullptr;
    };

    // A walk copied is the same walk not yet begun: it has its own begin().
    WalkSteps(const WalkSteps &other)
        : state_(other.state_), kind_(other.kind_), key_(other.key_), parts_(other.parts_),
          from_(other.from_), backward_(other.backward_) {}
    // A walk moved goes on where it was; its iterators do not follow it.
    WalkSteps(WalkSteps &&other) noexcept
        : state_(std::move(other.state_)), kind_(other.kind_), key_(other.key_), parts_(std::move(other.parts_)),
          from_(std::move(other.from_)), backward_(other.backward_), done_(other.done_), code_(other.code_),
          number_(other.number_) {
        carry(current_, other.current_);
    }
    WalkSteps &operator=(WalkSteps &&other) noexcept {
        if (this != &other) {
            state_ = std::move(other.state_);
            kind_ = other.kind_;
            key_ = other.key_;
            parts_ = std::move(other.parts_);
            from_ = std::move(other.from_);
            backward_ = other.backward_;
            done_ = other.done_;
            code_ = other.code_;
            number_ = other.number_;
            carry(current_, other.current_);
        }
        return *this;
    }

    iterator begin() {
        first();
        return iterator(this);
    }
    iterator end() noexcept { return iterator(); }

    // 0 after a walk that reached its end; else the code that stopped it.
    Result<void> error() const { return code_ ? Result<void>(Error(code_)) : Result<void>(); }

protected:
    template <class> friend class WalkSteps;
    WalkSteps(std::shared_ptr<detail::FileState> state, WalkKind kind, int16_t key,
              std::optional<std::vector<std::string>> parts)
        : state_(std::move(state)), kind_(kind), key_(key), parts_(std::move(parts)) {}
    template <class Other>
    explicit WalkSteps(const WalkSteps<Other> &other)
        : state_(other.state_), kind_(other.kind_), key_(other.key_), parts_(other.parts_),
          from_(other.from_), backward_(other.backward_) {}

    std::shared_ptr<detail::FileState> state_;
    WalkKind kind_;
    int16_t key_;
    std::optional<std::vector<std::string>> parts_;  // nothing: a null part was given
    std::optional<std::optional<std::vector<std::string>>> from_;
    bool backward_ = false;

private:
    // A record moves; a view, which points into the File's buffer, is set
    // to the same bytes.
    static void carry(Element &to, Element &from) noexcept {
        if constexpr (std::is_same_v<Element, Record>) {
            to = std::move(from);
        } else {
            to.assign(from.bytes(), from.deleted());
        }
    }
    void first();
    void first_from_within_prefix(int16_t h, const detail::PartTexts &prefix, const detail::PartTexts &from);
    void step();
    bool take(int16_t handle, int16_t length);
    int16_t handle_or_stop();
    void stop(int16_t code) noexcept {
        done_ = true;
        code_ = code;
    }

    bool done_ = true;
    int16_t code_ = KF_OK;
    uint64_t number_ = 0;  // which of the File's walks this one is
    Element current_;
};

template <WalkKind Kind, class Element = Record> class BasicWalk : public WalkSteps<Element> {
    using Steps = WalkSteps<Element>;

public:
    // The same walk the other way round.
    BasicWalk backward() const {
        BasicWalk w = *this;
        w.backward_ = !this->backward_;
        return w;
    }
    // The same walk with elements read in place (kf::RecordView): no copy,
    // each valid until the next step or call on the File.
    BasicWalk<Kind, RecordView> views() const { return BasicWalk<Kind, RecordView>(*this); }
    // Key order, or the prefix's records, from the first key at or after
    // these parts (at or before, walking backward); missing parts count as
    // empty. A walk in file order or along a chain has no key to start at.
    template <KeyPart... Parts>
        requires(Kind == WalkKind::KeyOrder || Kind == WalkKind::Prefix)
    BasicWalk from(const Parts &...parts) const {
        BasicWalk w = *this;
        w.from_ = detail::copy_parts(parts...);
        return w;
    }

private:
    friend class File;
    template <WalkKind, class> friend class BasicWalk;
    BasicWalk(std::shared_ptr<detail::FileState> state, int16_t key, std::optional<std::vector<std::string>> parts)
        : Steps(std::move(state), Kind, key, std::move(parts)) {}
    template <class Other> explicit BasicWalk(const BasicWalk<Kind, Other> &other) : Steps(other) {}
};

using KeyWalk = BasicWalk<WalkKind::KeyOrder>;
using PrefixWalk = BasicWalk<WalkKind::Prefix>;
using FileOrderWalk = BasicWalk<WalkKind::FileOrder>;
using ChainWalk = BasicWalk<WalkKind::Chain>;

/* ---- Files ------------------------------------------------------------ */

enum class Access : int16_t { ReadOnly = 0, Writable = 1 };
enum class Prefixes : int16_t { No = 0, Yes = 1 };

class File;

// kf_hold_file while it lives: every other handle of the file waits with
// its changes until release() or the destructor. Made by File::hold().
// Holds of one File nest: the file is released when the last one ends.
class [[nodiscard]] Hold {
public:
    Hold(Hold &&other) noexcept : state_(std::move(other.state_)), generation_(other.generation_) {}
    Hold &operator=(Hold &&other) noexcept {
        if (this != &other) {
            (void)release();
            state_ = std::move(other.state_);
            generation_ = other.generation_;
        }
        return *this;
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    ~Hold() { (void)release(); }

    // Lets the others change the file again; KF_E_REPLACED when it was
    // replaced meanwhile (the hold is over either way), KF_E_BAD_HANDLE
    // when the File was closed (closing ended the hold) or it was released.
    Result<void> release() {
        const std::shared_ptr<detail::FileState> state = std::move(state_);
        if (!state) return Error(KF_E_BAD_HANDLE);
        const int16_t h = state->checked_handle();
        if (h == 0 || state->generation != generation_) return Error(KF_E_BAD_HANDLE);
        if (--state->holds > 0) return {};  // an outer Hold still holds
        if (!kf_release_file(h)) return Error(kf_last_error(h));
        return {};
    }

private:
    friend class File;
    Hold(std::shared_ptr<detail::FileState> state) noexcept
        : state_(std::move(state)), generation_(state_->generation) {}
    std::shared_ptr<detail::FileState> state_;
    uint32_t generation_ = 0;
};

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
        auto state = std::make_shared<detail::FileState>();
        state->buffer.reset(new (std::nothrow) std::byte[detail::block_size]);
        if (!state->buffer) return Error(KF_E_NO_MEMORY);
        const int16_t handle = kf_open(path.c_str(), static_cast<int16_t>(access), key);
        // A failed open (or create) has no handle to ask: kf_error is the
        // one place it leaves its code. On a program whose other threads
        // call the engine at the same moment, that may be one of theirs.
        if (handle == 0) return Error(kf_error);
        state->handle = handle;
        state->record = record_of(handle);
        state->generation = kf_handle_generation(handle);
        return File(std::move(state));
    }

    File(File &&other) noexcept : state_(std::move(other.state_)) {}
    File &operator=(File &&other) noexcept {
        if (this != &other) {
            (void)close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    ~File() { (void)close(); }

    // Closes the file (a hold ends with it); later calls, and the steps of
    // its walks, fail with KF_E_BAD_HANDLE.
    Result<void> close() {
        const int16_t h = checked_handle();
        if (state_) {
            state_->handle = 0;
            state_ = nullptr;
        }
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
        return checked_handle() ? static_cast<std::size_t>(detail::block_size - 7 - state_->record->prefix_length) : 0;
    }
    // Keeps every other handle of the file from changing it until the Hold
    // is released or destroyed (kf_hold_file).
    Result<Hold> hold() {
        const int16_t h = checked_handle();
        if (h == 0) return Error(KF_E_BAD_HANDLE);
        if (!kf_hold_file(h)) return Error(kf_last_error(h));
        ++state_->holds;
        return Hold(state_);
    }

    /* Writes. data is the record: bytes (a span, a std::string, a vector of
     * bytes, kf::bytes(...)) or any trivially copyable object as it lies in
     * memory. The new or rewritten record becomes current. */
    template <RecordData Data> Result<void> add(const Data &data) { return write(detail::bytes_of(data), &kf_add, false); }
    template <RecordData Data> Result<void> add_unkeyed(const Data &data) {
        return write(detail::bytes_of(data), &kf_add_unkeyed, false);
    }
    template <RecordData Data> Result<void> append_continuation(const Data &data) {
        return write(detail::bytes_of(data), &kf_append_continuation, true);
    }
    template <RecordData Data> Result<void> rewrite(const Data &data) {
        return write(detail::bytes_of(data), &kf_rewrite, true);
    }
    // Deletes / restores the current record; its data is what the File read,
    // added or rewrote last (the engine refuses another record's with
    // KF_E_KEY_MISMATCH). These, lock(), unlock(), rewrite() and
    // append_continuation() are refused with kf::E_LAST_FIND_FAILED after a
    // find that failed: the record the engine's walk stopped at is not the
    // one asked for.
    Result<void> erase() {
        return on_current([](int16_t h, void *buffer) { return kf_delete(h, buffer); });
    }
    Result<void> undelete() {
        return on_current([](int16_t h, void *buffer) { return kf_undelete(h, buffer); });
    }
    Result<void> lock() {
        return on_current([](int16_t h, void *) { return kf_lock(h); });
    }
    Result<void> unlock() {
        return on_current([](int16_t h, void *) { return kf_unlock(h); });
    }

    /* Finds by key in the current key's order. With too many parts, or (for
     * find, exists and is_locked) too few, or a null C string among them,
     * they fail with KF_E_BAD_KEY_LIST. The record found is a copy, which
     * stays what it was when later calls read others. */
    template <KeyPart... Parts> Result<Record> find(const Parts &...parts) {
        return read_by_key(true, &kf_find, detail::PartTexts(parts...));
    }
    template <KeyPart... Parts> Result<std::size_t> find(std::span<std::byte> out, const Parts &...parts) {
        const int16_t n = read_into_buffer(true, &kf_find, detail::PartTexts(parts...));
        if (n <= 0) return Error(static_cast<int16_t>(-n));
        const std::span<const std::byte> record = state_->delivered(n);
        if (record.size() > out.size()) return Error(KF_E_BAD_LENGTH);
        std::memcpy(out.data(), record.data(), record.size());
        return record.size();
    }
    template <KeyPart... Parts> Result<std::size_t> find(std::vector<std::byte> &out, const Parts &...parts) {
        const int16_t n = read_into_buffer(true, &kf_find, detail::PartTexts(parts...));
        if (n <= 0) return Error(static_cast<int16_t>(-n));
        const std::span<const std::byte> record = state_->delivered(n);
        out.assign(record.begin(), record.end());
        return record.size();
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
        const int16_t n = present(true, texts, [](int16_t h, auto... p) { return kf_exists(h, p...); });
        if (n <= 0) return Error(static_cast<int16_t>(-n));
        return static_cast<std::size_t>(n);
    }
    template <KeyPart... Parts> Result<bool> is_locked(const Parts &...parts) {
        const detail::PartTexts texts(parts...);
        // 1 when locked, 2 when not: 0 or less is minus the code.
        const int16_t n = present(true, texts, [](int16_t h, auto... p) -> int16_t {
            const int16_t locked = kf_is_locked(h, p...);
            return static_cast<int16_t>(locked ? 1 : kf_last_error(h) == KF_OK ? 2 : 0);
        });
        if (n <= 0) return Error(static_cast<int16_t>(-n));
        return n == 1;
    }

    /* Walks (see WalkSteps for what each does when the file changes). */
    KeyWalk by_key(int16_t key) { return KeyWalk(state_, key, std::vector<std::string>{}); }
    // The records whose current-key value begins with these parts.
    template <KeyPart... Parts> PrefixWalk with_prefix(const Parts &...parts) {
        return PrefixWalk(state_, -1, detail::copy_parts(parts...));
    }
    FileOrderWalk in_file_order() { return FileOrderWalk(state_, -1, std::vector<std::string>{}); }
    // The chain of the record with this key in the current key: that record
    // (the head), then its continuations.
    template <KeyPart... Parts> ChainWalk chain(const Parts &...parts) {
        return ChainWalk(state_, -1, detail::copy_parts(parts...));
    }

private:
    explicit File(std::shared_ptr<detail::FileState> state) noexcept : state_(std::move(state)) {}

    // The handle record of a handle just opened on this thread. Another
    // thread's open may be growing the table meanwhile: read it as the
    // engine publishes it.
    static kf_handle_record *record_of(int16_t handle) noexcept {
        kf_handle_record **table = __atomic_load_n(&handle_table, __ATOMIC_ACQUIRE);
        return __atomic_load_n(&table[handle - 1], __ATOMIC_ACQUIRE);
    }

    int16_t checked_handle() const noexcept { return state_ ? state_->checked_handle() : 0; }

    template <class Call> Result<void> status_of(Call call) {
        const int16_t h = checked_handle();
        if (h == 0) return Error(KF_E_BAD_HANDLE);
        if (!call(h)) return Error(kf_last_error(h));
        return {};
    }
    // A call on the current record, refused after a failed find.
    template <class Call> Result<void> on_current(Call call) {
        const int16_t h = checked_handle();
        if (h == 0) return Error(KF_E_BAD_HANDLE);
        if (state_->last_find_failed) return Error(E_LAST_FIND_FAILED);
        if (!call(h, state_->buffer.get())) return Error(kf_last_error(h));
        return {};
    }

    Result<void> write(std::span<const std::byte> data, int16_t (*call)(int16_t, const void *, int16_t),
                       bool on_current_record) {
        const int16_t h = checked_handle();
        if (h == 0) return Error(KF_E_BAD_HANDLE);
        if (data.empty() || data.size() > max_record_length()) return Error(KF_E_BAD_LENGTH);
        if (on_current_record && state_->last_find_failed) return Error(E_LAST_FIND_FAILED);
        if (!call(h, data.data(), static_cast<int16_t>(data.size()))) return Error(kf_last_error(h));
        state_->last_find_failed = false;
        // The current record's data as stored, for erase() and undelete():
        // a short keyed record is stored filled with zeros.
        const std::size_t stored = std::max(data.size(), static_cast<std::size_t>(state_->record->min_record_length));
        std::byte *buffer = state_->buffer.get();
        std::memmove(buffer, data.data(), data.size());
        std::memset(buffer + data.size(), 0, stored - data.size());
        return {};
    }

    // A find's outcome: the record's length, or 0 or less for minus the
    // code (the handle's, or this layer's refusal of the parts). A failure
    // of any kind leaves the File refusing changes to the current record.
    template <class Call> int16_t present(bool exact, const detail::PartTexts &texts, Call call) {
        const int16_t h = checked_handle();
        if (h == 0) return -KF_E_BAD_HANDLE;
        state_->last_find_failed = true;
        const int16_t checked = state_->checked_parts(exact, texts);
        if (checked <= 0) return checked;
        const int16_t n = detail::call_with_parts(texts, [&](auto... p) { return call(h, p...); });
        if (n <= 0) return static_cast<int16_t>(-kf_last_error(h));
        state_->last_find_failed = false;
        return n;
    }
    // The length of the record read into the File's buffer, or minus the code.
    int16_t read_into_buffer(bool exact, int16_t (*call)(int16_t, void *, ...), const detail::PartTexts &texts) {
        void *buffer = state_ ? state_->buffer.get() : nullptr;
        return present(exact, texts, [&](int16_t h, auto... p) { return call(h, buffer, p...); });
    }
    Result<Record> read_by_key(bool exact, int16_t (*call)(int16_t, void *, ...), const detail::PartTexts &texts) {
        const int16_t n = read_into_buffer(exact, call, texts);
        if (n <= 0) return Error(static_cast<int16_t>(-n));
        return Record(state_->delivered(n));
    }

    std::shared_ptr<detail::FileState> state_;
};

/* ---- A walk's steps ------------------------------------------------------ */

// True when the step read a record; else ends the walk with the handle's code.
template <class Element> bool WalkSteps<Element>::take(int16_t handle, int16_t length) {
    if (length != 0) {
        if constexpr (std::is_same_v<Element, Record>) {
            current_.assign_from_block(state_->delivered(length), length < 0);
        } else {
            current_.assign(state_->delivered(length), length < 0);
        }
        state_->last_find_failed = false;
        return true;
    }
    const int16_t code = kf_last_error(handle);
    const bool plain_end = code == KF_OK || code == KF_E_END_OF_KEYS || code == KF_E_START_OF_KEYS ||
                           code == KF_E_END_OF_FILE || code == KF_E_START_OF_FILE ||
                           (kind_ == WalkKind::Prefix && code == KF_E_NOT_FOUND);
    stop(plain_end ? KF_OK : code);
    return false;
}

// The File's handle, or 0 after ending the walk with KF_E_BAD_HANDLE.
template <class Element> int16_t WalkSteps<Element>::handle_or_stop() {
    const int16_t h = state_ ? state_->checked_handle() : 0;
    if (h == 0) stop(KF_E_BAD_HANDLE);
    return h;
}

template <class Element> void WalkSteps<Element>::first() {
    done_ = false;
    code_ = KF_OK;
    const int16_t h = handle_or_stop();
    if (h == 0) return;
    number_ = ++state_->walks_begun;
    void *buffer = state_->buffer.get();
    if (key_ >= 0 && !kf_select_key(h, key_)) {
        take(h, 0);
        return;
    }
    if (!parts_ || (from_ && !*from_)) {
        stop(KF_E_BAD_KEY_LIST);  // a null C string among the parts
        return;
    }
    const detail::PartTexts texts(*parts_);
    const int16_t checked = state_->checked_parts(kind_ == WalkKind::Chain, texts);
    if (checked <= 0) {
        stop(static_cast<int16_t>(-checked));
        return;
    }
    std::optional<detail::PartTexts> from;
    if (from_) {
        from.emplace(**from_);
        const int16_t from_checked = state_->checked_parts(false, *from);
        if (from_checked <= 0) {
            stop(static_cast<int16_t>(-from_checked));
            return;
        }
    }
    // Only a find that fails leaves the File refusing changes.
    state_->last_find_failed = kind_ == WalkKind::Chain || kind_ == WalkKind::Prefix || from_.has_value();
    if (kind_ == WalkKind::Prefix && from) {
        first_from_within_prefix(h, texts, *from);
        return;
    }
    // The first record of a prefix scan or a chain (its head).
    auto start = [&] {
        return detail::call_with_parts(texts, [&](auto... p) {
            return kind_ == WalkKind::Prefix ? kf_find_prefix(h, buffer, p...) : kf_find(h, buffer, p...);
        });
    };
    switch (kind_) {
    case WalkKind::KeyOrder:
        if (from) {
            take(h, detail::call_with_parts(*from, [&](auto... p) {
                     return backward_ ? kf_find_le(h, buffer, p...) : kf_find_ge(h, buffer, p...);
                 }));
        } else {
            take(h, backward_ ? kf_last(h, buffer) : kf_first(h, buffer));
        }
        return;
    case WalkKind::FileOrder:
        take(h, backward_ ? kf_last_physical(h, buffer) : kf_first_physical(h, buffer));
        return;
    case WalkKind::Prefix:
    case WalkKind::Chain:
        break;
    }
    if (!take(h, start()) || !backward_) return;
    // Walking backward: on to the last record. A step past the end leaves
    // the position on the last record, but not necessarily its data in the
    // buffer: step back and forward once more to read it again.
    auto forward = kind_ == WalkKind::Prefix ? &kf_next_prefix : &kf_next_continuation;
    auto back = kind_ == WalkKind::Prefix ? &kf_prev_prefix : &kf_prev_continuation;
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

// A prefix walk from a key: the prefix scan, begun at the record a ranged
// find of the key reaches (the first at or after it; backward, at or
// before). The scan is walked until it meets that record, so the walk
// stays within the prefix. When the scan never meets it, the key lies past
// the prefix's last record (first, backward) or outside the prefix: the
// former is an empty walk, the latter a key this walk cannot start at.
template <class Element>
void WalkSteps<Element>::first_from_within_prefix(int16_t h, const detail::PartTexts &prefix,
                                                  const detail::PartTexts &from) {
    void *buffer = state_->buffer.get();
    auto ranged = [&](bool at_or_after) {
        return detail::call_with_parts(from, [&](auto... p) {
            return at_or_after ? kf_find_ge(h, buffer, p...) : kf_find_le(h, buffer, p...);
        });
    };
    if (ranged(!backward_) == 0) {
        take(h, 0);  // nothing at or after (before) the key at all
        return;
    }
    const int32_t target = state_->record->record_position;
    int16_t n = detail::call_with_parts(prefix, [&](auto... p) { return kf_find_prefix(h, buffer, p...); });
    if (n == 0) {
        take(h, 0);
        return;
    }
    const int32_t scan_first = state_->record->record_position;
    int32_t scan_last = scan_first;
    if (backward_) {
        // To the scan's last record, then back to the target.
        std::size_t steps = 0;
        while (kf_next_prefix(h, buffer) != 0) {
            ++steps;
            scan_last = state_->record->record_position;
        }
        if (kf_last_error(h) != KF_OK) {
            take(h, 0);
            return;
        }
        if (steps == 0) {
            n = detail::call_with_parts(prefix, [&](auto... p) { return kf_find_prefix(h, buffer, p...); });
        } else if ((n = kf_prev_prefix(h, buffer)) != 0) {
            n = kf_next_prefix(h, buffer);
        }
        while (n != 0 && state_->record->record_position != target) n = kf_prev_prefix(h, buffer);
    } else {
        while (n != 0 && state_->record->record_position != target) {
            n = kf_next_prefix(h, buffer);
            if (n != 0) scan_last = state_->record->record_position;
        }
    }
    if (n != 0) {
        take(h, n);
        return;
    }
    if (kf_last_error(h) != KF_OK) {
        take(h, 0);
        return;
    }
    // The scan holds no record at or after (before) the key: the key is
    // past its end when the record just before (after) it is the scan's
    // last (first) one.
    const bool past_the_end = ranged(backward_) != 0 &&
                              state_->record->record_position == (backward_ ? scan_first : scan_last);
    stop(past_the_end ? KF_OK : KF_E_BAD_KEY_LIST);
}

template <class Element> void WalkSteps<Element>::step() {
    const int16_t h = handle_or_stop();
    if (h == 0) return;
    if (state_->walks_begun != number_) {
        stop(E_WALK_SUPERSEDED);
        return;
    }
    void *buffer = state_->buffer.get();
    switch (kind_) {
    case WalkKind::KeyOrder:
        take(h, backward_ ? kf_prev(h, buffer) : kf_next(h, buffer));
        return;
    case WalkKind::Prefix:
        take(h, backward_ ? kf_prev_prefix(h, buffer) : kf_next_prefix(h, buffer));
        return;
    case WalkKind::FileOrder:
        take(h, backward_ ? kf_prev_physical(h, buffer) : kf_next_physical(h, buffer));
        return;
    case WalkKind::Chain:
        take(h, backward_ ? kf_prev_continuation(h, buffer) : kf_next_continuation(h, buffer));
        return;
    }
}

}  // namespace kf

#endif /* ORVANEL_KF_HPP */
