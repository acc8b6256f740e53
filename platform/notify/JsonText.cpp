// JSON text for device strings, built by hand so that unpaired surrogates survive.
#include "platform/notify/JsonText.h"

#include <cstdio>

#include "platform/core/Text.h"

namespace platform::notify {
namespace {

void append_escape(std::string& out, unsigned unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
  out += buffer;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string json_string(std::u16string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    switch (u) {
      case u'"': out += "\\\""; continue;
      case u'\\': out += "\\\\"; continue;
      case u'\n': out += "\\n"; continue;
      case u'\r': out += "\\r"; continue;
      case u'\t': out += "\\t"; continue;
      default: break;
    }
    if (u < 0x20 || u == 0x7F) {
      append_escape(out, u);
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_escape(out, u);
    } else {
      append_utf8(out, u);
    }
  }
  out += '"';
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
