// Apply stores the whole list or nothing: an editor killed at any moment of it leaves the old
// schedule or the new one, and a full disk leaves the old one, said once.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <gmock/gmock.h>

#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "tests/editor/EditorFixture.h"
#include "tests/support/EnvGuard.h"

extern char** environ;

namespace morrowset::test {
namespace {

constexpr int kEntries = 256;
// Names the descriptor on which the editor child reports the Apply's start ('a') and end ('d').
constexpr const char* kChildVariable = "MORROWSET_TEST_APPLY_CHILD";
const std::u16string kOld = u"\\usr\\bin\\old-";
const std::u16string kNew = u"\\usr\\bin\\new-";

// The editor with every entry's command moved to the other generation before it is shown.
class RenamingDlg : public CMainDlg {
 public:
  BOOL OnInitDialog() override {
    const BOOL focus = CMainDlg::OnInitDialog();
    for (CScheduleNode* node = m_head; node != nullptr; node = node->m_next) {
      std::u16string command = node->m_command;
      const std::u16string& from = command.rfind(kOld, 0) == 0 ? kOld : kNew;
      command = (&from == &kOld ? kNew : kOld) + command.substr(from.size());
      command.copy(node->m_command, SCHED_COMMAND_SIZE - 1);
      node->m_command[command.size()] = 0;
    }
    return focus;
  }
};

// The child the kill test starts: the parent's device, clock and zone, one Apply of the
// renamed list.
TEST(ApplyChild, RenamesEveryEntryAndApplies) {
  const char* report = std::getenv(kChildVariable);
  if (report == nullptr) GTEST_SKIP() << "started by the kill test only";
  const int fd = std::atoi(report);
  TimeZoneGuard zone{"Europe/Berlin"};
  ClockGuard clock{day_after(monday_ahead(), 0, 7, 30)};
  AfxSetResourceHandle(GetModuleHandleW(nullptr));
  RenamingDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    (void)!::write(fd, "a", 1);
    d.click(IDC_APPLY);
    (void)!::write(fd, "d", 1);
  });
  (void)dialog.DoModal();
}

class ApplyWholeTest : public EditorTest {
 protected:
  static std::u16string Command(const std::u16string& generation, int i) {
    return generation + platform::core::to_device(std::to_string(i));
  }
  void StoreGeneration(const std::u16string& generation) {
    for (int i = 0; i < kEntries; ++i) {
      Store(SCHED_ALL_DAYS, SCHED_ENABLED, static_cast<BYTE>(i % 24), static_cast<BYTE>(i % 60),
            Command(generation, i));
    }
  }
  // Which generation is stored, whole: every entry once, at its own time; empty otherwise,
  // with what was found.
  std::u16string WholeGeneration(std::string* found) {
    std::map<std::u16string, int> seen;
    std::u16string generation;
    for (const std::u16string& arguments : StoredArguments()) {
      const CScheduleEntry e(arguments.c_str());
      const std::u16string command = e.m_command;
      seen[command.substr(0, kOld.size())] += 1;
      generation = command.substr(0, kOld.size());
      const int i = std::stoi(platform::core::to_host(command.substr(kOld.size())));
      if (e.m_hour != i % 24 || e.m_minute != i % 60) generation = u"?";
    }
    *found = "";
    for (const auto& [g, count] : seen) {
      *found += platform::core::to_host(g) + " x" + std::to_string(count) + " ";
    }
    if (seen.size() != 1 || seen.begin()->second != kEntries) return u"";
    std::vector<std::u16string> stored = StoredArguments();
    std::sort(stored.begin(), stored.end());
    if (std::adjacent_find(stored.begin(), stored.end()) != stored.end()) return u"";
    return generation;
  }

