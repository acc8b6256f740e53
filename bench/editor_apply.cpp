// Apply with 256 entries in the editor's list: the push of the Apply button through the dialog
// (BM_CLICK, BN_CLICKED, the handler), which clears the program's notifications and registers
// every entry again, timed in a shown editor. Two cases: every entry's command changed since
// the last Apply (256 notifications out, 256 in), and the list unchanged. Beside them, in the
// same run and interleaved with them, the floor: SQLite alone on the same database doing the
// changed case's work in one transaction (the 256 read and deleted, 256 inserted, committed
// with the same durability), on a copy of the device's database. Median and maximum of each, and
// the ratio of the medians.
//   editor_apply [runs=10]
#include <chrono>

#include "EditorBench.h"
#include "editor/MainDlg.h"
#include "platform/ui/DialogHost.h"
#include "res/resource.h"

namespace {

using namespace bench;

CMainDlg* g_dialog = nullptr;
int g_runs = 10;
std::vector<double> g_changed;
std::vector<double> g_unchanged;
std::vector<double> g_floor;
bool g_stored_all = false;

double since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
      .count();
}

// Every entry's command as it was loaded, with a last character of this run's: no
// notification stays as it was.
void change_every_command(int run) {
  static std::vector<std::u16string> loaded;
  std::size_t i = 0;
  for (CScheduleNode* node = g_dialog->m_head; node != nullptr; node = node->m_next, ++i) {
    if (loaded.size() <= i) loaded.emplace_back(node->m_command);
    const std::u16string command =
        loaded[i].substr(0, SCHED_COMMAND_SIZE - 2) + static_cast<char16_t>(u'a' + run % 26);
    command.copy(node->m_command, command.size());
    node->m_command[command.size()] = 0;
  }
}

double apply_once() {
  const auto begin = std::chrono::steady_clock::now();
  (void)g_dialog->SendDlgItemMessage(IDC_APPLY, BM_CLICK, 0, 0);
  return since(begin);
}

// The floor: a connection of SQLite's own, the program's rows read and replaced in one
// transaction of the same durability (write-ahead log, synchronous FULL).
class Floor {
 public:
  // A copy of the device's database, beside it on the same file system: the same rows and
  // schema, and nobody else's.
  explicit Floor(const fs::path& folder) {
    std::string pattern = (folder.parent_path() / "morrowset-floor-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) die("cannot create the floor's folder");
    m_folder = pattern;
    const fs::path file = m_folder / "floor.db";
    sqlite3* source = nullptr;
    if (sqlite3_open_v2((folder / platform::notify::kDatabaseName).c_str(), &source,
                        SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
      die("cannot open the floor's database");
    }
    sqlite3_backup* copy = sqlite3_backup_init(m_db, "main", source, "main");
    if (copy == nullptr || sqlite3_backup_step(copy, -1) != SQLITE_DONE) die("cannot copy");
    sqlite3_backup_finish(copy);
    sqlite3_close(source);
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = FULL");
  }
  ~Floor() {
    sqlite3_close(m_db);
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  double run(const std::u16string& application, int run) {
    const auto begin = std::chrono::steady_clock::now();
    exec("BEGIN IMMEDIATE");
    sqlite3_stmt* select = prepare(
        "SELECT key, type, event, arguments, start_ticks FROM notification WHERE application = ?");
    sqlite3_stmt* remove = prepare("DELETE FROM notification WHERE key = ?");
    sqlite3_stmt* insert = prepare(
        "INSERT INTO notification (registration, type, event, application, arguments, "
        "start_ticks) VALUES ((SELECT coalesce(max(registration), 0) + 1 FROM notification), "
        "?, ?, ?, ?, ?)");
    struct Row {
      std::int64_t key, type, event, start;
      std::u16string arguments;
    };
    std::vector<Row> rows;
    sqlite3_bind_blob(select, 1, application.data(), static_cast<int>(application.size() * 2),
                      SQLITE_STATIC);
    while (sqlite3_step(select) == SQLITE_ROW) {
      const auto* units = static_cast<const char16_t*>(sqlite3_column_blob(select, 3));
      rows.push_back(
          {sqlite3_column_int64(select, 0), sqlite3_column_int64(select, 1),
           sqlite3_column_int64(select, 2), sqlite3_column_int64(select, 4),
           std::u16string(units, static_cast<std::size_t>(sqlite3_column_bytes(select, 3)) / 2)});
    }
    for (const Row& r : rows) {
      sqlite3_bind_int64(remove, 1, r.key);
      step(remove);
    }
    for (Row& r : rows) {
      r.arguments.back() = static_cast<char16_t>(u'A' + run % 26);
      sqlite3_bind_int64(insert, 1, r.type);
      sqlite3_bind_int64(insert, 2, r.event);
      sqlite3_bind_blob(insert, 3, application.data(), static_cast<int>(application.size() * 2),
                        SQLITE_STATIC);
      sqlite3_bind_blob(insert, 4, r.arguments.data(), static_cast<int>(r.arguments.size() * 2),
                        SQLITE_STATIC);
      sqlite3_bind_int64(insert, 5, r.start);
      step(insert);
    }
    sqlite3_finalize(select);
    sqlite3_finalize(remove);
    sqlite3_finalize(insert);
    exec("COMMIT");
    if (rows.size() != static_cast<std::size_t>(kEditorEntries)) die("the floor found no entries");
    return since(begin);
  }

 private:
  void exec(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      die(std::string(sql) + ": " + sqlite3_errmsg(m_db));
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK)
      die(std::string(sql) + ": " + sqlite3_errmsg(m_db));
    return s;
  }
  void step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) die(std::string("the floor: ") + sqlite3_errmsg(m_db));
    sqlite3_reset(s);
  }
  sqlite3* m_db = nullptr;
  fs::path m_folder;
};

