// Small file helpers the tests share.
#include "tests/support/Files.h"

#include <fstream>
#include <sstream>

namespace morrowset::test {

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Through rdbuf, which turns a read that fails midway into what was read so far: a
  // /proc/PID file of a process that ends meanwhile fails with ESRCH, and libstdc++'s file
  // buffer throws that, which an iterator would carry out of the test.
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::u16string device_path(const std::filesystem::path& host) {
  std::u16string device;
  for (char c : host.string()) device += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return device;
}

}  // namespace morrowset::test
