// JSON text for device strings, built by hand so that unpaired surrogates survive.
#include "platform/notify/JsonText.h"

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

}  // namespace

// ASCII is written as it is; a run of other units between two escapes, pairs among them, is
// well formed, and to_host makes it UTF-8. Every record of a change is made here: no unit
// makes a string of its own.
std::string json_string(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t run = 0;  // the first non-ASCII unit not yet written, when run < i
  bool in_run = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (is_lead(u) && i + 1 < text.size() && is_trail(text[i + 1])) {
      if (!in_run) run = i;
      in_run = true;
      ++i;
      continue;
    }
    if (u >= 0x80 && is_plain(u)) {
      if (!in_run) run = i;
      in_run = true;
      continue;
    }
    if (in_run) out += platform::text::to_host(text.substr(run, i - run));
    in_run = false;
    if (is_plain(u)) {
      out += static_cast<char>(u);
    } else {
      append_escaped(out, u);
    }
  }
  if (in_run) out += platform::text::to_host(text.substr(run));
  out += '"';
  return out;
}

std::string json_string_host(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return json_string(platform::text::to_device(text));
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto u = static_cast<char16_t>(c);
    if (is_plain(u)) {
      out += c;
    } else {
      append_escaped(out, u);
    }
  }
  out += '"';
  return out;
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
