#pragma once

// Forced into the sources the project YAML fuzz target compiles itself. Clang 14 has no
// __builtin_source_location, so this libstdc++ leaves std::source_location out; the log service
// those sources reach takes one as a default argument. The stand-in records no place, which
// only the log's category line would show.

#include <source_location>

#if !defined(__cpp_lib_source_location)
#include <cstdint>

namespace std {
struct source_location {
    static consteval source_location current() noexcept { return {}; }
    constexpr std::uint_least32_t line() const noexcept { return 0; }
    constexpr std::uint_least32_t column() const noexcept { return 0; }
    constexpr const char *file_name() const noexcept { return ""; }
    constexpr const char *function_name() const noexcept { return ""; }
};
} // namespace std
#endif
