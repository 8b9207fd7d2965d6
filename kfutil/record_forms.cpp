// record_forms.cpp - writing and reading record rows as CSV and JSON Lines.
#include "record_forms.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

#include "text_escape.h"

namespace kfutil {

namespace {

using json = nlohmann::ordered_json;

// A view, not a copy: the string must outlive it.
std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string text_of(const std::string& bytes) { return kfcheck::escaped_text(bytes_of(bytes)); }

// A byte NN as the character U+00NN, in UTF-8.
std::string latin1_to_utf8(const std::string& bytes) {
    // Bytes below 0x80 stay as they are; others become two bytes, the top two bits in the first
    // and the low six in the second. E9 gives C3 A9. The result is always valid UTF-8, which the
    // JSON writer requires.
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

// Whether the bytes are well-formed UTF-8: no stray or missing
// continuation bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(const std::string& bytes) {
    // The lead byte tells how many continuation bytes follow and supplies the top bits of the
    // code. C0 and C1 are refused at once because they could only begin overlong forms, F5 and
    // above because they lie past U+10FFFF.
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t more;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, code = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= bytes.size()) return false;  // cut short
        for (size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // The table gives the smallest code that needs each length. E0 80 80 decodes to 0, below
        // 0x800 for two continuation bytes, so it is overlong. This check also catches F4 90 80
        // 80, whose lead byte is allowed but whose code is 0x110000.
        if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

// A row whose data and keys are all UTF-8 is written as text.
bool row_is_utf8(const RecordRow& row) {
    if (!is_utf8(row.data)) return false;
    for (const auto& key : row.keys) {
        // A missing key is written as null and so has no say in the choice.
        if (key && !is_utf8(*key)) return false;
    }
    return true;
}

// The bytes back from characters U+0000 ... U+00FF; none for any other.
std::optional<std::string> utf8_to_latin1(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            // C2 and C3 are the lead bytes for U+0080 to U+00FF. C3 A9 gives 3 << 6, or C0, joined
            // with 29: the byte E9. The second byte is not checked here, because the JSON parser
            // has already refused malformed UTF-8.
            bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

std::string csv_field(const std::string& text) {
    // Quotes are added just where the text holds a comma, a quote or a line end; a"b is written as
    // "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Separated by spaces rather than commas, so the list stays one CSV field without quotes.
std::string positions_text(const std::vector<int64_t>& positions) {
    std::string text;
    for (int64_t p : positions) text += (text.empty() ? "" : " ") + std::to_string(p);
    return text;
}

std::optional<int64_t> number_in(const std::string& text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "12a" stops early, an empty text or a leading space does
    // not parse, and a value too large for 64 bits sets the error. Zero is refused because it
    // stands for "no head" in the rows.
    if (error != std::errc{} || stop != end || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<RowForm> row_form_named(const std::string& name) {
    if (name == "csv") return RowForm::csv;
    if (name == "jsonl") return RowForm::jsonl;
    return std::nullopt;
}

// The columns must match the order in form_line, and key_count the number of keys in each row, or
// the reader refuses the rows for having the wrong number of fields.
std::string form_header(RowForm form, int key_count) {
    if (form != RowForm::csv) return "";
    std::string line = "position,status,head,chain";
    for (int k = 0; k < key_count; ++k) line += ",key" + std::to_string(k);
    return line + ",data\r\n";
}

std::string form_line(RowForm form, const RecordRow& row) {
    if (form == RowForm::csv) {
        // A head of zero and an empty chain give empty fields, so the number of commas never
        // changes. A live record at 512 with key AB and data AB1 becomes 512,,,,AB,AB1.
        std::string line = std::to_string(row.position) + "," + csv_field(status_words(row.status)) + "," +
                           (row.head != 0 ? std::to_string(row.head) : "") + "," + positions_text(row.chain);
        // A missing key and an empty one both come out as an empty field here; JSON Lines keeps
        // them apart with null. Escaping comes first and CSV quoting second, and the reader undoes
        // them in the reverse order.
        for (const auto& key : row.keys) line += "," + (key ? csv_field(text_of(*key)) : "");
        return line + "," + csv_field(text_of(row.data)) + "\r\n";
    }
    // The choice is made for the row as a whole, since one "utf8" flag covers its data and all its
    // keys. A single key that is not UTF-8 puts every text of the row into the
    // one-character-per-byte form.
    const bool text = form == RowForm::jsonl && row_is_utf8(row);
    const auto string_of = [text](const std::string& bytes) { return text ? bytes : latin1_to_utf8(bytes); };
    // The ordered JSON type keeps fields in the order in which they are set, so the lines have a
    // steady layout.
    json object = json::object();
    if (text) object["utf8"] = true;
    object["position"] = row.position;
    object["status"] = status_words(row.status);
    if (row.head != 0) object["head"] = row.head;
    if (!row.chain.empty()) object["chain"] = row.chain;
    for (size_t k = 0; k < row.keys.size(); ++k) {
        const auto& key = row.keys[k];
        object["key" + std::to_string(k)] = key ? json(string_of(*key)) : json(nullptr);
    }
    object["data"] = string_of(row.data);
    // Text goes out as UTF-8, readable as it stands; one character a byte
    // stays in \u escapes, as before.
    return object.dump(-1, ' ', !text) + "\n";
}

// Names the line where the row began, not where reading stopped, which may be further on when a
// quoted field runs over several lines.
bool RowReader::fault(const std::string& what) {
    error_ = "line " + std::to_string(row_line_) + ": " + what;
    return false;
}

// The error is cleared first, so after a false return an empty error means the end of the input
// and any other text a faulty row.
bool RowReader::next(InputRow& row) {
    error_.clear();
    return form_ == RowForm::csv ? next_csv(row) : next_json(row);
}

// One CSV record: fields separated by commas, a quoted field running over
// line ends and doubling its quotes. False at the end of the input.
bool RowReader::read_csv_record(std::vector<std::string>& fields) {
    fields.clear();
    // The end of input is looked for before a record begins. Later in the loop it merely closes a
    // last record that has no line end.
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
            // Line ends inside quotes belong to the field but still count, so the numbers of later
            // rows match the file.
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
            // A quote opens a field just at its start; inside unquoted text, as in ab"c, it is an
            // ordinary character. For example, a,"b,""c""" reads as two fields: a and b,"c".
            quoted = was_quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
            was_quoted = false;
        } else if (c == '\r' && in_.peek() == '\n') {
            // Drops the CR of a CRLF outside quotes; the LF then ends the record on the next turn.
            // A CR on its own does not end a line.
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
    // The last field has no comma after it, so it is added here. A record therefore has at least
    // one field, and a blank line gives a single empty one.
    fields.push_back(std::move(field));
    return true;
}

bool RowReader::next_csv(InputRow& row) {
    std::vector<std::string> fields;
    if (columns_.empty()) {
        // The first call reads the header into columns_, which later calls find filled. A false
        // return without an error means that the input was empty, which is reported as a missing
        // header rather than as the normal end.
        if (!read_csv_record(columns_)) return error_.empty() ? fault("no header line naming the columns") : false;
        if (std::find(columns_.begin(), columns_.end(), "data") == columns_.end()) {
            return fault("the header line names no column \"data\"");
        }
    }
    for (;;) {
        if (!read_csv_record(fields)) return false;
        // Blank lines are noted and passed over, not treated as rows.
        if (fields.size() != 1 || !fields[0].empty()) break;
        blank_lines_.push_back(row_line_);
    }
    if (fields.size() != columns_.size()) {
        return fault(std::to_string(fields.size()) + " fields, but the header names " +
                     std::to_string(columns_.size()) + " columns");
    }
    row = InputRow{};
    row.line = row_line_;
    // Fields are matched by column name, so the columns may come in any order. Others, such as
    // chain and the keys, are ignored: the rows carry their data and head, and nothing read here
    // depends on those columns.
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
        // Each row is one physical line, so the row's line and the running count are the same
        // here, unlike in CSV.
        row_line_ = ++line_;
        if (text.find_first_not_of(" \t\r") != std::string::npos) break;
        blank_lines_.push_back(row_line_);
    }
    // The false argument turns off exceptions: bad JSON gives a discarded value, which becomes a
    // fault naming the line.
    const json object = json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return fault("not a JSON object");
    row = InputRow{};
    row.line = row_line_;
    const auto data = object.find("data");
    if (data == object.end() || !data->is_string()) return fault("no \"data\" text");
    // "utf8": true says the data is text, its bytes its UTF-8; without it
    // each character U+0000 ... U+00FF is one byte, as rows were written
    // before text was written as text.
    const auto utf8 = object.find("utf8");
    if (utf8 != object.end() && !utf8->is_boolean()) return fault("\"utf8\" " + utf8->dump() + " is not true or false");
    const bool as_text = utf8 != object.end() && utf8->get<bool>();
    const std::string given = data->get<std::string>();
    // Text is taken with its UTF-8 bytes unchanged, otherwise each character shrinks to one byte.
    // The character U+00E9 is thus two bytes, C3 A9, with the flag and the single byte E9 without
    // it.
    const auto bytes = as_text ? std::optional<std::string>(given) : utf8_to_latin1(given);
    if (!bytes) return fault("the data holds a character above U+00FF, which is no byte");
    row.data = *bytes;
    if (const auto status = object.find("status"); status != object.end()) {
        // A status that is not a string fails like an unknown word. A missing status leaves the
        // default bits in place.
        const auto bits = status->is_string() ? status_from_words(status->get<std::string>()) : std::nullopt;
        if (!bits) return fault("status " + status->dump() + " is not made of deleted, locked, unkeyed");
        row.status = *bits;
    }
    for (const char* name : {"position", "head"}) {
        const auto field = object.find(name);
        if (field == object.end() || field->is_null()) continue;
        // Fractions and quoted numbers are refused. An unsigned number above the signed 64-bit
        // range turns negative when converted, so the same test refuses it.
        if (!field->is_number_integer() || field->get<int64_t>() <= 0) {
            return fault(std::string(name) + " " + field->dump() + " is not a position");
        }
        (std::string(name) == "position" ? row.position : row.head) = field->get<int64_t>();
    }
    return true;
}

}  // namespace kfutil
