// record_rows.cpp - reading a keyed file's records as rows, through the
// engine's file-order walk and its continuation calls.
#include "record_rows.h"

#include <sstream>

namespace kfutil {

namespace {

constexpr size_t record_buffer_size = 33000;  // the longest record the engine delivers, and more

struct StatusWord {
    uint8_t bit;
    const char* word;
};
// The order here is the order of the words in the text that status_words gives.
constexpr StatusWord status_table[] = {
    {KF_STATUS_DELETED, "deleted"},
    {KF_STATUS_LOCKED, "locked"},
    {KF_STATUS_UNKEYED, "unkeyed"},
};

// Position and status are taken from the handle as the last engine call left them, so this must
// run before the next call. Head and chain are left for the walk to fill in.
RecordRow row_of(const kf_handle_record& file, const std::vector<kfcopy::KeyDefinition>& keys, const uint8_t* buffer,
                 int length) {
    RecordRow row;
    row.position = file.record_position;
    row.status = file.status;
    row.data.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
    // Every row gets one entry for each key of the file; an unkeyed record leaves them without a
    // value, which differs from an empty key.
    row.keys.resize(keys.size());
    if (!row.unkeyed()) {
        for (size_t k = 0; k < keys.size(); ++k) row.keys[k] = key_value(row.data, keys[k]);
    }
    return row;
}

}  // namespace

std::string status_words(uint8_t status) {
    std::string words;
    for (const StatusWord& s : status_table) {
        // A bit that the table does not list adds no word.
        if ((status & s.bit) == 0) continue;
        if (!words.empty()) words += ' ';
        words += s.word;
    }
    return words;
}

// Order and repetition do not matter, and a text without words gives 0.
std::optional<uint8_t> status_from_words(const std::string& words) {
    std::istringstream in(words);
    uint8_t status = 0;
    for (std::string word; in >> word;) {
        bool known = false;
        for (const StatusWord& s : status_table) {
            if (word == s.word) {
                status |= s.bit;
                known = true;
            }
        }
        if (!known) return std::nullopt;
    }
    return status;
}

std::string key_value(const std::string& data, const kfcopy::KeyDefinition& key) {
    std::string value;
    for (const kfcopy::KeyPart& part : key.parts) {
        const size_t start = static_cast<size_t>(part.start);
        // Without this test, substr would throw for a start beyond the end of the data.
        if (start >= data.size()) break;
        // substr stops at the end of the data, so a part that reaches past it is cut short. Of the
        // bytes A B 0 C, the next line keeps "AB".
        const std::string bytes = data.substr(start, static_cast<size_t>(part.length));
        value += bytes.substr(0, bytes.find('\0'));
    }
    return value;
}

bool walk_rows(int16_t handle, bool with_deleted, const std::function<bool(const RecordRow&)>& take) {
    kf_handle_record& file = *handle_table[handle - 1];
    const std::vector<kfcopy::KeyDefinition> keys = kfcopy::key_definitions(file);
    std::vector<uint8_t> buffer(record_buffer_size);
    for (int length = kf_first_physical(handle, buffer.data());; length = kf_next_physical(handle, buffer.data())) {
        // A length of 0 stands for the end as well as for a failed read; kf_error tells them
        // apart.
        if (length == 0) return kf_error == KF_E_END_OF_FILE;
        // A deleted record is delivered with its length negated.
        const bool deleted = length < 0;
        if (deleted) {
            if (with_deleted && !take(row_of(file, keys, buffer.data(), -length))) break;
            continue;
        }
        // A live continuation comes with its head.
        if (file.prev_link != 0) continue;
        // The head is copied before its continuations are read, because they use the same buffer
        // and handle.
        RecordRow row = row_of(file, keys, buffer.data(), length);
        std::vector<RecordRow> chain;
        if (file.next_link != 0) {
            // The continuation calls move the handle's next position. It is put back afterwards so
            // that the walk goes on behind the head and not behind the chain.
            const int32_t walk_goes_on_at = file.next_position;
            for (int m = kf_next_continuation(handle, buffer.data()); m != 0;
                 m = kf_next_continuation(handle, buffer.data())) {
                RecordRow member = row_of(file, keys, buffer.data(), m);
                member.head = row.position;
                row.chain.push_back(member.position);
                chain.push_back(std::move(member));
            }
            // The loop also ends with 0 on a failed read, and then the head is not handed out with
            // half a chain.
            if (kf_error != KF_OK) return false;
            file.next_position = walk_goes_on_at;
        }
        if (!take(row)) break;
        for (const RecordRow& member : chain) {
            if (!take(member)) {
                // A break would leave only the inner loop, so the stop requested by take is
                // reported from here.
                kf_error = KF_OK;
                return false;
            }
        }
    }
    kf_error = KF_OK;
    return false;
}

}  // namespace kfutil
