// cp437_encoder.h - turning the UTF-8 text of page sources into the code page
// 437 bytes a page file stores.
//
// Sources are UTF-8 so that box-drawing characters and accented letters can be
// written as they look. Only characters that show as themselves on a PC screen
// and pass unchanged through a printer are accepted: printable ASCII and the
// upper half of the code page. Control codes are refused, and so are the
// pictures of control codes (a byte below 32 in a screen text would move the
// cursor, ring the bell or drive the printer instead of showing a glyph).
// The table is the C library's iconv "CP437"; one encoder keeps one iconv
// descriptor and a cache of the characters it has seen.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>
#include <unordered_map>

namespace pages {

// Why a line could not be encoded, and at which character (1-based column).
struct EncodeFailure {
    int column = 0;
    std::string reason;
};

class Cp437Encoder {
public:
    Cp437Encoder();
    ~Cp437Encoder();
    Cp437Encoder(const Cp437Encoder&) = delete;
    Cp437Encoder& operator=(const Cp437Encoder&) = delete;

    // Appends the code page 437 bytes of `utf8` to `out`, one byte per
    // character. On failure returns false, fills `failure` and leaves `out`
    // with the bytes of the characters before the faulty one.
    bool encode(std::string_view utf8, std::string& out, EncodeFailure& failure);

private:
    int byte_for(char32_t code_point, std::string_view utf8_bytes);

    iconv_t converter_;
    std::unordered_map<char32_t, int> cache_;  // code point -> byte, or -1
};

}  // namespace pages
