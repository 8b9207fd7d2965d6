/*
 * errors_test.cpp - kf_strerror: every code of kf.h has a message that
 * starts with its constant's name, and a code that is none has none.
 */
#include <gtest/gtest.h>

#include <string>

#include "kf.h"

namespace {

TEST(ErrorMessages, EachCodeIsNamedByItsConstant) {
// The # operator takes its argument as spelled, so CODE(KF_E_READ) pairs the number with the text
// "KF_E_READ".
#define CODE(c) {c, #c}
    // Codes 9 above a duplicate constant are written out by hand: through CODE their name would
    // become the whole expression, "+ 9" included.
    const struct {
        int16_t code;
        const char *name;
    } codes[] = {
        CODE(KF_OK), CODE(KF_E_EXISTS), CODE(KF_E_CANT_OPEN), CODE(KF_E_NOT_KEYED_FILE),
        CODE(KF_E_KEY_NUMBER), CODE(KF_E_TOO_MANY_FILES), CODE(KF_E_EMPTY_FILE), CODE(KF_E_NO_MEMORY),
        CODE(KF_E_KEY_TABLE), CODE(KF_E_BAD_HANDLE), CODE(KF_E_ACCESS), CODE(KF_E_READ_ONLY),
        CODE(KF_E_BAD_KEY_LIST), CODE(KF_E_BAD_LENGTH), CODE(KF_E_NOT_FOUND), CODE(KF_E_READ),
        CODE(KF_E_END_OF_FILE), CODE(KF_E_NO_CURRENT), CODE(KF_E_START_OF_FILE), CODE(KF_E_LOCKED),
        CODE(KF_E_NO_PREFIX), CODE(KF_E_NO_PREFIX_SCAN), CODE(KF_E_END_OF_KEYS), CODE(KF_E_START_OF_KEYS),
        CODE(KF_E_DELETED), CODE(KF_E_NOT_DELETED), CODE(KF_E_REWRITE_DUPLICATE),
        {KF_E_REWRITE_DUPLICATE + 9, "KF_E_REWRITE_DUPLICATE"}, CODE(KF_E_ADD_DUPLICATE),
        {KF_E_ADD_DUPLICATE + 9, "KF_E_ADD_DUPLICATE"}, CODE(KF_E_UNDELETE_DUPLICATE),
        {KF_E_UNDELETE_DUPLICATE + 9, "KF_E_UNDELETE_DUPLICATE"}, CODE(KF_E_WRITE), CODE(KF_E_SYNC),
        CODE(KF_E_KEY_MISMATCH), CODE(KF_E_FILE_LIMIT), CODE(KF_E_REPLACED), CODE(KF_E_TAIL_CUT),
        CODE(KF_E_BUSY), CODE(KF_E_NO_CONSOLE),
    };
#undef CODE
    for (const auto &c : codes) {
        // rfind from position 0 can match only at the start and gives npos otherwise. The ": "
        // ends the name, so a KF_E_READ_ONLY message cannot pass for KF_E_READ.
        EXPECT_EQ(std::string(kf_strerror(c.code)).rfind(std::string(c.name) + ": ", 0), 0u)
            << c.code << ": " << kf_strerror(c.code);
    }
    // A new constant that takes one of these numbers must leave this list and join the table
    // above.
    for (int16_t none : {11, 14, 16, 24, 67, 69, 71, -1}) EXPECT_STREQ(kf_strerror(none), "unknown error code") << none;
}

}  // namespace
