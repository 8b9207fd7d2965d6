// Runs the examples of the manual through the engine, so that what the
// manual says a call returns is what the engine returns.
//
// In the manual's sources an example is a block of screen text between the
// comment lines "@# run" and "@# end". Every line of it that reads
//     [name =] kf_call(arguments)   -> result[, kf_error N][, buf "text"]
// is a call and its outcome (a /* comment */ may follow): the test makes the
// call and compares the result, kf_error (0 when the line does not name it)
// and the first bytes of the read buffer. Lines without "->" are the example's prose. A line "@# > call -> ..."
// inside a block is a call the reader does not see (set-up). Arguments are
// integers, the key type names, NULL, "strings" (C escapes \0 \xHH \" \\), {lists}
// of integers for kf_create, the read buffer `buf`, and names bound by
// "name = kf_open(...)"; a set-up line may also call write_file("name") or
// write_file("name", "bytes") to make a file that is not a keyed file. Each
// block runs in a fresh directory of its own.
#include "kf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>

namespace {

namespace fs = std::filesystem;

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

struct Example {
    std::string where;
    std::vector<Call> calls;
};

// ---- reading the examples out of the manual's sources ----------------------

std::string unescape(const std::string& quoted) {
    std::string out;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] != '\\') {
            out.push_back(quoted[i]);
            continue;
        }
        const char next = quoted[++i];
        if (next == 'x') {
            out.push_back(static_cast<char>(std::stoi(quoted.substr(i + 1, 2), nullptr, 16)));
            i += 2;
            continue;
        }
        out.push_back(next == '0' ? '\0' : next == 'n' ? '\n' : next);
    }
    return out;
}

