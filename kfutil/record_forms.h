// record_forms.h - record rows as text: CSV (RFC 4180) and JSON Lines.
//
// Both forms carry the same fields, named alike: position, status (the
// words of status_words), head (a continuation's chain head), chain (a
// head's continuations), key0 ... (each key's value) and data. Record bytes
// are written losslessly:
//   CSV    printable ASCII as it is, a backslash as \\, every other byte as
//          \xNN (two hex digits); the chain as positions separated by spaces;
//          lines end in CR LF, a field is quoted when it holds a comma or a
//          quote, and the first line names the columns.
//   JSON   one object a line; head and chain only where they apply, a key
//          of an unkeyed record null. A row whose data and keys are all
//          well-formed UTF-8 says "utf8": true and holds them as text, in
//          UTF-8; any other row (and every row of jsonl_bytes) holds a byte
//          NN as the character U+00NN, so that bytes outside printable ASCII
//          are \u escapes. Reading takes both, and rows without the
//          marker as bytes, as they were always written.
// Reading takes what the writing gives, and also CSV made elsewhere (other
// columns, any order, quoted line breaks) or JSON written by hand; only the
// data is required.
#ifndef ORVANEL_KFUTIL_RECORD_FORMS_H
#define ORVANEL_KFUTIL_RECORD_FORMS_H

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "record_rows.h"

namespace kfutil {

// jsonl_bytes writes every row one character a byte, as jsonl did before it
// wrote text as text; it reads as jsonl.
enum class RowForm { csv, jsonl, jsonl_bytes };

// The form named "csv" or "jsonl", or none.
std::optional<RowForm> row_form_named(const std::string& name);

// What comes before the first row (the CSV header line; nothing for JSON).
std::string form_header(RowForm form, int key_count);

// One row as a line of the form, its line end included.
std::string form_line(RowForm form, const RecordRow& row);

// A row read back: the fields that the import uses, and where it stood.
struct InputRow {
    long line = 0;                     // the line on which the row starts
    std::optional<int64_t> position;   // where the record was; none when not given
    uint8_t status = 0;
    std::optional<int64_t> head;       // a continuation's chain head
    std::string data;
};

// Reads rows one after another from a stream of one form.
class RowReader {
public:
    RowReader(std::istream& in, RowForm form) : in_(in), form_(form) {}
    // The next row: true with `row` filled, false at the end or on a fault,
    // when error() says what is wrong (empty at the end).
    bool next(InputRow& row);
    const std::string& error() const { return error_; }
    // The lines passed over as blank (no row: a record holds at least one
    // byte), for the import to name.
    const std::vector<long>& blank_lines() const { return blank_lines_; }

private:
    bool next_csv(InputRow& row);
    bool next_json(InputRow& row);
    bool read_csv_record(std::vector<std::string>& fields);
    bool fault(const std::string& what);

    std::istream& in_;
    RowForm form_;
    long line_ = 0;  // lines read so far
    long row_line_ = 0;
    std::vector<std::string> columns_;  // CSV: the header's names
    std::string error_;
    std::vector<long> blank_lines_;
};

}  // namespace kfutil

#endif
