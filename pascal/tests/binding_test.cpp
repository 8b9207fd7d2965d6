// binding_test.cpp - the unit Orvanel against the C header it binds: every
// handle record field at the C offset, the globals of the C widths, every
// constant of the C value. A Pascal program prints what the unit says; the
// expected lines come from kf.h itself.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>

#include "fpc_run.h"
#include "kf.h"

namespace pascal_tests {
namespace {

std::string expected_report() {
    std::string s;
    auto offset = [&](const char* name, std::size_t at) { s += "offset " + std::string(name) + " " + std::to_string(at) + "\n"; };
    auto value = [&](const char* name, long v) { s += "value " + std::string(name) + " " + std::to_string(v) + "\n"; };
#define FIELD(f) offset(#f, offsetof(kf_handle_record, f))
    FIELD(prefix_length); FIELD(key_count); FIELD(current_key); FIELD(current_digit); FIELD(writable);
    FIELD(dos_handle); FIELD(key_table); FIELD(min_record_length); FIELD(key_type); FIELD(key_length);
    FIELD(key_parts_index); FIELD(min_short_length); FIELD(node_position); FIELD(prefix_node);
    FIELD(record_position); FIELD(next_position); FIELD(file_length); FIELD(prev_link); FIELD(next_link);
    FIELD(prefix_digit); FIELD(data_start); FIELD(status); FIELD(path); FIELD(last_direction);
    FIELD(read_limit); FIELD(internal);
#undef FIELD
    s += "size record " + std::to_string(sizeof(kf_handle_record)) + "\n";
    s += "size path " + std::to_string(sizeof(kf_handle_record::path)) + "\n";
    s += "size kf_error " + std::to_string(sizeof kf_error) + "\n";
    s += "size handle_table_size " + std::to_string(sizeof handle_table_size) + "\n";
    s += "size key_found " + std::to_string(sizeof key_found) + "\n";
#define VALUE(c) value(#c, c)
    VALUE(ALPHABETIC); VALUE(NUMERIC); VALUE(ALPHANUMERIC); VALUE(ASCII);
    VALUE(KF_ALPHABETIC); VALUE(KF_NUMERIC); VALUE(KF_ALPHANUMERIC); VALUE(KF_ASCII);
    VALUE(KF_STATUS_LOCKED); VALUE(KF_STATUS_UNKEYED); VALUE(KF_STATUS_DELETED);
    VALUE(KF_OK); VALUE(KF_E_EXISTS); VALUE(KF_E_CANT_OPEN); VALUE(KF_E_NOT_KEYED_FILE); VALUE(KF_E_KEY_NUMBER);
    VALUE(KF_E_TOO_MANY_FILES); VALUE(KF_E_EMPTY_FILE); VALUE(KF_E_NO_MEMORY); VALUE(KF_E_KEY_TABLE);
    VALUE(KF_E_BAD_HANDLE); VALUE(KF_E_ACCESS); VALUE(KF_E_READ_ONLY); VALUE(KF_E_BAD_KEY_LIST);
    VALUE(KF_E_BAD_LENGTH); VALUE(KF_E_NOT_FOUND); VALUE(KF_E_READ); VALUE(KF_E_END_OF_FILE);
    VALUE(KF_E_NO_CURRENT); VALUE(KF_E_START_OF_FILE); VALUE(KF_E_LOCKED); VALUE(KF_E_NO_PREFIX);
    VALUE(KF_E_NO_PREFIX_SCAN); VALUE(KF_E_END_OF_KEYS); VALUE(KF_E_START_OF_KEYS); VALUE(KF_E_DELETED);
    VALUE(KF_E_NOT_DELETED); VALUE(KF_E_REWRITE_DUPLICATE); VALUE(KF_E_ADD_DUPLICATE);
    VALUE(KF_E_UNDELETE_DUPLICATE); VALUE(KF_E_WRITE); VALUE(KF_E_SYNC); VALUE(KF_E_KEY_MISMATCH); VALUE(KF_E_FILE_LIMIT); VALUE(KF_E_REPLACED);
    VALUE(KF_E_TAIL_CUT); VALUE(KF_E_BUSY);
#undef VALUE
    s += "nil handle_record(0) TRUE\nnil handle_record(-1) TRUE\nnil handle_record(1) TRUE\n";
    return s;
}

TEST(BindingTest, UnitMatchesTheCHeader) {
    const auto work = fresh_work_dir("binding");
    RunResult built = compile_pascal(pascal_source_dir() / "tests" / "binding_layout.pas", work);
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    RunResult ran = run_program({(work / "binding_layout").string()}, work);
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(ran.out, expected_report());
}

// The Pascal-string forms of the key calls hand the engine one C string per
// part and null pointers after the last: fewer parts than the key has are
// missing parts to the exact finds and empty ones to the ranged finds. More
// parts than the key has, or a part that is not text, are refused with 13,
// which the handle's own code (kf_last_error) gives too.
TEST(BindingTest, StringFormsOfTheKeyCallsPassEveryPart) {
    const auto work = fresh_work_dir("binding-calls");
    RunResult built = compile_pascal(pascal_source_dir() / "tests" / "binding_calls.pas", work);
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    RunResult ran = run_program({(work / "binding_calls").string()}, work);
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(ran.out,
              "find two parts 12 0 ABC\n"
              "find one part 0 13 \n"
              "find no parts 0 13 \n"
              "find_ge one part 12 0 ABC\n"
              "find_le past all 12 0 ABCDWXYZ300\n"
              "find_prefix 12 0 ABCDWXYZ300\n"
              "exists 12 0 \n"
              "is_locked 0 0 \n"
              "is_locked missing 0 17 \n"
              "find long parts 12 0 ABCDWXYZ300\n"
              "find eleven parts 0 13 \n"
              "its last error 13 13 \n"
              "find eleven PChar parts 0 13 \n"
              "find_ge three parts 0 13 \n"
              "find on key 1 12 0 ABC\n"
              "find two parts on key 1 0 13 \n"
              "its last error 13 13 \n"
              "find two PChar parts on key 1 0 13 \n"
              "exists two parts on key 1 0 13 \n"
              "find_prefix two parts on key 1 0 13 \n"
              "find on key 1 again 12 0 ABC\n"
              "find by a number 0 13 \n"
              "its last error 13 13 \n"
              "find by a char 12 0 ABCDWXYZ300\n"
              "bad handle 0 9 \n"
              "bad handle, a number 0 9 \n"
              "last error 0 9 \n"
              "find_ge a one-character literal 12 0 ABC\n"
              "find_le a one-character literal 12 0 ABCDWXYZ300\n"
              "long part, PChar form 301 0 B\n"
              "long part, brackets 301 0 B\n"
              "long part, brackets 301 0\n"
              "long part cut short 0 17\n");
}

// A key part that is not text, written in the PChar form, does not compile
// (it would reach the engine as a pointer that is none); the same program
// with a literal of one character does, and that literal finds its record.
TEST(BindingTest, PCharFormTakesTextPartsOnly) {
    struct Case {
        const char *name, *part;
        bool compiles;
    };
    const Case cases[] = {{"literal_char", "'A'", true}, {"char_variable", "C", false}, {"number", "42", false}};
    for (const Case &c : cases) {
        const auto work = fresh_work_dir(std::string("pchar-") + c.name);
        const auto source = work / (std::string(c.name) + ".pas");
        std::ofstream(source) << "program " << c.name << ";\n{$mode objfpc}{$H+}\nuses Orvanel;\n"
                              << "var F: SmallInt; R: array[0..15] of Char; C: Char;\n"
                              << "begin\n  C := 'A';\n  F := 0;\n  R[0] := C;\n"
                              << "  WriteLn(kf_find_ge(F, R, " << c.part << ", nil), ' ', kf_error);\nend.\n";
        RunResult built = compile_pascal(source, work);
        EXPECT_EQ(built.exit_code == 0, c.compiles) << c.name << "\n" << built.out << built.err;
        if (c.compiles && built.exit_code == 0) {
            RunResult ran = run_program({(work / c.name).string()}, work);
            EXPECT_EQ(ran.exit_code, 0) << ran.err;
            EXPECT_EQ(ran.out, "0 9\n");  // no file open: refused by its handle, not a crash
        }
    }
}

}  // namespace
}  // namespace pascal_tests
