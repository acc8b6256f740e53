// The word a misspelt command most likely meant, so that an unknown word can be answered with a
// suggestion instead of a list.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace device::tool {

// The name nearest to `word`, when it is near enough to be a slip of the keyboard: at most two
// edits (a letter added, dropped, changed, or two neighbours swapped) and fewer edits than half
// the word's letters, or else the one name that starts with `word`. The first of equally near
// names. Null when none is that near.
std::optional<std::string> nearest_word(std::string_view word,
                                        const std::vector<std::string>& names);

}  // namespace device::tool
