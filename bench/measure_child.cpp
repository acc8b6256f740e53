// A launcher for the benchmarks: runs a program as its own child (fork and exec) and writes to
// descriptor 3 "<exit status> <wall ns> <cpu us> <peak RSS KiB>" of that child alone. It links
// nothing of the project, so the child it forks is small: a peak RSS read from a child that a
// large benchmark process started itself would be at least the benchmark's (Linux keeps the
// larger of the old and the new image's peak across exec).
//   measure_child program [arguments...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  timespec began{}, ended{};
  ::clock_gettime(CLOCK_MONOTONIC, &began);
  const pid_t pid = ::fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    ::close(3);
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t reaped = -1;
  while ((reaped = ::wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  ::clock_gettime(CLOCK_MONOTONIC, &ended);
  const int exit_status = reaped == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const long long wall_ns =
      (static_cast<long long>(ended.tv_sec - began.tv_sec) * 1'000'000'000LL) +
      (ended.tv_nsec - began.tv_nsec);
  const long long cpu_us =
      (static_cast<long long>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000LL) +
      usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  char line[96];
  const int n = std::snprintf(line, sizeof line, "%d %lld %lld %ld\n", exit_status, wall_ns, cpu_us,
                              usage.ru_maxrss);
  if (n <= 0 || ::write(3, line, static_cast<std::size_t>(n)) != n) return 2;
  return 0;
}
