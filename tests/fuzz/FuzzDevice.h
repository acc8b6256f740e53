// A device folder of the fuzz target's own, made once per process in the temp folder, with a
// plain SQLite connection to its database for writing rows no program of ours would write.
#pragma once
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace fuzz {

// Made on first use, MORROWSET_DEVICE set to it, the database created; removed at exit.
const std::filesystem::path& device_folder();
sqlite3* raw_database();
// Runs `sql` (no rows wanted); aborts on failure, which would be the target's own fault.
void exec(std::string_view sql);

// Reads the fuzz input front to back; past its end every read gives zeros or nothing.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  std::uint8_t byte();
  std::int64_t int64();
  // Up to `most` bytes, fewer at the end.
  std::string_view bytes(std::size_t most);
  std::string_view rest() { return bytes(m_size - m_at); }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

}  // namespace fuzz
