// A fresh device folder for one test: MORROWSET_DEVICE names it while the guard lives.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace morrowset::test {

// Creates an empty folder (mode 0700) under $TMPDIR or /tmp, points MORROWSET_DEVICE at it and
// has the device take it as its own (its empty database file made),
// dropping the process's cached database connection and clock offset so both follow the folder.
// On destruction it stops any service running for the folder (SIGTERM, then SIGKILL after 10 s),
// restores the previous MORROWSET_DEVICE (or unsets it), drops the cached state again and
// removes the folder with everything in it.
class TempDevice {
 public:
  TempDevice();
  ~TempDevice();
  TempDevice(const TempDevice&) = delete;
  TempDevice& operator=(const TempDevice&) = delete;

  const std::filesystem::path& path() const { return m_path; }

  // Stops the folder's service if one holds its lock; true when none runs afterwards.
  bool stop_service() const;

 private:
  std::filesystem::path m_path;
  std::optional<std::string> m_previous;
};

}  // namespace morrowset::test
