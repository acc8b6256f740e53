// Small file helpers the tests share.
#include "tests/support/Files.h"

#include <fstream>
#include <iterator>

namespace morrowset::test {

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::u16string device_path(const std::filesystem::path& host) {
  std::u16string device;
  for (char c : host.string()) device += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return device;
}

}  // namespace morrowset::test
