// The device's event log as the system tests read it back.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Error.h"
#include "platform/notify/Database.h"

namespace morrowset::test {

// The fields of every logged event of this kind, oldest first; fails the test when the log
// cannot be read.
inline std::vector<nlohmann::json> Logged(const std::string& kind) {
  std::vector<nlohmann::json> found;
  platform::notify::Database* database = platform::notify::shared();
  const auto records = database != nullptr ? database->log_after(0) : std::nullopt;
  EXPECT_TRUE(records.has_value()) << platform::describe_last_error();
  if (!records) return found;
  for (const platform::notify::LogRecord& record : *records) {
    if (record.kind == kind) found.push_back(nlohmann::json::parse(record.fields));
  }
  return found;
}

}  // namespace morrowset::test
