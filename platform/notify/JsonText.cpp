// JSON text for device strings, built by hand so that unpaired surrogates survive.
#include "platform/notify/JsonText.h"

#include <cstdint>
#include <cstdio>

#include "platform/core/Text.h"

namespace platform::notify {
namespace {

bool is_lead(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_trail(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A unit JSON text carries as it is; a surrogate only as part of a pair.
bool is_plain(char16_t u) {
  return u >= 0x20 && u != 0x7F && u != u'"' && u != u'\\' && !is_lead(u) && !is_trail(u);
}

void append_escaped(std::string& out, char16_t u) {
  switch (u) {
    case u'"': out += "\\\""; return;
    case u'\\': out += "\\\\"; return;
    case u'\n': out += "\\n"; return;
    case u'\r': out += "\\r"; return;
    case u'\t': out += "\\t"; return;
    default: break;
  }
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned{u});
  out += buffer;
}

// UTF-8 straight into `out`: a pair as one code point, any other unit as itself.
void append_utf8(std::string& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (is_lead(text[i]) && i + 1 < text.size() && is_trail(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    } else if (c >= 0x800) {
      out += static_cast<char>(0xE0 | (c >> 12));
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// The units between two escapes, pairs among them, are well formed, and go out as UTF-8.
void append_json_string(std::string& out, std::u16string_view text) {
  out += '"';
  std::size_t run = 0;  // the first unit not yet written
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (is_lead(u) && i + 1 < text.size() && is_trail(text[i + 1])) {
      ++i;
      continue;
    }
    if (is_plain(u)) continue;
    append_utf8(out, text.substr(run, i - run));
    append_escaped(out, u);
    run = i + 1;
  }
  append_utf8(out, text.substr(run));
  out += '"';
}

std::string json_string(std::u16string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string json_string_host(std::string_view text) {
  return json_string(platform::text::to_device(text));
}

JsonList& JsonList::host_text(std::string_view value) {
  if (m_text.size() > 1) m_text += ',';
  m_text += json_string_host(value);
  return *this;
}

void JsonLine::key(std::string_view name) {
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
  m_text += json;
  return *this;
}

}  // namespace platform::notify
