// make_c_pages.cpp - writes the section 3 manual pages of the C interface
// from the public headers themselves, so that a page cannot say other than
// the header does: one page per family of entry points (the prototypes that
// follow one comment), named after its first; a one-line page that sources
// it for each other name, so that `man 3 kf_next` finds kf_first's page; and
// an overview page per header from its opening comment, kf.h's with the
// table of error codes. Each code an entry point's comment names gets its
// number from the header's #define and its text from kf_strerror, the
// engine's one table of messages.
//
//   make_c_pages OUT_DIR VERSION HEADER:LIBRARY ... [--in LIBRARY NAME ...]
//
// HEADER:LIBRARY names a header and the library whose functions it declares;
// --in names functions declared there that another library provides.
#include "kf.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Family {
    std::vector<std::string> names;       // the functions, in header order
    std::vector<std::string> prototypes;  // as the header writes them
    std::vector<std::string> comment;     // the comment's lines, without the comment marks
};

struct Header {
    fs::path path;
    std::string library;
    std::vector<std::string> opening;  // the header's first comment
    std::vector<Family> families;
    std::map<std::string, int> codes;  // KF_E_... -> value, from its #define lines
    std::vector<std::pair<std::string, std::string>> code_notes;  // name, comment, in order
};

std::string trim(const std::string &s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// One line of a comment without its "/*", " * " or "*/".
std::string comment_text(std::string line) {
    line = std::regex_replace(line, std::regex(R"(\s*\*/\s*$)"), "");
    line = std::regex_replace(line, std::regex(R"(^\s*/\*+ ?)"), "");
    line = std::regex_replace(line, std::regex(R"(^\s*\* ?)"), "");
    return line;
}

Header read_header(const fs::path &path, const std::string &library) {
    Header h{path, library, {}, {}, {}, {}};
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::regex prototype_start(R"(^(?:const\s+)?[a-z_0-9]+\s*\*?\s*(kf_[a-z_0-9]+)\s*\()");
    const std::regex code_define(R"(^#define\s+(KF_(?:OK|E_[A-Z_]+))\s+(\d+)\s*(?:/\*\s*(.*?)\s*\*/)?)");
    std::vector<std::string> comment;  // the last comment, while nothing but prototypes follow it
    bool in_family = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        std::smatch m;
        if (std::regex_search(line, m, code_define)) {
            h.codes[m[1]] = std::stoi(m[2]);
            h.code_notes.emplace_back(m[1], m[3]);
            continue;
        }
        if (line.rfind("/*", 0) == 0) {
            comment.clear();
            for (; i < lines.size(); ++i) {
                comment.push_back(comment_text(lines[i]));
                if (lines[i].find("*/") != std::string::npos) break;
            }
            while (!comment.empty() && trim(comment.back()).empty()) comment.pop_back();
            if (h.opening.empty()) h.opening = comment;
            in_family = false;
            continue;
        }
        if (std::regex_search(line, m, prototype_start)) {
            std::string prototype = line;
            while (prototype.find(';') == std::string::npos && i + 1 < lines.size()) prototype += " " + trim(lines[++i]);
            prototype = std::regex_replace(prototype, std::regex(R"(\s+)"), " ");
            if (!in_family) {
                h.families.push_back({{}, {}, comment});
                in_family = true;
            }
            h.families.back().names.push_back(m[1]);
            h.families.back().prototypes.push_back(prototype);
            continue;
        }
        if (trim(line).empty() || line[0] == '#') {
            in_family = false;
            if (trim(line).empty() && !in_family) comment.clear();
        }
    }
    return h;
}