const fs::path* g_folder = nullptr;

// Runs once the editor's first frame is on the screen, from inside the dialog's loop.
void ApplyRuns() {
  Floor floor(*g_folder);
  const std::u16string application = device_path(bin_dir() / "editor_apply");
  (void)apply_once();  // the first Apply, which also wakes the caches, is not counted
  for (int i = 0; i < g_runs; ++i) {
    change_every_command(i + 1);
    g_changed.push_back(apply_once());
    g_unchanged.push_back(apply_once());
    g_floor.push_back(floor.run(application, i));
  }
  auto keys = platform::notify::shared()->keys();
  g_stored_all = keys && keys->size() == static_cast<std::size_t>(kEditorEntries);
  g_dialog->EndDialog(IDCANCEL);
}

}  // namespace

int main(int argc, char** argv) {
  require_programs({"morrowset", "morrowset-device"});
  g_runs = argc > 1 ? std::atoi(argv[1]) : 10;
  const char* screen = use_some_screen();
  Device device;
  g_folder = &device.path();
  store_editor_entries(bin_dir() / "editor_apply");

  AfxSetResourceHandle(GetModuleHandleW(nullptr));
  platform::ui::set_first_paint_observer(&ApplyRuns);
  CMainDlg dialog(nullptr);
  g_dialog = &dialog;
  if (dialog.DoModal() == -1 || g_changed.empty()) {
    std::fprintf(stderr, "the editor did not open (error %u)\n", GetLastError());
    return 1;
  }
  if (!g_stored_all) {
    std::fprintf(stderr, "Apply did not store the %d entries\n", kEditorEntries);
    return 1;
  }
  const double floor = quantile(g_floor, 0.5);
  std::printf("editor Apply of %d entries, %d runs each, interleaved (Qt platform %s, %s)\n",
              kEditorEntries, g_runs, screen, device.file_system().c_str());
  std::printf("  every entry changed  median %7.2f ms (max %7.2f)   %5.2fx the floor\n",
              quantile(g_changed, 0.5), quantile(g_changed, 1), quantile(g_changed, 0.5) / floor);
  std::printf("  none changed         median %7.2f ms (max %7.2f)   %5.2fx the floor\n",
              quantile(g_unchanged, 0.5), quantile(g_unchanged, 1),
              quantile(g_unchanged, 0.5) / floor);
  std::printf(
      "  floor: SQLite alone, 256 out and 256 in, one transaction  median %7.2f ms (max "
      "%7.2f)   goal: Apply within 3x\n",
      floor, quantile(g_floor, 1));
  table_row("Apply of 256 entries, every one changed",
            "SQLite alone: one transaction, 256 out and in", floor, quantile(g_changed, 0.5), 3.0);
  return 0;
}
