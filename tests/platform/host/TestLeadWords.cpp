// The lead words: one decision per word, seen by every process that maps the file, never taken
// by a child whose slot moved on; and a file that is not a private one of ours is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/host/LeadWords.h"

namespace {

// A host instant, a count of ticks: these words only compare them.
platform::core::HostTime at(std::int64_t ticks) {
  return platform::core::HostTime{platform::core::Ticks{ticks}};
}

namespace fs = std::filesystem;
using platform::host::LeadWords;
using State = LeadWords::State;

class LeadWordsTest : public ::testing::Test {
 protected:
  LeadWordsTest() {
    char name[] = "/tmp/morrowset-words-XXXXXX";
    m_work = ::mkdtemp(name);
  }
  ~LeadWordsTest() override { fs::remove_all(m_work); }

  fs::path m_work;
};

TEST_F(LeadWordsTest, OneDecisionPerWordSeenByTheNextOpenerOfTheFile) {
  auto words = LeadWords::open(m_work / "leads", true);
  ASSERT_TRUE(words) << platform::describe_last_error();
  EXPECT_TRUE(words->of_this_boot());
  const auto child = words->take(7, at(70));
  const auto other = words->take(8, at(80));
  ASSERT_TRUE(child && other);
  words->set_pid(*child, 1234);
  words->set_pid(*other, 1235);
  EXPECT_TRUE(words->decide(*child, State::Executing));
  EXPECT_FALSE(words->decide(*child, State::Withdrawn)) << "taken once, by one";

  // The next service maps the file anew and finds the slots of a start, or its waiting child's.
  auto next = LeadWords::open(m_work / "leads", false);
  ASSERT_TRUE(next) << platform::describe_last_error();
  const auto found = next->of_start(7, at(70));
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(next->state(found[0]), State::Executing);
  EXPECT_TRUE(next->of_start(7, at(71)).empty()) << "another start of the same key";
  EXPECT_FALSE(next->waiting_for(1234)) << "it took its word";
  const auto waiting = next->waiting_for(1235);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(next->key(*waiting), 8);
  EXPECT_TRUE(next->decide(*waiting, State::Withdrawn));
  EXPECT_EQ(words->state(*other), State::Withdrawn);
  EXPECT_FALSE(words->decide(*other, State::Executing)) << "the child comes too late";
}

TEST_F(LeadWordsTest, AChildWhoseSlotMovedOnNeverTakesTheNextWord) {
  auto words = LeadWords::open(m_work / "leads", true);
  ASSERT_TRUE(words) << platform::describe_last_error();
  const auto stale = words->take(1, at(10));
  ASSERT_TRUE(stale);
  words->free(*stale);
  // Every other slot taken first, so the freed one comes round again.
  std::optional<LeadWords::Ticket> again;
  for (std::size_t i = 0; i < LeadWords::kSlots && !again; ++i) {
    const auto t = words->take(2, at(20));
    ASSERT_TRUE(t);
    if (t->slot == stale->slot) again = t;
  }
  ASSERT_TRUE(again);
  EXPECT_FALSE(words->take(3, at(30))) << "all in use";
  EXPECT_EQ(words->state(*stale), State::Free);
  EXPECT_FALSE(words->decide(*stale, State::Executing));
  words->free(*stale);  // an old ticket frees nothing
  EXPECT_EQ(words->state(*again), State::Waiting);
  EXPECT_TRUE(words->decide(*again, State::Executing));
  // A reset withdraws everything still waiting, for good.
  words->reset();
  EXPECT_EQ(words->state(*again), State::Free);
  EXPECT_TRUE(words->take(3, at(30)));
}

TEST_F(LeadWordsTest, RefusesAFileThatIsNotAPrivateOneOfOurs) {
  struct Row {
    const char* label;
    void (*make)(const fs::path& file, const fs::path& work);
  };
  const Row rows[] = {
      {"a link",
       [](const fs::path& file, const fs::path& work) {
         ASSERT_TRUE(LeadWords::open(work / "real", true));
         fs::create_symlink(work / "real", file);
       }},
      {"readable by others",
       [](const fs::path& file, const fs::path& work) {
         ASSERT_TRUE(LeadWords::open(work / "real", true));
         fs::copy_file(work / "real", file);
         fs::permissions(file,
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
       }},
      {"another size",
       [](const fs::path& file, const fs::path&) {
         std::ofstream(file) << "not words";
         fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path file = m_work / "leads";
    fs::remove(file);
    fs::remove(m_work / "real");
    row.make(file, m_work);
    EXPECT_FALSE(LeadWords::open(file, true));
    EXPECT_NE(platform::describe_last_error().find(file.string()), std::string::npos)
        << platform::describe_last_error();
  }
}

TEST_F(LeadWordsTest, AFileLeftEmptyIsMappedOnlyByTheOneThatMakesIt) {
  // As a service killed between making the file and sizing it leaves it: read by anyone else it
  // would be mapped past its end, and the first look at it end the reader with SIGBUS.
  const fs::path file = m_work / "leads";
  std::ofstream{file};
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(LeadWords::open(file, false));
  EXPECT_NE(platform::describe_last_error().find("unknown size"), std::string::npos)
      << platform::describe_last_error();
  auto made = LeadWords::open(file, true);
  ASSERT_TRUE(made) << platform::describe_last_error();

  // Handed to another process by its descriptor, the same words.
  auto adopted = LeadWords::adopt(made->descriptor());
  ASSERT_TRUE(adopted) << platform::describe_last_error();
  const auto ticket = made->take(3, at(30));
  ASSERT_TRUE(ticket);
  EXPECT_TRUE(adopted->decide(*ticket, State::Executing));
  EXPECT_EQ(made->state(*ticket), State::Executing);
}

}  // namespace
