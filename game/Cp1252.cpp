// UTF-8 to Windows-1252 for the bet file's names.
#include "game/Cp1252.h"

#include <cstdint>

namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 marks the five bytes the set leaves undefined.
constexpr char32_t kHighBlock[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

// The Windows-1252 byte for a code point, or -1 when the set has none.
int ToCp1252Byte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<int>(cp);
    }
    for (int i = 0; i < 32; ++i) {
        if (kHighBlock[i] != 0 && kHighBlock[i] == cp) {
            return 0x80 + i;
        }
    }
    return -1;
}

// Decodes one code point at `pos`, advancing it; false on malformed or overlong sequences.
// Four-byte sequences are refused outright: none of their code points is in Windows-1252.
bool DecodeOne(std::string_view s, size_t& pos, char32_t& cp) {
    const auto lead = static_cast<uint8_t>(s[pos]);
    int extra;
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        ++pos;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        min = 0x80;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        min = 0x800;
        cp = lead & 0x0F;
    } else {
        return false;
    }
    if (s.size() - pos <= static_cast<size_t>(extra)) {
        return false;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<uint8_t>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            return false;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min) {
        return false;
    }
    pos += static_cast<size_t>(extra) + 1;
    return true;
}

}  // namespace

bool Utf8ToCp1252(std::string_view utf8, std::string& cp1252) {
    cp1252.clear();
    cp1252.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp;
        if (!DecodeOne(utf8, pos, cp)) {
            return false;
        }
        const int byte = ToCp1252Byte(cp);
        if (byte < 0) {
            return false;
        }
        cp1252.push_back(static_cast<char>(byte));
    }
    return true;
}

bool NameToCp1252(std::string_view utf8, std::string& cp1252) {
    if (!Utf8ToCp1252(utf8, cp1252)) {
        return false;
    }
    for (const char c : cp1252) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F) {
            return false;
        }
    }
    return true;
}

bool IsWritableName(std::string_view utf8) {
    std::string bytes;
    return NameToCp1252(utf8, bytes);
}
