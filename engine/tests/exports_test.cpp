/*
 * exports_test.cpp - what libkf.so shows a program: its dynamic symbols are
 * exactly the functions its headers declare for callers outside the engine
 * and the four documented globals, not the test seams; and a
 * program linked with it that defines names the engine uses inside
 * (search_mode, node_buffer, current_file) and an ASCII of its own keeps
 * them to itself. This program is linked with the shared library.
 */
#define KF_NO_SHORT_NAMES
#include "kf.h"

#include <stdio.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "test_files.h"

// The program's own names, which the engine's must never meet.
enum Charset { ASCII, LATIN1 };
int search_mode = 42;
int node_buffer[4] = {1, 2, 3, 4};
void *current_file = &node_buffer;
long slot_value = -5;

namespace {

std::set<std::string> dynamic_symbols(const char *library) {
    std::set<std::string> names;
    std::string command = std::string(KF_NM) + " -D --defined-only '" + library + "'";
    FILE *nm = popen(command.c_str(), "r");
    if (!nm) return names;
    char line[512];
    while (fgets(line, sizeof line, nm)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) names.insert(name.substr(0, name.find('@')));
    }
    pclose(nm);
    return names;
}

// The functions a header declares: each `kf_name(` that opens a declaration
// at the start of a line (the C++ helpers of kf.h are indented templates).
std::set<std::string> declared_functions(const std::string &header) {
    std::set<std::string> names;
    std::ifstream in(header);
    const std::regex declaration(R"(^(?:extern "C" )?[a-z_0-9]+(?: [a-z_0-9]+)* \*?(kf_[a-z_0-9]+)\()");
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
        if (std::regex_search(line, match, declaration)) names.insert(match[1]);
    return names;
}

// The exported list is exactly the interface: every function kf.h declares
// except the console kit's kf_input_ pair (libkfconsole provides those), the
// walk that pair calls (key_entry_walk.h), and the four globals. A name
// exported by mistake shows even when it carries the kf_ prefix, as the
// test seams do.
TEST(Exports, TheSharedLibraryShowsExactlyItsInterface) {
    std::set<std::string> names = dynamic_symbols(KF_SHARED_LIBRARY);
    ASSERT_FALSE(names.empty()) << "nm read nothing from " << KF_SHARED_LIBRARY;

    std::set<std::string> expected = declared_functions(KF_ENGINE_DIR "/kf.h");
    ASSERT_TRUE(expected.count("kf_create") && expected.count("kf_strerror") && expected.count("kf_input_key"))
        << "kf.h's declarations were not read";
    expected.erase("kf_input_key");
    expected.erase("kf_input_part");
    const std::set<std::string> walk = declared_functions(KF_ENGINE_DIR "/key_entry_walk.h");
    ASSERT_EQ(walk.size(), 4u) << "key_entry_walk.h's declarations were not read";
    expected.insert(walk.begin(), walk.end());
    expected.insert({"handle_table", "handle_table_size", "kf_error", "key_found"});

    for (const std::string &name : names) EXPECT_TRUE(expected.count(name)) << name << " is exported";
    for (const std::string &name : expected) EXPECT_TRUE(names.count(name)) << name << " is missing";
    for (const char *seam : {"kf_io_override", "kf_alloc_override"})
        EXPECT_FALSE(names.count(seam)) << seam << " (a test seam) is exported";
}

class ProgramNames : public ScratchDir {};

TEST_F(ProgramNames, AProgramsOwnNamesAreLeftAlone) {
    auto keys = key_list({{KF_ASCII, 4, 0}});
    ASSERT_EQ(kf_create("own", 0, 1, keys.data()), 1);
    int16_t h = kf_open("own", 1, 0);
    ASSERT_GT(h, 0);
    ASSERT_EQ(kf_add(h, "ABCD", 4), 1);
    ASSERT_EQ(kf_add(h, "ABXY", 4), 1);
    char buffer[8];
    EXPECT_EQ(kf_find(h, buffer, "ABXY"), 4);
    EXPECT_EQ(kf_find_ge(h, buffer, "ABC", nullptr), 4);
    EXPECT_EQ(kf_find_le(h, buffer, "ABZ", nullptr), 4);
    EXPECT_EQ(kf_next(h, buffer), 0);
    EXPECT_EQ(search_mode, 42);
    EXPECT_EQ(node_buffer[0], 1);
    EXPECT_EQ(node_buffer[3], 4);
    EXPECT_EQ(current_file, static_cast<void *>(&node_buffer));
    EXPECT_EQ(slot_value, -5);
    Charset mine = LATIN1;
    EXPECT_EQ(mine, 1);
    EXPECT_EQ(ASCII, 0);
    EXPECT_EQ(kf_close(h), 1);
}

}  // namespace