std::vector<std::string> split_arguments(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            current.push_back(c);
            if (c == '\\') current.push_back(text[++i]);
            else if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') quoted = true;
        if (c == '{') ++depth;
        if (c == '}') --depth;
        if (c == ',' && depth == 0) {
            parts.push_back(current);
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    if (!current.empty() || !parts.empty()) parts.push_back(current);
    for (std::string& part : parts) {
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
    }
    return parts;
}

const std::map<std::string, long>& named_constants() {
    static const std::map<std::string, long> names = {
        {"ALPHABETIC", ALPHABETIC}, {"NUMERIC", NUMERIC}, {"ALPHANUMERIC", ALPHANUMERIC}, {"ASCII", ASCII}};
    return names;
}

Value parse_value(const std::string& text, const std::string& where) {
    Value value;
    if (text == "buf") {
        value.kind = Value::kBuffer;
    } else if (text == "NULL") {
        value.kind = Value::kNull;
    } else if (!text.empty() && text.front() == '"') {
        value.kind = Value::kString;
        value.text = unescape(text);
    } else if (!text.empty() && text.front() == '{') {
        value.kind = Value::kList;
        for (const std::string& item : split_arguments(text.substr(1, text.size() - 2))) {
            value.list.push_back(static_cast<std::int16_t>(parse_value(item, where).integer));
        }
    } else if (auto constant = named_constants().find(text); constant != named_constants().end()) {
        value.integer = constant->second;
    } else if (std::regex_match(text, std::regex("-?[0-9]+"))) {
        value.integer = std::stol(text);
    } else {
        value.kind = Value::kName;  // looked up when the call runs
        value.text = text;
    }
    return value;
}

bool parse_call(const std::string& line, const std::string& where, Call& call) {
    static const std::regex shape(
        R"(^\s*(?:([a-z]\w*)\s*=\s*)?(kf_\w+|write_file)\((.*)\)\s*->\s*(-?[0-9]+)(?:,\s*kf_error\s+([0-9]+))?(?:,\s*buf\s+("(?:[^"\\]|\\.)*"))?\s*(?:/\*.*\*/\s*)?$)");
    std::smatch match;
    if (!std::regex_match(line, match, shape)) return false;
    call.where = where;
    call.bind = match[1];
    call.name = match[2];
    for (const std::string& argument : split_arguments(match[3])) call.arguments.push_back(parse_value(argument, where));
    call.result = std::stol(match[4]);
    call.error = match[5].matched ? std::stol(match[5]) : 0;
    if (match[6].matched) call.buffer = unescape(match[6]);
    return true;
}

std::vector<Example> read_examples(std::vector<std::string>& faults) {
    std::vector<Example> examples;
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(MANUAL_SOURCES)) {
        if (entry.path().extension() == ".pages") sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    for (const fs::path& source : sources) {
        std::ifstream in(source);
        std::string line;
        int number = 0;
        Example* open = nullptr;
        while (std::getline(in, line)) {
            ++number;
            const std::string where = source.filename().string() + ":" + std::to_string(number);
            if (line.rfind("@# run", 0) == 0) {
                examples.push_back({where, {}});
                open = &examples.back();
                continue;
            }
            if (!open) continue;
            if (line.rfind("@# end", 0) == 0) {
                if (open->calls.empty()) faults.push_back(where + ": an example without calls");
                open = nullptr;
                continue;
            }
            std::string text = line;
            if (line.rfind("@# >", 0) == 0) {
                text = line.substr(4);
            } else if (line.rfind('@', 0) == 0) {
                continue;  // another directive or comment
            }
            if (text.find("->") == std::string::npos) continue;
            if (std::regex_search(text, std::regex(R"(\\0[0-7])"))) {
                faults.push_back(where + ": \\0 before a digit is an octal escape in C: " + text);
                continue;
            }
            Call call;
            if (!parse_call(text, where, call)) {
                faults.push_back(where + ": cannot read this call: " + text);
                continue;
            }
            open->calls.push_back(std::move(call));
        }
        if (open) faults.push_back(open->where + ": an example without \"@# end\"");
    }
    return examples;
}

// ---- running them ------------------------------------------------------------

class Session {
public:
    long run(const Call& call, std::string& fault);
    char* buffer() { return buffer_; }
    void bind(const std::string& name, long value) { names_[name] = value; }

private:
    long integer(const Value& value, std::string& fault);
    const char* text(const Value& value, std::string& fault);

    char buffer_[33000] = {};  // room for the longest record
    std::map<std::string, long> names_;
};

long Session::integer(const Value& value, std::string& fault) {
    if (value.kind == Value::kName) {
        auto it = names_.find(value.text);
        if (it != names_.end()) return it->second;
        fault = "unknown name " + value.text;
        return 0;
    }
    if (value.kind != Value::kInteger) fault = "an integer was expected";
    return value.integer;
}

const char* Session::text(const Value& value, std::string& fault) {
    if (value.kind == Value::kNull) return nullptr;
    if (value.kind == Value::kBuffer) return buffer_;
    if (value.kind != Value::kString) fault = "a string was expected";
    return value.text.c_str();
}

long Session::run(const Call& call, std::string& fault) {
    const std::vector<Value>& a = call.arguments;
    auto need = [&](std::size_t count) {
        if (a.size() < count) fault = "too few arguments";
        return a.size() >= count;
    };
    auto handle = [&]() { return static_cast<std::int16_t>(integer(a[0], fault)); };
    auto i16 = [&](std::size_t at) { return static_cast<std::int16_t>(integer(a[at], fault)); };
    // The key parts of a variadic call, from argument `first` on.
    std::vector<const char*> parts;
    auto collect_parts = [&](std::size_t first) {
        for (std::size_t i = first; i < a.size(); ++i) parts.push_back(text(a[i], fault));
        if (parts.size() > 4) fault = "at most four key parts";
        parts.resize(4, nullptr);
    };
    using Keyed = std::int16_t (*)(std::int16_t, void*, ...);
    auto keyed = [&](Keyed f) -> long {
        if (!need(2)) return 0;
        collect_parts(2);
        return f(handle(), buffer_, parts[0], parts[1], parts[2], parts[3]);
    };
    using Walk = std::int16_t (*)(std::int16_t, void*);
    const std::map<std::string, Walk> walks = {
        {"kf_first", kf_first}, {"kf_next", kf_next}, {"kf_last", kf_last}, {"kf_prev", kf_prev},
        {"kf_next_prefix", kf_next_prefix}, {"kf_prev_prefix", kf_prev_prefix},
        {"kf_first_physical", kf_first_physical}, {"kf_next_physical", kf_next_physical},
        {"kf_last_physical", kf_last_physical}, {"kf_prev_physical", kf_prev_physical},
        {"kf_next_continuation", kf_next_continuation}, {"kf_prev_continuation", kf_prev_continuation}};
    using Store = std::int16_t (*)(std::int16_t, const void*, std::int16_t);
    const std::map<std::string, Store> stores = {
        {"kf_add", kf_add}, {"kf_add_unkeyed", kf_add_unkeyed},
        {"kf_append_continuation", kf_append_continuation}, {"kf_rewrite", kf_rewrite}};
    const std::string& n = call.name;

    if (auto walk = walks.find(n); walk != walks.end()) {
        if (!need(1)) return 0;
        return walk->second(handle(), buffer_);
    }
    if (auto store = stores.find(n); store != stores.end()) {
        if (!need(3)) return 0;
        // The data is copied so that a length beyond the text reads zeros, not
        // whatever follows the string.
        std::vector<char> data(sizeof buffer_, 0);
        const char* source = text(a[1], fault);
        std::memcpy(data.data(), source, a[1].kind == Value::kString ? a[1].text.size() : sizeof buffer_);
        return store->second(handle(), data.data(), i16(2));
    }
    if (n == "kf_find") return keyed(kf_find);
    if (n == "kf_find_ge") return keyed(kf_find_ge);
    if (n == "kf_find_le") return keyed(kf_find_le);
    if (n == "kf_find_prefix") return keyed(kf_find_prefix);
    if (n == "kf_exists" || n == "kf_is_locked") {
        if (!need(1)) return 0;
        collect_parts(1);
        const int h = handle();
        return n == "kf_exists" ? kf_exists(h, parts[0], parts[1], parts[2], parts[3])
                                : kf_is_locked(h, parts[0], parts[1], parts[2], parts[3]);
    }
    if (n == "kf_create") {
        if (!need(4)) return 0;
        if (a[3].kind != Value::kList) fault = "kf_create takes a {list}";
        return kf_create(text(a[0], fault), i16(1), i16(2), a[3].list.data());
    }
    if (n == "kf_open") {
        if (!need(3)) return 0;
        return kf_open(text(a[0], fault), i16(1), i16(2));
    }
    if (n == "kf_close" && need(1)) return kf_close(handle());
    if (n == "kf_commit" && need(1)) return kf_commit(handle());
    if (n == "kf_lock" && need(1)) return kf_lock(handle());
    if (n == "kf_unlock" && need(1)) return kf_unlock(handle());
    if (n == "kf_file_size" && need(1)) return kf_file_size(handle());
    if (n == "kf_select_key" && need(2)) return kf_select_key(handle(), i16(1));
    if (n == "kf_set_read_limit" && need(2)) return kf_set_read_limit(handle(), i16(1));
    if (n == "kf_count_records" && need(2)) return kf_count_records(handle(), i16(1));
    if (n == "write_file" && need(1)) {  // set-up: a file of the bytes given, or an empty one
        std::ofstream out(text(a[0], fault), std::ios::binary);
        if (a.size() > 1) out << std::string(text(a[1], fault), a[1].text.size());
        return out ? 1 : 0;
    }
    if (n == "kf_delete" && need(2)) return kf_delete(handle(), text(a[1], fault));
    if (n == "kf_undelete" && need(2)) return kf_undelete(handle(), text(a[1], fault));
    if (fault.empty()) fault = "the examples cannot run " + n;
    return 0;
}

// Each example runs in a directory of its own, which is removed afterwards.
class ExampleDirectory {
public:
    ExampleDirectory() {
        char pattern[] = "/tmp/manual-example-XXXXXX";
        path_ = mkdtemp(pattern);
        saved_ = fs::current_path();
        fs::current_path(path_);
    }
    ~ExampleDirectory() {
        for (std::int16_t h = 1; h <= handle_table_size; ++h) {
            if (handle_table[h - 1]) kf_close(h);
        }
        fs::current_path(saved_);
        fs::remove_all(path_);
    }

private:
    fs::path path_;
    fs::path saved_;
};

TEST(ManualExamples, EveryStatedResultIsWhatTheEngineReturns) {
    std::vector<std::string> faults;
    const std::vector<Example> examples = read_examples(faults);
    EXPECT_THAT(faults, ::testing::IsEmpty());
    ASSERT_FALSE(examples.empty());
    for (const Example& example : examples) {
        ExampleDirectory directory;
        Session session;
        for (const Call& call : example.calls) {
            std::string fault;
            kf_error = -1;  // so that a call that forgets to set it is seen
            const long result = session.run(call, fault);
            const long error = kf_error;
            ASSERT_EQ(fault, "") << call.where;
            EXPECT_EQ(result, call.result) << call.where << ": " << call.name;
            if (call.name != "write_file") {
                EXPECT_EQ(error, call.error) << call.where << ": " << call.name << " left kf_error " << error;
            }
            if (call.buffer) {
                EXPECT_EQ(std::string(session.buffer(), call.buffer->size()), *call.buffer) << call.where;
            }
            if (!call.bind.empty()) session.bind(call.bind, result);
        }
    }
}

// The table of error codes: the lines between "@# codes" and "@# end" name
// each code and its constant. Every code the engine has is listed, under the
// name kf_strerror gives it.
TEST(ManualErrorTable, ListsEveryCodeUnderItsName) {
    std::map<int, std::string> listed;
    for (const auto& entry : fs::directory_iterator(MANUAL_SOURCES)) {
        std::ifstream in(entry.path());
        bool open = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("@# codes", 0) == 0) open = true;
            if (line.rfind("@# end", 0) == 0) open = false;
            std::smatch match;
            if (open && std::regex_match(line, match, std::regex(R"(^\s*([0-9]+)(\+k)?\s+(KF_\w+)\s.*)"))) {
                listed[std::stoi(match[1])] = match[3];
            }
        }
    }
    for (int code = 0; code < 100; ++code) {
        const std::string message = kf_strerror(static_cast<std::int16_t>(code));
        const bool duplicate_family = (code > 30 && code < 40) || (code > 40 && code < 50) || (code > 50 && code < 60);
        if (message == "unknown error code" || duplicate_family) {
            EXPECT_FALSE(listed.count(code)) << code;
            continue;
        }
        ASSERT_TRUE(listed.count(code)) << "code " << code << " is missing: " << message;
        EXPECT_EQ(message.substr(0, message.find(':')), listed[code]) << code;
    }
    // The page on the globals quotes this message.
    EXPECT_STREQ(kf_strerror(KF_E_NOT_FOUND), "KF_E_NOT_FOUND: key not found");
}

// The complete C program of the page on building: the lines between
// "@# program c" and "@# end", compiled against the library and run twice
// (the second run finds the file already made).
TEST(ManualCProgram, CompilesAndPrintsWhatThePageSays) {
    std::string program;
    for (const auto& entry : fs::directory_iterator(MANUAL_SOURCES)) {
        std::ifstream in(entry.path());
        bool open = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("@# program c", 0) == 0) {
                open = true;
                continue;
            }
            if (line.rfind("@# end", 0) == 0) open = false;
            if (open) program += (line.rfind("    ", 0) == 0 ? line.substr(4) : line) + "\n";
        }
    }
    ASSERT_FALSE(program.empty());
    ExampleDirectory directory;
    std::ofstream("people.c") << program;
    const std::string compile = std::string(C_COMPILER) + " " + PROGRAM_FLAGS + " -Wall -Werror -o people people.c -I" +
                                KF_INCLUDE_DIR + " " + KF_STATIC + " 2> compile.err";
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(std::system("./people > people.out"), 0);
        std::ifstream out("people.out");
        std::string printed((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        EXPECT_EQ(printed, "found SMITH\n") << "run " << run;
    }
}

}  // namespace
