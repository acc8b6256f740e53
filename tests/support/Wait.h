// Waiting for a condition against a deadline, for tests that watch another process at work.
#pragma once
#include <chrono>
#include <functional>

namespace morrowset::test {

// Tries `done` every few milliseconds until it holds or `limit` has passed; true once it held.
// The limit is a bound for a hung process, never a timing the test relies on.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace morrowset::test
