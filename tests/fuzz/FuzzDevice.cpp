// The fuzz targets' device folder and the input reader.
#include "tests/fuzz/FuzzDevice.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/notify/Database.h"

namespace fuzz {
namespace {

struct Folder {
  std::filesystem::path path;
  sqlite3* db = nullptr;

  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morrowset-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the folder's real name.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    ::setenv("MORROWSET_DEVICE", pattern.c_str(), 1);
    // Opening through the platform makes the file as every program of ours finds it.
    if (!platform::notify::Database::open(path)) std::abort();
    const std::string file = (path / "notifications.db").string();
    // Without SQLITE_OPEN_CREATE a missing file fails here instead of becoming an empty database.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      std::abort();
    // Waits up to five seconds for another connection's lock before reporting busy, which exec
    // would turn into an abort.
    sqlite3_busy_timeout(db, 5000);
  }
  ~Folder() {
    sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

Folder& folder() {
  // Built once, on the first call; abort skips the destructor, so a crashed run leaves its folder
  // behind.
  static Folder f;
  return f;
}

}  // namespace

const std::filesystem::path& device_folder() { return folder().path; }
sqlite3* raw_database() { return folder().db; }

void exec(std::string_view sql) {
  if (sqlite3_exec(raw_database(), std::string(sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    std::abort();
}

std::uint8_t Input::byte() { return m_at < m_size ? m_data[m_at++] : 0; }

std::int64_t Input::int64() {
  std::uint64_t value = 0;
  // The first byte is the highest: input 01 02 and then nothing gives 0x0102000000000000.
  for (int i = 0; i < 8; ++i) value = value << 8 | byte();
  return static_cast<std::int64_t>(value);
}

std::string_view Input::bytes(std::size_t most) {
  // m_at never passes m_size, so the subtraction cannot wrap: size 10, m_at 7, most 32 gives 3.
  const std::size_t n = std::min(most, m_size - m_at);
  const std::string_view out(reinterpret_cast<const char*>(m_data + m_at), n);
  m_at += n;
  return out;
}

}  // namespace fuzz
