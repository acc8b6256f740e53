// The floors the benchmarks hold the programs against: small static programs (no loader, no
// C++ run-time to start) that do the same SQLite and process work as the job they stand for,
// and nothing else. Each mode is one job:
//   floor open DB            open the database and read what every open checks (its marks and
//                            the notification table's definition)
//   floor add DB             open, then one committed insert: what `add` stores
//   floor run DB PROGRAM [ARG...]   open, read the first 256 notifications in one transaction,
//                            commit a re-arm, start PROGRAM, commit the fired one's removal: a
//                            scheduled run
//   floor run-unsynced DB PROGRAM [ARG...]  the same with synchronous = OFF: no fsync of the
//                            log, nor of the folder at the log's first sync; what the run would
//                            cost if a commit needed no flush to the disk
//   floor list DB            open and write every notification as a line: `list --json`
//   floor spawn-at NS PROGRAM [ARG...]  the naive firing: a timerfd to the instant, then
//                                     posix_spawn PROGRAM ARG (and wait)
//   floor lead-at NS PROGRAM [ARG...]   the lead design: fork a child ahead, which sleeps to the
//                                     instant and execs PROGRAM ARG (and wait)
//   floor lead-many N NS PROGRAM ARG the same for N children due at the one instant
// NS is CLOCK_REALTIME in nanoseconds. Failures print one line and exit 1.
#include <spawn.h>
#include <sqlite3.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

[[noreturn]] void die(const char* what, sqlite3* db = nullptr) {
  std::fprintf(stderr, "floor: %s%s%s\n", what, db ? ": " : "", db ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sql, db);
}

sqlite3* open(const char* file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) die("open", db);
  sqlite3_busy_timeout(db, 10'000);
  exec(db, "PRAGMA synchronous = FULL");
  // The marks and the definition every open of the platform reads.
  exec(db,
       "SELECT * FROM pragma_application_id, pragma_user_version, "
       "(SELECT sql FROM sqlite_schema WHERE name = 'notification')");
  return db;
}

void step_all(sqlite3* db, const char* sql, bool print) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) die(sql, db);
  char line[1024];
  while (sqlite3_step(s) == SQLITE_ROW) {
    if (!print) continue;
    // The row's fields as they are, one line: the least a listing can write.
    const int application = sqlite3_column_bytes(s, 4);
    const int arguments = sqlite3_column_bytes(s, 5);
    int n = std::snprintf(line, sizeof line, "%lld %lld %lld ", sqlite3_column_int64(s, 0),
                          sqlite3_column_int64(s, 2), sqlite3_column_int64(s, 6));
    std::fwrite(line, 1, static_cast<std::size_t>(n), stdout);
    std::fwrite(sqlite3_column_blob(s, 4), 1, static_cast<std::size_t>(application), stdout);
    std::fwrite(sqlite3_column_blob(s, 5), 1, static_cast<std::size_t>(arguments), stdout);
    std::fputc('\n', stdout);
  }
  if (sqlite3_finalize(s) != SQLITE_OK) die(sql, db);
}

void in_transaction(sqlite3* db, const char* sql) {
  exec(db, "BEGIN IMMEDIATE");
  exec(db, sql);
  exec(db, "COMMIT");
}

constexpr const char* kSelect =
    "SELECT key, registration, type, event, application, arguments, start_ticks, end_ticks, "
    "status FROM notification ORDER BY registration";
constexpr const char* kInsert =
    "INSERT INTO notification (type, event, application, arguments, start_ticks, end_ticks, "
    "registration) SELECT type, event, application, arguments, start_ticks + 1, end_ticks, "
    "(SELECT max(registration) + 1 FROM notification) FROM notification "
    "ORDER BY registration LIMIT 1";
constexpr const char* kRemoveLast =
    "DELETE FROM notification WHERE registration = (SELECT max(registration) FROM notification)";

// argv: the program and its arguments, null-terminated.
pid_t spawn(char** argv) {
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) die("spawn");
  return pid;
}

void sleep_until(std::int64_t ns) {
  timespec at{};
  at.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  at.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) != 0) {
  }
}

// The lead design: a child forked now, which sleeps to the instant and execs argv.
pid_t fork_ahead(std::int64_t at, char** argv) {
  const pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    sleep_until(at);
    execve(argv[0], argv, environ);
    _exit(127);
  }
  return pid;
}

// Reaps every child; true when each exited 0.
bool reap_all() {
  int failed = 0;
  for (int status = 0; wait(&status) > 0;) {
    failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
  }
  return failed == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    die("usage: floor open|add|run|run-unsynced|list DB, or spawn-at|lead-at|lead-many ...");
  const char* mode = argv[1];
  if (std::strcmp(mode, "spawn-at") == 0 || std::strcmp(mode, "lead-at") == 0) {
    if (argc < 4) die("usage: floor spawn-at|lead-at NS PROGRAM [ARG...]");
    const std::int64_t at = std::strtoll(argv[2], nullptr, 10);
    if (mode[0] == 's') {
      const int timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
      itimerspec setting{};
      setting.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000);
      setting.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000);
      timerfd_settime(timer, TFD_TIMER_ABSTIME, &setting, nullptr);
      std::uint64_t expirations = 0;
      if (read(timer, &expirations, sizeof expirations) < 0) die("timerfd");
      spawn(argv + 3);
    } else {
      fork_ahead(at, argv + 3);
    }
    return reap_all() ? 0 : 1;
  }
  if (std::strcmp(mode, "lead-many") == 0) {
    if (argc != 6) die("usage: floor lead-many N NS PROGRAM ARG");
    const long count = std::strtol(argv[2], nullptr, 10);
    const std::int64_t at = std::strtoll(argv[3], nullptr, 10);
    for (long i = 0; i < count; ++i) fork_ahead(at, argv + 4);
    return reap_all() ? 0 : 1;
  }
  sqlite3* db = open(argv[2]);
  if (std::strcmp(mode, "add") == 0) {
    in_transaction(db, kInsert);
  } else if (std::strcmp(mode, "run") == 0 || std::strcmp(mode, "run-unsynced") == 0) {
    if (argc < 4) die("usage: floor run|run-unsynced DB PROGRAM [ARG...]");
    if (mode[3] != '\0') exec(db, "PRAGMA synchronous = OFF");
    exec(db, "BEGIN");
    step_all(db, "SELECT * FROM notification ORDER BY registration LIMIT 256", false);
    exec(db, "COMMIT");
    in_transaction(db, kInsert);
    spawn(argv + 3);
    in_transaction(db, kRemoveLast);
  } else if (std::strcmp(mode, "list") == 0) {
    step_all(db, kSelect, true);
  } else if (std::strcmp(mode, "open") != 0) {
    die("no such mode");
  }
  if (sqlite3_close(db) != SQLITE_OK) die("close");
  return std::fflush(stdout) == 0 ? 0 : 1;
}