  // Starts the editor child; returns its pid and the read end of its report pipe.
  static std::pair<pid_t, int> StartEditor() {
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    ::fcntl(report[0], F_SETFD, FD_CLOEXEC);
    const std::string variable = std::string(kChildVariable) + "=" + std::to_string(report[1]);
    std::vector<std::string> env_text = {variable};
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=ApplyChild.RenamesEveryEntryAndApplies";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    return {pid, report[0]};
  }
  // One Apply of the editor child, to its end: how long it took.
  static std::chrono::steady_clock::duration TimedApply() {
    auto [pid, report] = StartEditor();
    EXPECT_EQ(ReadReport(report), 'a');
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadReport(report), 'd');
    const auto length = std::chrono::steady_clock::now() - began;
    ::close(report);
    EXPECT_EQ(::waitpid(pid, nullptr, 0), pid);
    return length;
  }
  static char ReadReport(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : 0;
  }
};

// Catches: Apply's removals and registrations reaching the database one by one, so that a kill
// part way leaves the schedule cut (entries gone) or mixed (some old, some new).
TEST_F(ApplyWholeTest, AKillAtAnyMomentOfApplyLeavesTheOldScheduleOrTheNewOneWhole) {
  StoreGeneration(kOld);
  std::string found;
  ASSERT_EQ(WholeGeneration(&found), kOld) << found;

  // The kills are spread over an Apply's length and half as long again.
  using Clock = std::chrono::steady_clock;
  const Clock::duration length = TimedApply();
  ASSERT_EQ(WholeGeneration(&found), kNew) << found;
  int status = 0;

  constexpr int kTimings = 24;
  int left_old = 0;
  int left_new = 0;
  for (int t = 0; t < kTimings; ++t) {
    const auto delay = length * t / (kTimings - 8);
    SCOPED_TRACE("killed " +
                 std::to_string(std::chrono::duration<double, std::milli>(delay).count()) +
                 " ms into an Apply of " +
                 std::to_string(std::chrono::duration<double, std::milli>(length).count()) + " ms");
    const std::u16string before = WholeGeneration(&found);
    auto [child, from] = StartEditor();
    ASSERT_EQ(ReadReport(from), 'a');
    const auto at = Clock::now() + delay;
    while (Clock::now() < at) {
    }
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(from);
    const std::u16string after = WholeGeneration(&found);
    ASSERT_FALSE(after.empty()) << "the schedule was left cut or mixed: " << found;
    (after == before ? left_old : left_new) += 1;
  }
  // Which timings met the commit depends on the machine; the figure is printed, not asserted.
  std::printf("kills in Apply: %d left the old schedule whole, %d the new one, 0 a mix\n", left_old,
              left_new);
}

// Catches: an editor stopped in the middle of its Apply holding the database's write lock for as
// long as it stays stopped, so that the service can neither fire nor record anything.
TEST_F(ApplyWholeTest, AnEditorStoppedInItsApplyHoldsNoOtherWriterUpForLong) {
  StoreGeneration(kOld);
  using Clock = std::chrono::steady_clock;
  const Clock::duration length = TimedApply();

  int ended = 0;
  for (const int percent : {25, 50, 75}) {
    SCOPED_TRACE("stopped " + std::to_string(percent) + "% into the Apply");
    auto [child, from] = StartEditor();
    ASSERT_EQ(ReadReport(from), 'a');
    const auto at = Clock::now() + length * percent / 100;
    while (Clock::now() < at) {
    }
    ::kill(child, SIGSTOP);
    const auto write_began = Clock::now();
    (void)Add(u"\\bin\\other.exe", u"x", OnDay(3, 9, 0));
    EXPECT_LT(Clock::now() - write_began, std::chrono::seconds(5));
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      // Ended by the writer, or done before the stop came (a loaded machine's timing).
      EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));
      ended += WIFSIGNALED(status) ? 1 : 0;
    } else {
      // Stopped outside its transaction: it held nothing.
      ::kill(child, SIGKILL);
      ::kill(child, SIGCONT);
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    ::close(from);
    std::string found;
    EXPECT_FALSE(WholeGeneration(&found).empty()) << found;
  }
  std::printf("editors stopped in Apply: %d of 3 held the write lock and were ended\n", ended);
}

