// key_dialogue.cpp - define_keys: the review of the old keys and the entry
// of new ones, writing the definitions into new_key_list.
//
// new_key_list holds 200 words and a file at most ten keys: a kept key that
// would not fit is dropped with a message, the adding of keys stops with a
// message at ten keys or when not even a one-part key would fit, and a
// number of parts that would not fit is asked again, so that nothing sent
// to kf_create ever runs past the list.
#include "key_dialogue.h"

#include <climits>
#include <cstring>

#include "console/keys.h"
#include "kfcopy/key_definitions.h"
#include "kf.h"
#include "pc/machine.h"
#include "rekey.h"

namespace rekey {

std::int16_t new_key_list[new_key_list_words] = {};
std::int16_t new_key_count = 0;
const char* const key_type_names[4] = {"ALPHABETIC", "NUMERIC", "ALPHANUMERIC", "ASCII"};

namespace {

int words_used = 0;

// Why the dialogue ended: the user answered N (or a notice was passed with
// a key), or pressed Esc.
enum class Answer { go_on, esc };

pc::TextWindow& window() { return pc::machine().window(); }

void use_work_window() { window().set_window(1, 5, 80, 22); }

bool fits(int words) { return words_used + words <= new_key_list_words; }
void put_word(std::int16_t word) { new_key_list[words_used++] = word; }

// A message in the style of the others, then a key; false on Esc.
bool notice(const char* text) {
    window().write(text);
    window().write("\n\n\r  Press any key to continue (<Esc> to quit)");
    console::get_key();
    return console::last_scan != console::scan_esc;
}

// The decimal value of an answer as the C library's conversion reads it:
// leading blanks, a sign, digits up to the first non-digit; no digits give 0.
long decimal_value(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
    return negative ? -value : value;
}

// A length or start as the 16-bit word the list holds. A number beyond 16
// bits becomes -1, which kf_create refuses, rather than some other number
// the user did not type.
std::int16_t list_word(const char* text) {
    const long value = decimal_value(text);
    return value < INT16_MIN || value > INT16_MAX ? std::int16_t{-1} : static_cast<std::int16_t>(value);
}

Answer review_old_keys(const kf_handle_record& old_file) {
    auto& w = window();
    const std::vector<kfcopy::KeyDefinition> keys = kfcopy::key_definitions(old_file);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const kfcopy::KeyDefinition& key = keys[k];
        w.clear();
        w.print("\n\n\r  Key %d is of type %s\n\n\r  ", static_cast<int>(k) + 1, key_type_names[key.type & 3]);
        if (key.parts.size() == 1) {
            w.print("It is %d bytes long and starts at position %d.", key.parts[0].length, key.parts[0].start);
        } else {
            w.write("It consists of the following parts : length  start pos'n\n");
            for (const kfcopy::KeyPart& part : key.parts)
                w.print("\n\r%40s%3d      %5d", "", part.length, part.start);
        }
        w.write("\n\n\r  Do you want to keep this index [Y/N] ?");
        if (console::yes_no()) {
            const int words = kfcopy::entry_words(static_cast<int>(key.parts.size()));
            if (!fits(words)) {
                if (!notice("\n\n\r  NO ROOM FOR THIS KEY IN THE NEW FILE")) return Answer::esc;
                continue;
            }
            put_word(key.type);
            for (const kfcopy::KeyPart& part : key.parts) {
                put_word(part.length);
                put_word(part.start);
            }
            put_word(-1);
            ++new_key_count;
        } else if (console::last_scan == console::scan_esc) {
            return Answer::esc;
        }
    }
    return Answer::go_on;
}

// The number of parts, typed into the field at (column, row); 0 on Esc.
// The key's type is already in the list, so each part needs two words and
// the terminator one.
int ask_number_of_parts(int column, int row) {
    auto& w = window();
    for (;;) {
        w.move_to(column, row);
        w.write("    ");
        w.move_to(column, row);
        char answer[10] = {};
        const std::int16_t typed = console::input_line(answer, 2);
        if (console::last_scan == console::scan_esc) return 0;
        const long parts = typed == 0 ? 1 : decimal_value(answer);
        if (parts < 1) continue;
        const int room = (new_key_list_words - words_used - 1) / 2;
        w.move_to(1, row + 1);
        w.clear_to_line_end();
        if (parts <= room) return static_cast<int>(parts);
        w.print("  THERE IS ROOM FOR NO MORE THAN %d PARTS IN THIS KEY", room);
    }
}

// One part: length, start, confirmation; asked again on N. False on Esc.
bool enter_part(int part, int key_number) {
    auto& w = window();
    for (;;) {
        char answer[10] = {};
        w.clear();
        w.print("  Enter length of part %d of key %d : ", part, key_number);
        console::input_line(answer, 5);
        if (console::last_scan == console::scan_esc) return false;
        const std::int16_t length = list_word(answer);
        w.print("\n\n\r  Enter number of bytes in record before part %d of key %d : ", part, key_number);
        std::memset(answer, 0, sizeof answer);
        console::input_line(answer, 5);
        if (console::last_scan == console::scan_esc) return false;
        const std::int16_t start = list_word(answer);
        w.write("\n\n\r  Please confirm these numbers are correct [Y/N] ");
        if (console::yes_no()) {
            put_word(length);
            put_word(start);
            return true;
        }
        if (console::last_scan == console::scan_esc) return false;
    }
}

// Adds keys until the user says N; Esc at any question abandons. Key
// numbers go on from the old file's, whatever was kept.
Answer add_keys(int first_key_number) {
    auto& m = pc::machine();
    auto& w = window();
    for (int key_number = first_key_number;; ++key_number) {
        w.clear();
        if (new_key_count >= most_keys) {
            return notice("\n\n\r  THE NEW FILE HAS 10 KEYS, AS MANY AS A FILE CAN HOLD") ? Answer::go_on : Answer::esc;
        }
        if (!fits(kfcopy::entry_words(1))) {
            return notice("\n\n\r  THERE IS NO ROOM FOR ANY MORE KEYS") ? Answer::go_on : Answer::esc;
        }
        w.write("\n\n\r  Do you want to add any more keys [Y/N] ?");
        if (!console::yes_no()) return console::last_scan == console::scan_esc ? Answer::esc : Answer::go_on;

        m.video().show_cursor();
        w.print("\n\n\r  What type is key %d [0 - 3] ?\n\r       0 - ALPHABETIC\n\r       1 - NUMERIC\n\r"
                "       2 - ALPHANUMERIC\n\r       3 - ASCII           : ",
                key_number);
        for (;;) {
            console::get_key();
            if (console::last_scan == console::scan_esc) return Answer::esc;
            if (console::last_char >= '0' && console::last_char <= '3') break;
        }
        const char digit = static_cast<char>(console::last_char);
        put_word(static_cast<std::int16_t>(digit - '0'));
        w.print("%c\n\n\r  How many parts are there in key %d ? ", digit, key_number);
        const int parts = ask_number_of_parts(w.column(), w.row());
        if (parts == 0) return Answer::esc;

        w.set_window(1, 17, 80, 22);
        for (int part = 1; part <= parts; ++part) {
            if (!enter_part(part, key_number)) return Answer::esc;  // the partly written entry is never used
        }
        put_word(-1);
        ++new_key_count;
        use_work_window();
        m.video().hide_cursor();
    }
}

}  // namespace

int new_key_words() { return words_used; }

std::int16_t define_keys() {
    new_key_count = 0;
    words_used = 0;
    const kf_handle_record& old_file = *handle_table[old_handle - 1];
    Answer answer = review_old_keys(old_file);
    if (answer == Answer::go_on) answer = add_keys(old_file.key_count + 1);
    use_work_window();
    window().clear();
    return answer == Answer::go_on ? 1 : 0;
}

}  // namespace rekey
