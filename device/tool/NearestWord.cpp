// Edit distance with transpositions (optimal string alignment) over the few command names.
#include "device/tool/NearestWord.h"

#include <algorithm>
#include <cstddef>

namespace device::tool {
namespace {

// Fills a table where d[i][j] is the fewest edits between the first i letters of a and the first j
// of b; the last cell is the answer.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two swapped neighbours cost one edit: "lgo" against "log" gives d[1][1] + 1 = 1, where two
      // changed letters would give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> nearest_word(std::string_view word,
                                        const std::vector<std::string>& names) {
  std::optional<std::string> best;
  std::size_t best_distance = 3;
  for (const std::string& name : names) {
    const std::size_t d = distance(word, name);
    // Strictly less keeps the first of equally near names. Four letters allow one edit (2 * 2 < 4
    // fails), five allow two.
    if (d < best_distance && 2 * d < word.size()) {
      best = name;
      best_distance = d;
    }
  }
  // An empty word is a prefix of every name, so it must leave before the prefix search.
  if (best || word.empty()) return best;
  std::optional<std::string> starting;
  for (const std::string& name : names) {
    if (name.rfind(word, 0) != 0) continue;
    if (starting) return std::nullopt;
    starting = name;
  }
  return starting;
}

}  // namespace device::tool