// Makes the device folder's disk full for real while it lives: a 16 MiB tmpfs, filled, holds a
// device of its own (root, where mounting is allowed); else a file-size limit on this process,
// so that the commit's write meets EFBIG as a full disk's meets ENOSPC.
class FullDisk {
 public:
  explicit FullDisk(const std::filesystem::path& under) : m_mount(under / "disk") {
    std::filesystem::create_directory(m_mount);
    if (::geteuid() == 0 &&
        ::mount("tmpfs", m_mount.c_str(), "tmpfs", 0, "size=16m,mode=0700") == 0) {
      m_mounted = true;
      m_tmpdir.emplace("TMPDIR", m_mount.c_str());
      m_device.emplace();
    }
  }
  ~FullDisk() {
    Release();
    m_device.reset();
    m_tmpdir.reset();
    if (m_mounted) ::umount2(m_mount.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  const char* how() const { return m_mounted ? "a full tmpfs" : "a file-size limit"; }

  // From now until Release, no file of the device grows.
  void Fill() {
    // An empty write-ahead log: the command's commit must grow it.
    ASSERT_TRUE(platform::notify::shared()->checkpoint_now().value_or(false));
    if (m_mounted) {
      const int fd = ::open((m_mount / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      static const char block[4096] = {};
      while (::write(fd, block, sizeof block) > 0) {
      }
      ASSERT_EQ(errno, ENOSPC);
      ::close(fd);
      return;
    }
    ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &m_limit), 0);
    rlimit limit = m_limit;
    limit.rlim_cur = 4096;  // the log's header and no page
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    m_limited = true;
  }
  void Release() {
    if (m_mounted) std::filesystem::remove(m_mount / "filler");
    if (m_limited) ::setrlimit(RLIMIT_FSIZE, &m_limit);
    m_limited = false;
  }

 private:
  std::filesystem::path m_mount;
  bool m_mounted = false;
  bool m_limited = false;
  rlimit m_limit{};
  std::optional<EnvGuard> m_tmpdir;
  std::optional<TempDevice> m_device;
};

// Catches: a full disk letting Apply remove part of the schedule and then refusing every
// registration, each with its own message (one box for each entry).
TEST_F(ApplyWholeTest, AnApplyOnAFullDiskLeavesTheOldScheduleAndSaysSoOnce) {
  FullDisk disk(m_device.path());
  SCOPED_TRACE(disk.how());
  StoreGeneration(kOld);
  std::string found;
  ASSERT_EQ(WholeGeneration(&found), kOld) << found;
  disk.Fill();
  RenamingDlg dialog;
  ::testing::internal::CaptureStderr();
  ScriptedScreen screen([&](DialogDriver& d) { d.click(IDC_APPLY); });
  (void)dialog.DoModal();
  const std::string shown = ::testing::internal::GetCapturedStderr();
  disk.Release();
  EXPECT_EQ(WholeGeneration(&found), kOld) << found;
  std::size_t boxes = 0;
  for (std::size_t at = shown.find("Could not create Notification Trigger");
       at != std::string::npos; at = shown.find("Could not create Notification Trigger", at + 1)) {
    ++boxes;
  }
  EXPECT_EQ(boxes, 1u) << shown;
  std::printf("Apply on %s: %s, %zu message\n", disk.how(),
              WholeGeneration(&found) == kOld ? "the old schedule whole" : "the schedule changed",
              boxes);

  // With room again, the same Apply stores the new schedule.
  RenamingDlg again;
  ScriptedScreen screen_again([&](DialogDriver& d) { d.click(IDC_APPLY); });
  (void)again.DoModal();
  EXPECT_EQ(WholeGeneration(&found), kNew) << found;
}

}  // namespace
}  // namespace morrowset::test