// Text for groff: backslashes escaped, no line taken for a request.
std::string roff(const std::string &text) {
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\e") : std::string(1, c);
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// The comment split in three: the summary after "names - " (its first
// sentence), the description and the text from "Possible errors" on.
struct Parts {
    std::string summary;
    std::vector<std::string> description;
    std::string errors;
};

Parts split_comment(const Family &f) {
    Parts p;
    std::vector<std::string> lines = f.comment;
    if (!lines.empty()) {
        // "kf_first, kf_next - read ..." opens most comments: the names go.
        lines[0] = std::regex_replace(lines[0], std::regex(R"(^(kf_[a-z_0-9]+,?\s*(and\s+)?)+-\s*)"), "");
    }
    bool in_errors = false;
    for (const std::string &line : lines) {
        const auto at = line.find("Possible errors");
        if (!in_errors && at != std::string::npos) {
            in_errors = true;
            if (!trim(line.substr(0, at)).empty()) p.description.push_back(line.substr(0, at));
            p.errors = line.substr(at);
            continue;
        }
        if (in_errors) {
            p.errors += " " + trim(line);
        } else {
            p.description.push_back(line);
        }
    }
    std::string all;
    for (const std::string &line : p.description) all += trim(line) + " ";
    const auto end = all.find(". ");
    p.summary = trim(end == std::string::npos ? all : all.substr(0, end));
    if (!p.summary.empty() && p.summary.back() == '.') p.summary.pop_back();
    p.errors = std::regex_replace(p.errors, std::regex(R"(^Possible errors( are)?:?\s*)"), "");
    return p;
}

// The description as groff: lines that line up columns (a word, then two
// spaces or more) and their deeper-indented continuations stay as written;
// the rest is filled, a blank line starting a new paragraph.
void write_description(std::ostream &out, const std::vector<std::string> &lines) {
    const std::regex column_line(R"(^\s+\S+(\s\S+)*\s{2,}\S)");
    bool no_fill = false;
    bool first = true;
    std::size_t indent = 0;
    for (const std::string &line : lines) {
        const std::size_t lead = line.find_first_not_of(' ');
        const bool blank = lead == std::string::npos;
        const bool column = !blank && std::regex_search(line, column_line);
        const bool continues = no_fill && !blank && lead > indent;
        if ((column || continues) && !no_fill) {
            out << ".PP\n.RS 4\n.nf\n";
            no_fill = true;
            indent = lead;
        } else if (no_fill && !column && !continues) {
            out << ".fi\n.RE\n.PP\n";
            no_fill = false;
        }
        if (no_fill) {
            out << roff(line.substr(std::min(indent, line.size()))) << "\n";
        } else if (blank) {
            out << ".PP\n";
        } else {
            std::string text = trim(line);
            if (first) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            out << roff(text) << "\n";
        }
        if (!blank) first = false;
    }
    if (no_fill) out << ".fi\n.RE\n";
}

// The code's text from the engine without the name that opens it.
std::string message_of(int value) {
    std::string text = kf_strerror(static_cast<int16_t>(value));
    const auto colon = text.find(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

// Each code the errors text names, with what the text says of it there
// (from the code up to the next one) when details is set.
void write_errors(std::ostream &out, const std::string &errors, const std::map<std::string, int> &codes,
                  bool details = true) {
    const std::regex code(R"(KF_E_[A-Z_]+)");
    std::vector<std::pair<std::string, std::size_t>> found;
    for (auto it = std::sregex_iterator(errors.begin(), errors.end(), code); it != std::sregex_iterator(); ++it)
        found.emplace_back(it->str(), static_cast<std::size_t>(it->position()));
    std::set<std::string> seen;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto &[name, at] = found[i];
        const std::size_t end = i + 1 < found.size() ? found[i + 1].second : errors.size();
        std::string detail = trim(errors.substr(at + name.size(), end - at - name.size()));
        std::string plus;
        std::smatch m;
        if (std::regex_search(detail, m, std::regex(R"(^\+\s*k\b\s*)"))) {
            plus = " + k";
            detail = detail.substr(static_cast<std::size_t>(m.length(0)));
        }
        detail = std::regex_replace(detail, std::regex(R"(^[-:]\s*)"), "");
        detail = std::regex_replace(detail, std::regex(R"(([;,.:]|\s+(and|or))+\s*$)"), "");
        if (!details) detail.clear();
        if (!seen.insert(name).second && detail.empty()) continue;
        const auto value = codes.find(name);
        out << ".TP\n.B " << name << "\n";
        if (value != codes.end()) out << "(" << value->second << plus << ") " << roff(message_of(value->second)) << ".\n";
        if (!detail.empty()) out << roff(detail) << "\n";
    }
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string link_line(const std::string &library) {
    if (library == "kfconsole") return "Orvanel console library (libkfconsole, \\-lkfconsole \\-lkf; pkg\\-config kfconsole)";
    return "Orvanel keyed\\-file library (lib" + library + ", \\-l" + library + "; pkg\\-config " + library + ")";
}

void write_family(const fs::path &dir, const std::string &version, const Header &h, const Family &f,
                  const std::map<std::string, std::string> &library_of) {
    const Parts parts = split_comment(f);
    const std::string page = f.names.front();
    std::ofstream out(dir / (page + ".3"));
    out << ".\\\" " << page << ".3 - written from " << h.path.filename().string() << " by make_c_pages; edit the header.\n";
    out << ".TH " << upper(page) << " 3 \"\" \"Orvanel Toolbox " << version << "\" \"Orvanel Toolbox\"\n";
    out << ".SH NAME\n";
    for (std::size_t i = 0; i < f.names.size(); ++i) out << (i ? ", " : "") << f.names[i];
    out << " \\- " << roff(parts.summary) << "\n.SH LIBRARY\n";
    const auto lib = library_of.find(page);
    out << link_line(lib == library_of.end() ? h.library : lib->second) << "\n";
    out << ".SH SYNOPSIS\n.nf\n.B #include <" << h.path.filename().string() << ">\n.PP\n";
    for (const std::string &p : f.prototypes) out << ".B " << roff(p) << "\n";
    out << ".fi\n.SH DESCRIPTION\n";
    write_description(out, parts.description);
    out << ".SH ERRORS\n";
    if (parts.errors.empty()) {
        // No list of its own: the codes its description names.
        std::string described;
        for (const std::string &line : parts.description) described += line + " ";
        if (described.find("KF_E_") == std::string::npos) {
            out << "The call sets no code of its own.\n";
        } else {
            out << "The codes its description names:\n";
            write_errors(out, described.substr(described.find("KF_E_")), h.codes, false);
        }
    } else {
        out << "The code is left in the handle's\n.BR kf_last_error (3)\nand in\n.BR kf_error .\n";
        write_errors(out, parts.errors, h.codes);
    }
    out << ".SH SEE ALSO\n.BR kf (3),\n.BR kf_strerror (3),\n.BR manual (1)\n";
    for (std::size_t i = 1; i < f.names.size(); ++i) std::ofstream(dir / (f.names[i] + ".3")) << ".so man3/" << page << ".3\n";
}

// The overview of a header: its opening comment, its error codes, its pages.
void write_overview(const fs::path &dir, const std::string &version, const Header &h) {
    const std::string page = h.path.stem().string();
    std::ofstream out(dir / (page + ".3"));
    out << ".\\\" " << page << ".3 - written from " << h.path.filename().string() << " by make_c_pages; edit the header.\n";
    out << ".TH " << upper(page) << " 3 \"\" \"Orvanel Toolbox " << version << "\" \"Orvanel Toolbox\"\n";
    std::vector<std::string> opening = h.opening;
    while (!opening.empty() && trim(opening.front()).empty()) opening.erase(opening.begin());
    std::string summary = "the C interface of " + h.path.filename().string();
    if (!opening.empty()) {
        std::smatch m;
        if (std::regex_search(opening[0], m, std::regex(R"(^\s*\S+\s+-\s+(.*?)[.:]?\s*$)"))) summary = m[1];
        opening.erase(opening.begin());
    }
    out << ".SH NAME\n" << page << " \\- " << roff(summary) << "\n.SH LIBRARY\n" << link_line(h.library) << "\n";
    out << ".SH SYNOPSIS\n.nf\n.B #include <" << h.path.filename().string() << ">\n.fi\n.SH DESCRIPTION\n";
    write_description(out, opening);
    if (!h.code_notes.empty()) {
        out << ".SH ERROR CODES\nThe values of kf_error and kf_last_error, with the text kf_strerror gives:\n";
        for (const auto &[name, note] : h.code_notes) {
            const std::string message = message_of(h.codes.at(name));
            out << ".TP\n.BR " << name << " \" (" << h.codes.at(name) << ")\"\n" << roff(message) << ".\n";
            if (!note.empty() && note != message) out << "(" << roff(note) << ")\n";
        }
    }
    out << ".SH SEE ALSO\n";
    for (std::size_t i = 0; i < h.families.size(); ++i)
        out << ".BR " << h.families[i].names.front() << " (3)" << (i + 1 < h.families.size() ? ",\n" : "\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::cerr << "usage: make_c_pages OUT_DIR VERSION HEADER:LIBRARY ... [--in LIBRARY NAME ...]\n";
        return 2;
    }
    const fs::path dir = argv[1];
    const std::string version = argv[2];
    std::vector<Header> headers;
    std::map<std::string, std::string> library_of;
    std::map<std::string, int> codes;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--in") {
            const std::string library = i + 1 < argc ? argv[++i] : "";
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) library_of[argv[++i]] = library;
            continue;
        }
        const auto colon = arg.rfind(':');
        if (colon == std::string::npos) {
            std::cerr << "make_c_pages: " << arg << " names no library\n";
            return 2;
        }
        headers.push_back(read_header(arg.substr(0, colon), arg.substr(colon + 1)));
        codes.insert(headers.back().codes.begin(), headers.back().codes.end());
    }
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (Header &h : headers) {
        if (h.families.empty()) {
            std::cerr << "make_c_pages: " << h.path << " declares no kf_ function\n";
            return 1;
        }
        h.codes = codes;  // a header may name codes another defines
        for (const Family &f : h.families) write_family(dir, version, h, f, library_of);
        write_overview(dir, version, h);
    }
    return 0;
}
