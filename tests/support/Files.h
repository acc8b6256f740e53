// Small file helpers the tests share.
#pragma once
#include <filesystem>
#include <string>

namespace morrowset::test {

// The file's bytes as they are; empty when it cannot be read, and what was read when a read
// fails midway.
std::string read_file(const std::filesystem::path& file);

// A host path as the device writes it: each '/' a '\' (ASCII paths, as the tests' are).
std::u16string device_path(const std::filesystem::path& host);

}  // namespace morrowset::test
