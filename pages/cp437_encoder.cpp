// cp437_encoder.cpp - UTF-8 decoding and the code page 437 look-up through iconv.
#include "pages/cp437_encoder.h"

#include <cstdio>
#include <stdexcept>

namespace pages {

namespace {

// Decodes the UTF-8 sequence at `text[at]`; returns its length, 0 when it is
// malformed (bad lead or continuation byte, overlong form, surrogate, or a
// value above U+10FFFF).
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& code_point) {
    // Unsigned, because a plain char may be signed and bytes from 0x80 up would then compare as
    // negative.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length;
    char32_t value;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07;
    } else {
        // A stray continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above ends here.
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six low bits: E2 94 80 goes 0x2, 0x94, 0x2500.
        value = (value << 6) | (next & 0x3F);
    }
    // Indexed by length: the smallest value that needs that many bytes. C0 80 decodes to 0, below
    // 0x80, so it is refused as overlong.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code_point = value;
    return length;
}

bool shows_as_glyph(int byte) { return (byte >= 0x20 && byte <= 0x7E) || byte >= 0x80; }

std::string code_point_name(char32_t code_point) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
    return name;
}

}  // namespace

Cp437Encoder::Cp437Encoder() : converter_(iconv_open("CP437", "UTF-8")) {
    // iconv_open reports failure as -1, not null. Throwing here means the destructor never runs,
    // so iconv_close never gets that value.
    if (converter_ == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("the C library has no CP437 converter (iconv)");
    }
}

Cp437Encoder::~Cp437Encoder() { iconv_close(converter_); }

// Returns the code page byte, or -1 when there is none. utf8_bytes must hold one whole character,
// at most four bytes, or the copy overruns the buffer.
int Cp437Encoder::byte_for(char32_t code_point, std::string_view utf8_bytes) {
    if (code_point < 0x80) return static_cast<int>(code_point);  // ASCII is itself
    if (auto hit = cache_.find(code_point); hit != cache_.end()) return hit->second;
    char in[4];
    utf8_bytes.copy(in, utf8_bytes.size());
    char out[8];
    char* in_at = in;
    char* out_at = out;
    std::size_t in_left = utf8_bytes.size();
    std::size_t out_left = sizeof out;
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
    // iconv returns -1 on failure and otherwise the number of irreversible conversions, so only 0
    // means an exact match.
    const std::size_t done = iconv(converter_, &in_at, &in_left, &out_at, &out_left);
    int byte = -1;
    // A reversible conversion of one character gives exactly one byte.
    if (done == 0 && in_left == 0 && out_at - out == 1) byte = static_cast<unsigned char>(out[0]);
    // Failures are stored too, as -1, so a character without a match is looked up only once.
    cache_.emplace(code_point, byte);
    return byte;
}

// Appends to out without clearing it; on failure the bytes converted so far stay there.
bool Cp437Encoder::encode(std::string_view utf8, std::string& out, EncodeFailure& failure) {
    int column = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        // Counts characters from 1, not bytes, so a bad character after two box-drawing glyphs is
        // reported at column 3.
        ++column;
        char32_t code_point = 0;
        const std::size_t length = decode_utf8(utf8, at, code_point);
        if (length == 0) {
            failure = {column, "this is not valid UTF-8"};
            return false;
        }
        // Tested before the control range below, which would also catch it but with a less helpful
        // message.
        if (code_point == U'\t') {
            failure = {column, "tab character: a screen shows it as a glyph, not as spaces; use spaces"};
            return false;
        }
        if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) {
            failure = {column, "control character " + code_point_name(code_point) + " cannot be shown"};
            return false;
        }
        const int byte = byte_for(code_point, utf8.substr(at, length));
        if (byte < 0 || !shows_as_glyph(byte)) {
            failure = {column, "character " + code_point_name(code_point) + " \"" +
                                   std::string(utf8.substr(at, length)) +
                                   "\" has no printable glyph in code page 437"};
            return false;
        }
        out.push_back(static_cast<char>(byte));
        at += length;
    }
    return true;
}

}  // namespace pages
