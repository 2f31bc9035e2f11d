#pragma once
// A whole number given on a command line: all of the text, decimal digits only, within the type's range.

#include <charconv>
#include <optional>
#include <string>

namespace vtools {

// Leaves value as it was when the text does not parse.
template <typename T> bool parse_whole_number(const std::string& text, T& value) {
    T parsed{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

template <typename T> bool parse_whole_number(const std::string& text, std::optional<T>& value) {
    T parsed{};
    if (!parse_whole_number(text, parsed))
        return false;
    value = parsed;
    return true;
}

} // namespace vtools
