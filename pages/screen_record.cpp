// screen_record.cpp - packing and unpacking screen records (layout in screen_record.h).
#include "pages/screen_record.h"

#include <cstdio>

namespace pages {

namespace {

void put_int16(std::string& out, std::int16_t value) {
    // Going through the unsigned type makes the shift bring in zeros, so a negative value packs as
    // its two's complement bytes: -2 is 0xFFFE and is stored as FE FF.
    const auto bits = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<char>(bits & 0xFF));
    out.push_back(static_cast<char>(bits >> 8));
}

std::int16_t get_int16(std::string_view bytes, std::size_t offset) {
    const auto low = static_cast<std::uint8_t>(bytes[offset]);
    const auto high = static_cast<std::uint8_t>(bytes[offset + 1]);
    // The two bytes are joined as unsigned values and only the sum becomes signed: FE FF gives
    // 0xFFFE, which reads back as -2.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string page_key(int number) {
    char key[8];
    // %03d is a minimum width, so only 0-999 gives the three characters that keep the option count
    // at its fixed offset.
    std::snprintf(key, sizeof key, "%03d", number);
    return key;
}

std::size_t screen_record_size(std::size_t option_count, std::size_t text_bytes) {
    return kOptionTableOffset + 2 * option_count + text_bytes + 1;
}

std::string encode_screen_record(const ScreenRecord& record) {
    std::string out = page_key(record.page);
    out.push_back('\0');
    put_int16(out, static_cast<std::int16_t>(record.options.size()));
    for (std::int16_t target : record.options) put_int16(out, target);
    out += record.text;
    out.push_back('\0');
    return out;
}

std::optional<ScreenRecord> decode_screen_record(std::string_view bytes) {
    // The shortest record is 7 bytes: key, a count of 0 and the NUL of an empty text.
    if (bytes.size() < kOptionTableOffset + 1) return std::nullopt;
    if (!is_digit(bytes[0]) || !is_digit(bytes[1]) || !is_digit(bytes[2]) || bytes[3] != '\0') {
        return std::nullopt;
    }
    ScreenRecord record;
    record.page = (bytes[0] - '0') * 100 + (bytes[1] - '0') * 10 + (bytes[2] - '0');
    const int count = get_int16(bytes, kOptionCountOffset);
    if (count < 0) return std::nullopt;
    const std::size_t text_offset = kOptionTableOffset + 2 * static_cast<std::size_t>(count);
    // This must come before the table is read, since get_int16 checks no bounds. With 2 options
    // the text starts at 10, so at least 11 bytes are needed.
    if (text_offset >= bytes.size()) return std::nullopt;
    for (int i = 0; i < count; ++i) record.options.push_back(get_int16(bytes, kOptionTableOffset + 2 * i));
    const std::size_t nul = bytes.find('\0', text_offset);
    if (nul == std::string_view::npos) return std::nullopt;
    // Bytes after the first NUL are ignored, so a longer buffer decodes too.
    record.text = std::string(bytes.substr(text_offset, nul - text_offset));
    return record;
}

std::string expand_percent_pairs(std::string_view stored) {
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        out.push_back(stored[i]);
        // Pairs are taken from the left and a lone sign is kept: three in a row come out as two.
        if (stored[i] == '%' && i + 1 < stored.size() && stored[i + 1] == '%') ++i;
    }
    return out;
}

}  // namespace pages
