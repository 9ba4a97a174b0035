#pragma once

// Text from what a child process printed: its bytes as UTF-8, with every
// ill-formed sequence replaced by U+FFFD. A program's output is never a
// failure because of its encoding.

#include <string>
#include <string_view>

namespace vantrell::runtime {

// `bytes` with each maximal ill-formed subsequence (as the Unicode standard
// defines it for U+FFFD substitution) replaced by one U+FFFD; valid UTF-8
// comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

}  // namespace vantrell::runtime
