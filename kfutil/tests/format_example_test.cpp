// format_example_test.cpp - the worked example of docs/file-format.md must be
// what the engine writes and what kfutil shows: the file is made again here,
// and its hex dump and kfutil's dump of it are compared with the document.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "format_reader.h"
#include "kf.h"
#include "run_kfutil.h"

#ifndef FILE_FORMAT_DOCUMENT
#error "FILE_FORMAT_DOCUMENT must name docs/file-format.md"
#endif

namespace {

// The text between the markers "<!-- NAME begins -->" and "<!-- NAME ends -->",
// without the ``` fence lines.
std::string document_block(const std::string& name) {
    std::ifstream in(FILE_FORMAT_DOCUMENT);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const std::string begin = "<!-- " + name + " begins -->\n```\n";
    const std::string end = "```\n<!-- " + name + " ends -->";
    const size_t from = text.find(begin);
    const size_t to = text.find(end);
    if (from == std::string::npos || to == std::string::npos || to < from) return "(no block " + name + ")";
    return text.substr(from + begin.size(), to - from - begin.size());
}

// The canonical hex dump: 16 bytes a line, a lone "*" for lines equal to the
// one before, and the length on the last line.
std::string hexdump(const std::vector<uint8_t>& bytes) {
    std::string out;
    std::string previous;
    bool starred = false;
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const size_t n = std::min<size_t>(16, bytes.size() - at);
        const std::string row(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (n == 16 && row == previous) {
            if (!starred) out += "*\n";
            starred = true;
            continue;
        }
        starred = false;
        previous = row;
        char line[96];
        int used = std::snprintf(line, sizeof line, "%08zx ", at);
        for (size_t i = 0; i < 16; ++i) {
            if (i == 8) used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " ");
            if (i < n) {
                used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %02x", bytes[at + i]);
            } else {
                used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "   ");
            }
        }
        out += std::string(line) + "  |";
        for (size_t i = 0; i < n; ++i) {
            const uint8_t c = bytes[at + i];
            out += c >= 32 && c < 127 ? static_cast<char>(c) : '.';
        }
        out += "|\n";
    }
    char last[16];
    std::snprintf(last, sizeof last, "%08zx\n", bytes.size());
    return out + last;
}

std::string run_kfutil(const std::string& arguments) {
    FILE* pipe = popen((kfutil_run::kfutil_word() + " " + arguments).c_str(), "r");
    std::string out;
    char chunk[4096];
    size_t n;
    while (pipe != nullptr && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    if (pipe != nullptr) pclose(pipe);
    return out;
}

TEST(FormatExample, DocumentShowsWhatTheEngineWrites) {
    const char* name = "format_example.fil";
    std::remove(name);
    const int16_t keys[] = {ALPHABETIC, 4, 0, -1, NUMERIC, 2, 4, -1};
    ASSERT_EQ(kf_create(name, 0, 2, keys), 1);
    const int16_t h = kf_open(name, 1, 0);
    ASSERT_NE(h, 0);
    for (const char* r : {"SMIT01", "JONE02", "SMYT03", "SNOW04"}) ASSERT_EQ(kf_add(h, r, 6), 1) << r;
    char buffer[64];
    ASSERT_GT(kf_find(h, buffer, "JONE"), 0);
    ASSERT_EQ(kf_delete(h, buffer), 1);
    kf_close(h);

    std::string error;
    const auto bytes = kfcheck::read_whole_file(name, error);
    ASSERT_TRUE(bytes.has_value()) << error;
    EXPECT_EQ(hexdump(*bytes), document_block("example hexdump"));
    EXPECT_EQ(run_kfutil(std::string("dump ") + name), document_block("example kfutil dump"));
    std::remove(name);
}

}  // namespace
