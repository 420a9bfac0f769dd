// printf-style formatting of log and status texts, which keep the resource texts' %d and %s.
#pragma once

#include <cstdio>
#include <string>

namespace identsrv {

template <class... Args>
std::string FormatText(const char* format, Args... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.pop_back();
    return text;
}

}  // namespace identsrv
