// A lead forker request read back: its instant to the tick, and a header with a bad instant
// refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/core/Clocks.h"
#include "platform/host/LeadForkProtocol.h"

namespace {

namespace core = platform::core;
namespace lead_fork = platform::host::lead_fork;
using core::kUnixEpoch;

// Encodes a plan into bytes, decodes them and compares the instant, the program and the ticket
// with what went in. The second test damages one header field of a good message and expects decode
// to refuse it.
char kProgram[] = "/bin/true";
char kOrphan[] = "/bin/false";
// An argument list ends at its null pointer, as exec wants it; the strings are writable arrays
// because the element type is char*, not const char*.
char* const kArgv[] = {kProgram, nullptr};
char* const kEnvp[] = {nullptr};
char* const kOrphanArgv[] = {kOrphan, nullptr};

platform::host::LeadChildPlan plan_at(core::HostTime at) {
  platform::host::LeadChildPlan plan;
  plan.program = kProgram;
  plan.argv = kArgv;
  plan.envp = kEnvp;
  plan.orphan_argv = kOrphanArgv;
  plan.at = at;
  plan.ticket = {3, 9};
  return plan;
}

TEST(LeadForkProtocol, ARequestKeepsItsInstantToTheTick) {
  const struct {
    const char* label;
    core::HostTime at;
    core::HostTime expected;
  } rows[] = {
      {"whole seconds and a fraction",
       kUnixEpoch + std::chrono::seconds{1'800'000'000} + core::Ticks{1'234'567},
       kUnixEpoch + std::chrono::seconds{1'800'000'000} + core::Ticks{1'234'567}},
      {"the first tick after 1970", kUnixEpoch + core::Ticks{1}, kUnixEpoch + core::Ticks{1}},
      // Long past: the child execs at once, as for any instant gone.
      {"before 1970", kUnixEpoch - std::chrono::hours{1}, kUnixEpoch},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const auto bytes = lead_fork::encode(plan_at(row.at));
    ASSERT_TRUE(bytes);
    const auto request = lead_fork::decode(*bytes);
    ASSERT_TRUE(request);
    // The first two instants come back unchanged, while the one an hour before 1970 comes back as
    // kUnixEpoch itself.
    EXPECT_EQ(request->plan.at, row.expected);
    EXPECT_STREQ(request->plan.program, kProgram);
    EXPECT_EQ(request->plan.ticket.slot, 3u);
    EXPECT_EQ(request->plan.ticket.generation, 9u);
  }
}

TEST(LeadForkProtocol, AHeaderWithNanosecondsOutsideASecondIsRefused) {
  const auto bytes = lead_fork::encode(plan_at(kUnixEpoch + std::chrono::seconds{10}));
  ASSERT_TRUE(bytes);
  // The nearest values on either side of the valid range, 0 to 999'999'999.
  for (const long long nanoseconds : {-1LL, 1'000'000'000LL}) {
    SCOPED_TRACE(nanoseconds);
    lead_fork::Header header;
    // A new copy each time round, so at_nanoseconds is the one field that differs from what encode
    // wrote.
    std::string changed = *bytes;
    // Copied out and back with memcpy, as the string's buffer is plain bytes and holds no Header
    // object to point at.
    std::memcpy(&header, changed.data(), sizeof header);
    header.at_nanoseconds = std::chrono::nanoseconds{nanoseconds};
    std::memcpy(changed.data(), &header, sizeof header);
    EXPECT_FALSE(lead_fork::decode(changed));
  }
}

}  // namespace
