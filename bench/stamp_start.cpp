// A program for the benchmarks to start: it appends the CLOCK_REALTIME instant at which it began
// running, in nanoseconds, to the file its one argument names. It links nothing of the project,
// so what runs before the stamp is the dynamic loader and the C run-time alone.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

timespec g_entry{};

// Before any other static initialisation: as near the first instruction as a program gets.
__attribute__((constructor(101))) void stamp_entry() { ::clock_gettime(CLOCK_REALTIME, &g_entry); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char line[32];
  const int n =
      std::snprintf(line, sizeof line, "%lld\n",
                    static_cast<long long>(g_entry.tv_sec) * 1'000'000'000LL + g_entry.tv_nsec);
  const int fd = ::open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || n <= 0) return 1;
  const bool written = ::write(fd, line, static_cast<std::size_t>(n)) == n;
  ::close(fd);
  return written ? 0 : 1;
}
