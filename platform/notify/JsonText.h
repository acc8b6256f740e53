// The event log's one JSON writer: exact for any code-unit sequence. Well-formed text comes out
// as UTF-8; an unpaired surrogate comes out as its \uXXXX escape, which JSON's grammar allows and
// which no replacement character would keep. Every record of the log is written with it.
#pragma once
#include <string>
#include <string_view>

namespace platform::notify {

// A quoted JSON string.
std::string json_string(std::u16string_view text);
// The same appended to `out`: no allocation once `out` has room, for a writer of many rows.
void append_json_string(std::string& out, std::u16string_view text);
// The same for host text (UTF-8, or WTF-8 from platform::core::to_host); a byte that is
// neither comes out as the escape of the code unit to_device gives it.
std::string json_string_host(std::string_view text);

// A JSON array of host texts, built item by item in order.
class JsonList {
 public:
  JsonList& host_text(std::string_view value);
  std::string str() const { return m_text + "]"; }

 private:
  std::string m_text = "[";
};

// One JSON object on one line, built field by field in order.
class JsonLine {
 public:
  JsonLine& text(std::string_view key, std::u16string_view value);
  JsonLine& host_text(std::string_view key, std::string_view value);
  JsonLine& number(std::string_view key, long long value);
  JsonLine& real(std::string_view key, double value);  // three decimals
  JsonLine& boolean(std::string_view key, bool value);
  // `json` must already be JSON text (an object, an array, a literal).
  JsonLine& raw(std::string_view key, std::string_view json);
  std::string str() const { return m_text + "}"; }

 private:
  void key(std::string_view key);
  std::string m_text = "{";
};

}  // namespace platform::notify
