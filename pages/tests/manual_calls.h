// The calls written in the manual's sources, and a session that makes them
// through the engine: shared by the tests that hold the manual to what the
// engine and the tools do.
//
// A call is a line of the form
//     [name =] kf_call(arguments)   -> result[, kf_error N][, buf "text"]
// (a /* comment */ may follow). Arguments are integers, the key type names,
// NULL, "strings" (C escapes \0 \xHH \" \\ \n), {lists} of integers for
// kf_create, the read buffer `buf`, and names bound by "name = kf_open(...)".
// Besides the kf_ calls a session knows two for setting up files:
// write_file("name"[, "bytes"]) makes a file of those bytes (or an empty
// one), write_at("name", position, "bytes") overwrites bytes of a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace manual {

struct Value {
    enum Kind { kInteger, kString, kList, kBuffer, kNull, kName } kind = kInteger;
    long integer = 0;
    std::string text;
    std::vector<std::int16_t> list;
};

struct Call {
    std::string where;  // file:line, for failure messages
    std::string bind;   // name to bind the result to, or empty
    std::string name;
    std::vector<Value> arguments;
    long result = 0;
    long error = 0;
    std::optional<std::string> buffer;
};

// The manual's source files, in name order (the order pagec reads them in).
std::vector<std::filesystem::path> manual_source_paths();

// The text of a call on a source line: a screen line, or the rest of a
// set-up line "@# > ..."; nothing for other directives and comments.
std::optional<std::string> call_text(const std::string& line);

// Reads a call; false when the text is not of the shape above.
bool parse_call(const std::string& text, const std::string& where, Call& call);

// Makes calls on the engine, keeping the read buffer and the names bound.
class Session {
public:
    // Makes the call and compares its result, kf_error (except for the
    // set-up calls, which leave it alone) and the start of the buffer with
    // what the call says; binds the result when asked. Returns "" when all
    // agree, else what differed.
    std::string check(const Call& call);

private:
    long run(const Call& call, std::string& fault);
    long integer(const Value& value, std::string& fault);
    const char* text(const Value& value, std::string& fault);

    char buffer_[33000] = {};  // room for the longest record
    std::map<std::string, long> names_;
};

// A fresh directory, made current for as long as this lives; the files the
// engine still holds open are closed and the directory removed afterwards.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path saved_;
};

}  // namespace manual
