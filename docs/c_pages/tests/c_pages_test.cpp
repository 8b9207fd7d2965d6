// The C interface's manual pages against what they describe: every function
// the libraries export and a public header declares has its page (and no
// page names a function no library has), each page's synopsis is the
// header's prototype, names the library that has the function, gives each
// error code the number kf.h defines, and formats with groff without a
// warning; the prototypes the manual shows are the header's too.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path pages = C_PAGES_DIR;
const fs::path source = PROJECT_SOURCE;

std::string output_of(const std::string &command, int *status = nullptr) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char chunk[4096];
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    const int raw = pclose(pipe);
    if (status) *status = raw;
    return out;
}

std::string text_of(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The functions a shared library exports.
std::set<std::string> exported(const char *library) {
    std::set<std::string> names;
    std::istringstream lines(output_of(std::string("nm -D --defined-only '") + library + "'"));
    for (std::string address, type, name; lines >> address >> type >> name;)
        if (type == "T") names.insert(name.substr(0, name.find('@')));
    return names;
}

std::string squeezed(const std::string &s) {
    std::string out = std::regex_replace(s, std::regex(R"(\s+)"), " ");
    out = std::regex_replace(out, std::regex(R"(\( )"), "(");
    return std::regex_replace(out, std::regex(R"(^ | $)"), "");
}

// The kf_ prototypes of a text, one line or several up to the ';', each
// without a comment after it: name -> prototype.
std::map<std::string, std::string> prototypes_in(const std::string &text, bool indented) {
    std::map<std::string, std::string> found;
    const std::regex start(indented ? R"(^\s+((?:const\s+)?[a-z_0-9]+\s*\*?\s*(kf_[a-z_0-9]+)\s*\(.*))"
                                    : R"(^((?:const\s+)?[a-z_0-9]+\s*\*?\s*(kf_[a-z_0-9]+)\s*\(.*))");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, start)) continue;
        std::string prototype = m[1];
        const std::string name = m[2];
        while (prototype.find(';') == std::string::npos && std::getline(lines, line)) prototype += " " + line;
        prototype = prototype.substr(0, prototype.find(';') + 1);
        found[name] = squeezed(prototype);
    }
    return found;
}

std::map<std::string, std::string> header_prototypes() {
    std::map<std::string, std::string> all = prototypes_in(text_of(source / "engine/kf.h"), false);
    const auto console = prototypes_in(text_of(source / "console/kf_console.h"), false);
    all.insert(console.begin(), console.end());
    return all;
}

// A page, with a page that only sources another read as that one.
std::string page_text(const std::string &name) {
    std::string text = text_of(pages / (name + ".3"));
    std::smatch m;
    if (std::regex_match(text, m, std::regex(R"(\.so man3/(\S+)\.3\s*)"))) text = text_of(pages / (m[1].str() + ".3"));
    return text;
}

TEST(CPages, EveryExportedFunctionOfTheHeadersHasItsPage) {
    const std::set<std::string> kf = exported(KF_LIBRARY), console = exported(KFCONSOLE_LIBRARY);
    ASSERT_GT(kf.size(), 30u) << "nm read nothing from " << KF_LIBRARY;
    const auto declared = header_prototypes();
    ASSERT_GT(declared.size(), 40u);
    for (const auto &[name, prototype] : declared) {
        SCOPED_TRACE(name);
        const bool in_kf = kf.count(name) > 0, in_console = console.count(name) > 0;
        EXPECT_TRUE(in_kf || in_console) << "declared, but no library has it";
        ASSERT_TRUE(fs::exists(pages / (name + ".3")));
        const std::string text = page_text(name);
        EXPECT_NE(text.find(".B " + prototype + "\n"), std::string::npos) << "the synopsis is not " << prototype;
        EXPECT_NE(text.find(in_console && !in_kf ? "libkfconsole" : "libkf,"), std::string::npos)
            << "the page names another library";
    }
    // The other exported names are the libraries' own seams, declared in no
    // public header: they have no page.
    for (const std::set<std::string> *library : {&kf, &console}) {
        for (const std::string &name : *library) {
            if (name.rfind("kf_", 0) == 0 && !declared.count(name)) {
                EXPECT_FALSE(fs::exists(pages / (name + ".3"))) << name;
            }
        }
    }
    // And no page outlives its function.
    for (const auto &entry : fs::directory_iterator(pages)) {
        const std::string name = entry.path().stem().string();
        if (name != "kf" && name != "kf_console") {
            EXPECT_TRUE(declared.count(name)) << entry.path();
        }
    }
}

TEST(CPages, ErrorCodesHaveTheirNumbers) {
    std::map<std::string, int> defined;
    std::istringstream header(text_of(source / "engine/kf.h"));
    const std::regex define(R"(^#define\s+(KF_E_[A-Z_]+)\s+(\d+))");
    for (std::string line; std::getline(header, line);) {
        std::smatch m;
        if (std::regex_search(line, m, define)) defined[m[1]] = std::stoi(m[2]);
    }
    ASSERT_GT(defined.size(), 30u);
    const std::regex entry(R"(\.TP\n\.BR? (KF_E_[A-Z_]+)(?: " )?\n?\(?(\d+))");
    int checked = 0;
    for (const auto &file : fs::directory_iterator(pages)) {
        const std::string text = page_text(file.path().stem().string());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1];
            ASSERT_TRUE(defined.count(name)) << file.path() << ": " << name << " is no code of kf.h";
            EXPECT_EQ(std::stoi((*it)[2]), defined[name]) << file.path() << ": " << name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
    // kf_open's page gives every code its comment names.
    const std::string open = page_text("kf_open");
    for (const char *code : {"KF_E_KEY_NUMBER", "KF_E_CANT_OPEN", "KF_E_EMPTY_FILE", "KF_E_KEY_TABLE", "KF_E_NO_MEMORY"})
        EXPECT_NE(open.find(std::string(".B ") + code + "\n"), std::string::npos) << code;
}

TEST(CPages, FormatWithoutWarnings) {
    int status = 0;
    output_of("groff --version >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "groff is not installed (groff-base)";
    int count = 0;
    for (const auto &entry : fs::directory_iterator(pages)) {
        // groff resolves .so from the directory above man3, as man does.
        const std::string command = "cd '" + pages.parent_path().string() + "' && groff -man -Tascii -ww -rLL=80n 'man3/" +
                                    entry.path().filename().string() + "' 2>&1 >/dev/null";
        EXPECT_EQ(output_of(command, &status), "") << entry.path();
        EXPECT_EQ(status, 0) << entry.path();
        ++count;
    }
    EXPECT_GT(count, 40);
}

// The web manual shows the prototypes too: they must be the header's.
TEST(CPages, TheManualsPrototypesAreTheHeaders) {
    const auto declared = header_prototypes();
    int compared = 0;
    for (const auto &entry : fs::directory_iterator(source / "pages" / "manual")) {
        if (entry.path().extension() != ".pages") continue;
        for (const auto &[name, prototype] : prototypes_in(text_of(entry.path()), true)) {
            ASSERT_TRUE(declared.count(name)) << entry.path() << " shows " << name << ", which no header declares";
            EXPECT_EQ(prototype, declared.at(name)) << entry.path();
            ++compared;
        }
    }
    EXPECT_GT(compared, 30);
}

}  // namespace
