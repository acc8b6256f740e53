// The device's event log as the system tests read it back.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Error.h"
#include "platform/notify/Database.h"

namespace morrowset::test {

// The fields of every logged event of this kind as written, oldest first; fails the test when
// the log cannot be read.
inline std::vector<std::string> LoggedText(std::string_view kind) {
  std::vector<std::string> found;
  platform::notify::Database* database = platform::notify::shared();
  const auto records = database != nullptr ? database->log_after(0) : std::nullopt;
  EXPECT_TRUE(records.has_value()) << platform::describe_last_error();
  if (!records) return found;
  for (const platform::notify::LogRecord& record : *records) {
    if (record.kind == kind) found.push_back(record.fields);
  }
  return found;
}

// JSON text with each unpaired surrogate's escape read as U+FFFD's: the log keeps them exact,
// and nlohmann's reader refuses them.
inline std::string WithoutUnpairedSurrogates(const std::string& text) {
  const auto unit_at = [&](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stol(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    const long unit = unit_at(i);
    const bool lead = unit >= 0xD800 && unit <= 0xDBFF;
    const long next = lead ? unit_at(i + 6) : -1;
    if (lead && next >= 0xDC00 && next <= 0xDFFF) {
      out += text.substr(i, 12);
      i += 12;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\ufffd";
      i += 6;
    } else {
      out += text.substr(i, 2);  // any other escape, \u0000-style ones read on as plain text
      i += 2;
    }
  }
  return out;
}

// The fields of every logged event of this kind, parsed, oldest first.
inline std::vector<nlohmann::json> Logged(std::string_view kind) {
  std::vector<nlohmann::json> found;
  for (const std::string& fields : LoggedText(kind)) {
    found.push_back(nlohmann::json::parse(WithoutUnpairedSurrogates(fields)));
  }
  return found;
}

}  // namespace morrowset::test
