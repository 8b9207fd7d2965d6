// record_forms.cpp - writing and reading record rows as CSV and JSON Lines.
#include "record_forms.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

#include "text_escape.h"

namespace kfutil {

namespace {

using json = nlohmann::ordered_json;

std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string text_of(const std::string& bytes) { return kfcheck::escaped_text(bytes_of(bytes)); }

// A byte NN as the character U+00NN, in UTF-8.
std::string latin1_to_utf8(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// The bytes back from characters U+0000 ... U+00FF; none for any other.
std::optional<std::string> utf8_to_latin1(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string positions_text(const std::vector<int64_t>& positions) {
    std::string text;
    for (int64_t p : positions) text += (text.empty() ? "" : " ") + std::to_string(p);
    return text;
}

std::optional<int64_t> number_in(const std::string& text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<RowForm> row_form_named(const std::string& name) {
    if (name == "csv") return RowForm::csv;
    if (name == "jsonl") return RowForm::jsonl;
    return std::nullopt;
}

std::string form_header(RowForm form, int key_count) {
    if (form == RowForm::jsonl) return "";
    std::string line = "position,status,head,chain";
    for (int k = 0; k < key_count; ++k) line += ",key" + std::to_string(k);
    return line + ",data\r\n";
}

std::string form_line(RowForm form, const RecordRow& row) {
    if (form == RowForm::csv) {
        std::string line = std::to_string(row.position) + "," + csv_field(status_words(row.status)) + "," +
                           (row.head != 0 ? std::to_string(row.head) : "") + "," + positions_text(row.chain);
        for (const auto& key : row.keys) line += "," + (key ? csv_field(text_of(*key)) : "");
        return line + "," + csv_field(text_of(row.data)) + "\r\n";
    }
    json object = json::object();
    object["position"] = row.position;
    object["status"] = status_words(row.status);
    if (row.head != 0) object["head"] = row.head;
    if (!row.chain.empty()) object["chain"] = row.chain;
    for (size_t k = 0; k < row.keys.size(); ++k) {
        const auto& key = row.keys[k];
        object["key" + std::to_string(k)] = key ? json(latin1_to_utf8(*key)) : json(nullptr);
    }
    object["data"] = latin1_to_utf8(row.data);
    return object.dump(-1, ' ', true) + "\n";
}

bool RowReader::fault(const std::string& what) {
    error_ = "line " + std::to_string(row_line_) + ": " + what;
    return false;
}

bool RowReader::next(InputRow& row) {
    error_.clear();
    return form_ == RowForm::csv ? next_csv(row) : next_json(row);
}

// One CSV record: fields separated by commas, a quoted field running over
// line ends and doubling its quotes. False at the end of the input.
bool RowReader::read_csv_record(std::vector<std::string>& fields) {
    fields.clear();
    if (in_.peek() == std::char_traits<char>::eof()) return false;
    row_line_ = line_ + 1;
    std::string field;
    bool quoted = false, was_quoted = false;
    for (int c = in_.get();; c = in_.get()) {
        if (c == std::char_traits<char>::eof()) {
            if (quoted) return fault("a quoted field is not closed");
            break;
        }
        if (quoted) {
            if (c == '\n') ++line_;
            if (c != '"') {
                field += static_cast<char>(c);
            } else if (in_.peek() == '"') {
                field += '"';
                in_.get();
            } else {
                quoted = false;
            }
        } else if (c == '"' && field.empty() && !was_quoted) {
            quoted = was_quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
            was_quoted = false;
        } else if (c == '\r' && in_.peek() == '\n') {
            continue;
        } else if (c == '\n') {
            ++line_;
            break;
        } else if (was_quoted) {
            return fault("text after a quoted field");
        } else {
            field += static_cast<char>(c);
        }
    }
    fields.push_back(std::move(field));
    return true;
}

bool RowReader::next_csv(InputRow& row) {
    std::vector<std::string> fields;
    if (columns_.empty()) {
        if (!read_csv_record(columns_)) return error_.empty() ? fault("no header line naming the columns") : false;
        if (std::find(columns_.begin(), columns_.end(), "data") == columns_.end()) {
            return fault("the header line names no column \"data\"");
        }
    }
    for (;;) {
        if (!read_csv_record(fields)) return false;
        if (fields.size() != 1 || !fields[0].empty()) break;
        blank_lines_.push_back(row_line_);
    }
    if (fields.size() != columns_.size()) {
        return fault(std::to_string(fields.size()) + " fields, but the header names " +
                     std::to_string(columns_.size()) + " columns");
    }
    row = InputRow{};
    row.line = row_line_;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const std::string& name = columns_[i];
        const std::string& value = fields[i];
        if (name == "data") {
            const auto bytes = kfcheck::unescaped_text(value);
            if (!bytes) return fault("the data holds a backslash that is neither \\\\ nor \\xNN");
            row.data = *bytes;
        } else if (name == "status") {
            const auto status = status_from_words(value);
            if (!status) return fault("status \"" + value + "\" is not made of deleted, locked, unkeyed");
            row.status = *status;
        } else if ((name == "position" || name == "head") && !value.empty()) {
            const auto number = number_in(value);
            if (!number) return fault(name + " \"" + value + "\" is not a position");
            (name == "position" ? row.position : row.head) = number;
        }
    }
    return true;
}

bool RowReader::next_json(InputRow& row) {
    std::string text;
    for (;;) {
        if (!std::getline(in_, text)) return false;
        row_line_ = ++line_;
        if (text.find_first_not_of(" \t\r") != std::string::npos) break;
        blank_lines_.push_back(row_line_);
    }
    const json object = json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return fault("not a JSON object");
    row = InputRow{};
    row.line = row_line_;
    const auto data = object.find("data");
    if (data == object.end() || !data->is_string()) return fault("no \"data\" text");
    const auto bytes = utf8_to_latin1(data->get<std::string>());
    if (!bytes) return fault("the data holds a character above U+00FF, which is no byte");
    row.data = *bytes;
    if (const auto status = object.find("status"); status != object.end()) {
        const auto bits = status->is_string() ? status_from_words(status->get<std::string>()) : std::nullopt;
        if (!bits) return fault("status " + status->dump() + " is not made of deleted, locked, unkeyed");
        row.status = *bits;
    }
    for (const char* name : {"position", "head"}) {
        const auto field = object.find(name);
        if (field == object.end() || field->is_null()) continue;
        if (!field->is_number_integer() || field->get<int64_t>() <= 0) {
            return fault(std::string(name) + " " + field->dump() + " is not a position");
        }
        (std::string(name) == "position" ? row.position : row.head) = field->get<int64_t>();
    }
    return true;
}

}  // namespace kfutil
