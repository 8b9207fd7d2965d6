/*
 * exports_test.cpp - what libkf.so shows a program: its dynamic symbols are
 * the kf_ entry points and the four documented globals, nothing else; and a
 * program linked with it that defines names the engine uses inside
 * (search_mode, node_buffer, current_file) and an ASCII of its own keeps
 * them to itself. This program is linked with the shared library.
 */
#define KF_NO_SHORT_NAMES
#include "kf.h"

#include <stdio.h>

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
    std::string command = std::string("nm -D --defined-only '") + library + "'";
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

TEST(Exports, TheSharedLibraryShowsOnlyItsInterface) {
    std::set<std::string> names = dynamic_symbols(KF_SHARED_LIBRARY);
    ASSERT_FALSE(names.empty()) << "nm read nothing from " << KF_SHARED_LIBRARY;
    const std::set<std::string> globals = {"handle_table", "handle_table_size", "kf_error", "key_found"};
    for (const std::string &name : names)
        EXPECT_TRUE(name.rfind("kf_", 0) == 0 || globals.count(name)) << name << " is exported";
    for (const char *wanted : {"kf_create", "kf_open", "kf_find", "kf_last_error", "kf_strerror", "handle_table",
                               "handle_table_size", "kf_error", "key_found"})
        EXPECT_TRUE(names.count(wanted)) << wanted << " is missing";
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
