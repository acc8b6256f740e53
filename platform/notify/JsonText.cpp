// JSON text for device strings, built by hand so that unpaired surrogates survive.
#include "platform/notify/JsonText.h"

#include <cstdint>
#include <cstdio>

#include "platform/core/Text.h"

namespace platform::notify {
namespace {

// Turns device text (UTF-16 units) and host text into quoted JSON, and joins such pieces into
// arrays and one-line objects. Both string writers let is_plain() decide what stands as it is and
// put_escape() write the rest. The list and object builders hold their opening bracket from the
// start, while str() adds the closing one to a copy, so a builder can be read and then extended.
bool is_lead(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_trail(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A unit JSON text carries as it is; a surrogate only as part of a pair.
bool is_plain(char16_t u) {
  // DEL (0x7F) is escaped as well, though JSON would allow it as it is.
  return u >= 0x20 && u != 0x7F && u != u'"' && u != u'\\' && !is_lead(u) && !is_trail(u);
}

// Writes `u`'s escape at `at`; returns the end.
char* put_escape(char* at, char16_t u) {
  *at++ = '\\';
  switch (u) {
    case u'"': *at++ = '"'; return at;
    case u'\\': *at++ = '\\'; return at;
    case u'\n': *at++ = 'n'; return at;
    case u'\r': *at++ = 'r'; return at;
    case u'\t': *at++ = 't'; return at;
    default: break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  *at++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *at++ = kHex[(u >> shift) & 0xF];
  return at;
}

}  // namespace

// Written in place into room made for the worst case (every unit an escape of six), then cut to
// what was written: one pass, no allocation once `out` has the room.
void append_json_string(std::string& out, std::u16string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size() * 6 + 2);
  // A raw pointer into out's buffer, so out must not be resized again until the final cut.
  char* at = out.data() + start;
  *at++ = '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u < 0x80 && is_plain(u)) {
      *at++ = static_cast<char>(u);
    } else if (is_lead(u) && i + 1 < text.size() && is_trail(text[i + 1])) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. The
      // ++i consumes the trail unit, so the loop does not meet it again.
      const std::uint32_t c = 0x10000 + ((std::uint32_t{u} - 0xD800) << 10) + (text[++i] - 0xDC00u);
      *at++ = static_cast<char>(0xF0 | (c >> 18));
      *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (!is_plain(u)) {
      // Controls, quotes, backslashes and lone surrogates end up here. The pair test has to come
      // first, because is_plain() refuses each half of a pair too.
      at = put_escape(at, u);
    } else if (u < 0x800) {
      *at++ = static_cast<char>(0xC0 | (u >> 6));
      *at++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      *at++ = static_cast<char>(0xE0 | (u >> 12));
      *at++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *at++ = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  *at++ = '"';
  out.resize(static_cast<std::size_t>(at - out.data()));
}

std::string json_string(std::u16string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string json_string_host(std::string_view text) {
  for (const char c : text) {
    // One byte outside ASCII sends the whole text through UTF-16, since such bytes must be decoded
    // together. Past this loop each byte is a code unit by itself.
    if (static_cast<unsigned char>(c) >= 0x80) return json_string(platform::core::to_device(text));
  }
  std::string out(text.size() * 6 + 2, '\0');
  char* at = out.data();
  *at++ = '"';
  for (const char c : text) {
    const auto u = static_cast<char16_t>(c);
    if (is_plain(u)) {
      *at++ = c;
    } else {
      at = put_escape(at, u);
    }
  }
  *at++ = '"';
  out.resize(static_cast<std::size_t>(at - out.data()));
  return out;
}

JsonList& JsonList::host_text(std::string_view value) {
  // A length above 1 means an item already follows the opening bracket, so a comma is due.
  if (m_text.size() > 1) m_text += ',';
  m_text += json_string_host(value);
  return *this;
}

void JsonLine::key(std::string_view name) {
  // Same comma rule as in JsonList. A name used twice is written twice, as nothing here remembers
  // earlier ones.
  if (m_text.size() > 1) m_text += ',';
  m_text += json_string_host(name);
  m_text += ':';
}

JsonLine& JsonLine::text(std::string_view name, std::u16string_view value) {
  key(name);
  m_text += json_string(value);
  return *this;
}

JsonLine& JsonLine::host_text(std::string_view name, std::string_view value) {
  key(name);
  m_text += json_string_host(value);
  return *this;
}

JsonLine& JsonLine::number(std::string_view name, long long value) {
  key(name);
  m_text += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::real(std::string_view name, double value) {
  key(name);
  char buffer[32];
  // Rounds to three decimals and keeps trailing zeros, so 2 is written as 2.000.
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  m_text += buffer;
  return *this;
}

JsonLine& JsonLine::boolean(std::string_view name, bool value) {
  key(name);
  m_text += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::raw(std::string_view name, std::string_view json) {
  key(name);
  // Goes in unquoted and unchecked, so a stray quote or comma in it would spoil the whole object.
  m_text += json;
  return *this;
}

}  // namespace platform::notify
