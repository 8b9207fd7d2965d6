// manual_calls.cpp - reading the manual's calls and making them through the
// engine.
#include "manual_calls.h"

#include "kf.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>

namespace manual {

namespace fs = std::filesystem;

namespace {

// Turns a quoted literal into its bytes; the loop bounds leave out the two quotes. \x takes
// exactly two hex digits: for \x41b the index stands on the x, "41" gives the byte "A", and
// skipping two places leaves the b as an ordinary character. \0 and \n are translated, and any
// other escaped character stands for itself.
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

// Splits at commas outside strings and braces: 1, {2, 3}, "a,b" gives three parts. Quotes, escapes
// and braces stay in the parts, because parse_value tells the kinds apart by them.
std::vector<std::string> split_arguments(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            current.push_back(c);
            // The escaped character is copied along with its backslash, so an escaped quote does
            // not end the string.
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
    // Empty text gives no arguments at all, while a comma at the end gives a last, empty one.
    if (!current.empty() || !parts.empty()) parts.push_back(current);
    for (std::string& part : parts) {
        // A part of blanks only becomes empty: the first erase removes everything, and in the
        // second npos + 1 wraps round to 0.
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

// The order of the tests matters: buf, NULL and the named constants are also plain words and would
// otherwise end as names to look up.
Value parse_value(const std::string& text) {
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
        // The braces are cut off and each item goes through parse_value again, so constants work
        // inside a list. Items are narrowed to 16 bits because kf_create is given the list as an
        // array of that type.
        for (const std::string& item : split_arguments(text.substr(1, text.size() - 2))) {
            value.list.push_back(static_cast<std::int16_t>(parse_value(item).integer));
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

// These two are run with file streams and not by the engine, so check() does not compare kf_error
// after them.
bool is_set_up_call(const std::string& name) { return name == "write_file" || name == "write_at"; }

}  // namespace

std::vector<fs::path> manual_source_paths() {
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(MANUAL_SOURCES)) {
        if (entry.path().extension() == ".pages") sources.push_back(entry.path());
    }
    // A directory is listed in no particular order; sorting makes each run take the files in the
    // same one.
    std::sort(sources.begin(), sources.end());
    return sources;
}

std::optional<std::string> call_text(const std::string& line) {
    // The four characters of the mark are cut off. The blank that may follow stays, as parse_call
    // allows leading space. Other lines starting with @ give nothing, and the rest pass unchanged.
    if (line.rfind("@# >", 0) == 0) return line.substr(4);
    if (line.rfind('@', 0) == 0) return std::nullopt;
    return line;
}

bool parse_call(const std::string& text, const std::string& where, Call& call) {
    // Groups: 1 the name to bind, 2 the function, 3 the arguments, 4 the result, 5 kf_error, 6 the
    // start of the buffer. In h = kf_open("a", 1, 2) -> 1 the first is h and the last two are
    // missing. The expression is compiled once and kept.
    static const std::regex shape(
        R"(^\s*(?:([a-z]\w*)\s*=\s*)?(kf_\w+|write_file|write_at)\((.*)\)\s*->\s*(-?[0-9]+)(?:,\s*kf_error\s+([0-9]+))?(?:,\s*buf\s+("(?:[^"\\]|\\.)*"))?\s*(?:/\*.*\*/\s*)?$)");
    std::smatch match;
    if (!std::regex_match(text, match, shape)) return false;
    call.where = where;
    call.bind = match[1];
    call.name = match[2];
    // Arguments are appended and `buffer` is set only when the line has one, so `call` must be
    // fresh for each line. When the line does not match, it is left untouched.
    for (const std::string& argument : split_arguments(match[3])) call.arguments.push_back(parse_value(argument));
    call.result = std::stol(match[4]);
    // A line that does not mention kf_error expects 0.
    call.error = match[5].matched ? std::stol(match[5]) : 0;
    if (match[6].matched) call.buffer = unescape(match[6]);
    return true;
}

std::string Session::check(const Call& call) {
    std::string fault;
    kf_error = -1;  // so that a call that forgets to set it is seen
    const long result = run(call, fault);
    const long error = kf_error;
    // A fault means the example itself could not be carried out, so nothing is compared and no
    // name is bound.
    if (!fault.empty()) return call.where + ": " + fault;
    std::string differences;
    if (result != call.result) {
        differences += call.where + ": " + call.name + " returned " + std::to_string(result) + ", not " +
                       std::to_string(call.result) + "\n";
    }
    if (!is_set_up_call(call.name) && error != call.error) {
        differences += call.where + ": " + call.name + " left kf_error " + std::to_string(error) + ", not " +
                       std::to_string(call.error) + "\n";
    }
    // Only as many bytes as the example shows are compared. The length is given explicitly, so NUL
    // bytes count too.
    if (call.buffer && std::string(buffer_, call.buffer->size()) != *call.buffer) {
        differences += call.where + ": " + call.name + " left the buffer beginning otherwise\n";
    }
    // The name gets the value really returned, even if it differs from the expected one, so later
    // calls work on the handle the engine gave out.
    if (!call.bind.empty()) names_[call.bind] = result;
    return differences;
}

long Session::integer(const Value& value, std::string& fault) {
    // Names are resolved here and not while parsing, because their values come from calls run
    // earlier in the same session.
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
    // The shared buffer can serve as an argument, so a call may use what an earlier one has read.
    // The other pointers reach into `value` and last only as long as the call does.
    if (value.kind == Value::kBuffer) return buffer_;
    if (value.kind != Value::kString) fault = "a string was expected";
    return value.text.c_str();
}

long Session::run(const Call& call, std::string& fault) {
    const std::vector<Value>& a = call.arguments;
    // Has to succeed before handle(), i16() or text() index the arguments, since they check no
    // count themselves.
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
        // Four parts are passed to the variadic function every time. With one part "A" the other
        // three are null pointers.
        parts.resize(4, nullptr);
    };
    using Keyed = std::int16_t (*)(std::int16_t, void*, ...);
    auto keyed = [&](Keyed f) -> long {
        if (!need(2)) return 0;
        collect_parts(2);
        // The second argument in the example is there for the reader; its value is not looked at
        // and buffer_ is passed. The walks below do the same.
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
        // A string is copied by its own length, so NUL bytes inside it are kept; buf is copied
        // whole.
        std::memcpy(data.data(), source, a[1].kind == Value::kString ? a[1].text.size() : sizeof buffer_);
        return store->second(handle(), data.data(), i16(2));
    }
    if (n == "kf_find") return keyed(kf_find);
    if (n == "kf_find_ge") return keyed(kf_find_ge);
    if (n == "kf_find_le") return keyed(kf_find_le);
    if (n == "kf_find_prefix") return keyed(kf_find_prefix);
    if (n == "kf_exists" || n == "kf_is_locked") {
        if (!need(1)) return 0;
        // These two take no buffer, so the key parts start right after the handle.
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
    // With too few arguments the condition in these lines is false and control falls to the end of
    // the method, where the fault set by need() is kept.
    if (n == "kf_close" && need(1)) return kf_close(handle());
    if (n == "kf_commit" && need(1)) return kf_commit(handle());
    if (n == "kf_lock" && need(1)) return kf_lock(handle());
    if (n == "kf_unlock" && need(1)) return kf_unlock(handle());
    if (n == "kf_file_size" && need(1)) return kf_file_size(handle());
    if (n == "kf_select_key" && need(2)) return kf_select_key(handle(), i16(1));
    if (n == "kf_set_read_limit" && need(2)) return kf_set_read_limit(handle(), i16(1));
    if (n == "kf_count_records" && need(2)) return kf_count_records(handle(), i16(1));
    if (n == "kf_delete" && need(2)) return kf_delete(handle(), text(a[1], fault));
    if (n == "kf_undelete" && need(2)) return kf_undelete(handle(), text(a[1], fault));
    if (n == "write_file" && need(1)) {
        std::ofstream out(text(a[0], fault), std::ios::binary);
        // The explicit length writes NUL bytes inside the text as well. Without a second argument
        // the file is just created empty or emptied.
        if (a.size() > 1) out << std::string(text(a[1], fault), a[1].text.size());
        return out ? 1 : 0;
    }
    if (n == "write_at" && need(3)) {
        // Opening for both reading and writing keeps the existing contents and does not create a
        // missing file; in that case the stream fails and the result is 0.
        std::fstream out(text(a[0], fault), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(integer(a[1], fault));
        out << std::string(text(a[2], fault), a[2].text.size());
        return out ? 1 : 0;
    }
    // The check for an earlier fault keeps "too few arguments" from being replaced by this
    // message.
    if (fault.empty()) fault = "the examples cannot run " + n;
    return 0;
}

ScratchDirectory::ScratchDirectory() {
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char pattern[] = "/tmp/manual-example-XXXXXX";
    path_ = mkdtemp(pattern);
    // The old directory is noted before the change, so that the destructor can go back. Relative
    // file names in the examples then land in the scratch directory. The current directory belongs
    // to the whole process, so nested objects must end in reverse order.
    saved_ = fs::current_path();
    fs::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    for (std::int16_t h = 1; h <= handle_table_size; ++h) {
        // Handles count from 1 and table slots from 0, so handle 1 is in slot 0. Files an example
        // left open are closed before their directory is deleted.
        if (handle_table[h - 1]) kf_close(h);
    }
    // Leaving the directory comes first, so the process does not stand in one that no longer
    // exists.
    fs::current_path(saved_);
    fs::remove_all(path_);
}

}  // namespace manual
