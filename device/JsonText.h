// JSON text for device strings: exact for any code-unit sequence. Well-formed text comes out as
// UTF-8; an unpaired surrogate comes out as its \uXXXX escape, which JSON's grammar allows and
// which no replacement character would keep.
#pragma once
#include <string>
#include <string_view>

namespace device_tool {

// A quoted JSON string.
std::string json_string(std::u16string_view text);
// The same for host text (UTF-8, or WTF-8 from platform::text::to_host).
std::string json_string_host(std::string_view text);

// One JSON object on one line, built field by field in order.
class JsonLine {
 public:
  JsonLine& text(std::string_view key, std::u16string_view value);
  JsonLine& host_text(std::string_view key, std::string_view value);
  JsonLine& number(std::string_view key, long long value);
  JsonLine& real(std::string_view key, double value);
  JsonLine& boolean(std::string_view key, bool value);
  // `json` must already be JSON text (an object, an array, a literal).
  JsonLine& raw(std::string_view key, std::string_view json);
  std::string str() const { return m_text + "}"; }

 private:
  void key(std::string_view key);
  std::string m_text = "{";
};

}  // namespace device_tool
