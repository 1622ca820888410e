#pragma once
// Whole decimal numbers as the program writes them: in scripts, shard files and dumps.
#include <charconv>
#include <string_view>
#include <system_error>
#include <type_traits>

// No sign, no spaces, no trailing characters; false also when the value does not fit in T.
template <class T>
bool ParseWholeNumber(std::string_view text, T& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// The same, and false also when the value lies outside low to high; value is then unchanged.
template <class T>
bool ParseWholeNumberIn(std::string_view text, std::type_identity_t<T> low,
                        std::type_identity_t<T> high, T& value) {
    T parsed{};
    if (!ParseWholeNumber(text, parsed) || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}
