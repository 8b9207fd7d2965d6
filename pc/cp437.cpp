// cp437.cpp - the code page 437 glyph table and its inverse.
//
// The upper half is the code page as other character-set tables give it; the
// lower half is the PC's own: the screen shows pictures for the control codes
// rather than acting on them. Tables only; nothing here touches the outside.
#include "pc/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pc {
namespace {

constexpr std::array<char32_t, 256> glyphs = {
    // 0x00-0x1F: blank, then the pictures of the control codes.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20-0x7E: ASCII; 0x7F: the house.
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2302,
    // 0x80-0xFF: accented letters, box drawing, blocks, Greek and mathematics.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Characters other sets use for a glyph the table already has.
constexpr std::pair<char32_t, std::uint8_t> look_alikes[] = {
    {0x03B2, 0xE1},  // Greek small beta for the sharp s
    {0x03BC, 0xE6},  // Greek small mu for the micro sign
    {0x2126, 0xEA},  // ohm sign for Omega
    {0x2211, 0xE4},  // n-ary summation for Sigma
    {0x2205, 0xED},  // empty set for phi
    {0x03D5, 0xED},  // phi symbol for phi
    {0x2208, 0xEE},  // element of for epsilon
    {0x220A, 0xEE},  // small element of for epsilon
};

struct Inverse {
    std::array<std::pair<char32_t, std::uint8_t>, 256 + std::size(look_alikes)> entries{};
    std::size_t count = 0;
};

// Sorted (code point, byte) pairs for every glyph above 0x7F in Unicode.
// ASCII and the controls are handled before the search.
constexpr Inverse make_inverse() {
    Inverse inv;
    for (int b = 1; b < 256; ++b) {
        if (glyphs[b] > 0x7F) inv.entries[inv.count++] = {glyphs[b], static_cast<std::uint8_t>(b)};
    }
    for (auto alike : look_alikes) inv.entries[inv.count++] = alike;
    std::sort(inv.entries.begin(), inv.entries.begin() + inv.count);
    return inv;
}
constexpr Inverse inverse = make_inverse();

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct GlyphTexts {
    std::array<std::string, 256> utf8;
    GlyphTexts() {
        for (int b = 0; b < 256; ++b) append_utf8(utf8[b], glyphs[b]);
    }
};

const GlyphTexts& glyph_texts() {
    static const GlyphTexts texts;
    return texts;
}

// Decodes one UTF-8 sequence at `pos`; returns the code point or -1 for a
// malformed sequence, and advances `pos` past what it consumed.
long decode_utf8(std::string_view s, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(s[pos++]);
    if (lead < 0x80) return lead;
    int extra;
    char32_t cp;
    if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; }
    else return -1;
    for (int i = 0; i < extra; ++i) {
        if (pos >= s.size()) return -1;
        const auto c = static_cast<unsigned char>(s[pos]);
        if ((c & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (c & 0x3F);
        ++pos;
    }
    static constexpr char32_t shortest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < shortest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return static_cast<long>(cp);
}

}  // namespace

char32_t cp437_to_unicode(std::uint8_t byte) noexcept { return glyphs[byte]; }

std::string_view cp437_glyph_utf8(std::uint8_t byte) noexcept { return glyph_texts().utf8[byte]; }

int unicode_to_cp437(char32_t code_point) noexcept {
    if (code_point <= 0x7F) return static_cast<int>(code_point);
    const auto* begin = inverse.entries.begin();
    const auto* end = begin + inverse.count;
    const auto* it = std::lower_bound(begin, end, std::pair<char32_t, std::uint8_t>{code_point, 0});
    if (it != end && it->first == code_point) return it->second;
    return -1;
}

std::string cp437_from_utf8(std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const long cp = decode_utf8(utf8, pos);
        const int byte = cp < 0 ? -1 : unicode_to_cp437(static_cast<char32_t>(cp));
        out += byte < 0 ? replacement : static_cast<char>(byte);
    }
    return out;
}

std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) out += cp437_glyph_utf8(static_cast<std::uint8_t>(c));
    return out;
}

}  // namespace pc
