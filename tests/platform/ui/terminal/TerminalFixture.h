// What the terminal dialog's tests share: a temp device folder, entries stored in it as the
// built morrowset's own, and the stored schedule read back with morrowset-device list --json.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/ui/terminal/TmuxTerminal.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {

struct StoredEntry {
  std::string command;
  std::vector<std::string> days;     // "Sun" .. "Sat"
  std::string time;                  // "HH:MM"
  std::vector<std::string> options;  // "enabled", "wake", "suspend"
};

// An argument string as UTF-8: days and options with the marker bit, 'A' + hour and minute, a
// space, the command.
std::string argument_string(int days, int flags, int hour, int minute, const std::string& command);

class TerminalDialogTest : public ::testing::Test {
 protected:
  // Registers the argument string for the built morrowset, a year after the device's today.
  void store(const std::string& arguments);
  // The device's notifications, in handle order.
  std::vector<StoredEntry> stored() const;
  // The raw argument strings, for checks that nothing changed.
  std::vector<std::string> stored_arguments() const;

  TempDevice m_device;
};

// The count of `needle` in `text`.
int count_of(const std::string& text, const std::string& needle);
// The screen's row that holds `text`, or -1.
int row_of(const std::string& screen, const std::string& text);
// The cell (column, counted in characters) where `text` starts on its row, or -1.
int column_of(const std::string& screen, const std::string& text);

}  // namespace morrowset::test
