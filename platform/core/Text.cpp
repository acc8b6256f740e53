// UTF-16 <-> host bytes: UTF-8 for text, WTF-8 for unpaired surrogates, escapes for the rest.
#include "platform/core/Text.h"

namespace platform::core {
namespace {

bool is_lead(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_trail(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool is_surrogate(char32_t c) { return is_lead(c) || is_trail(c); }

// A byte that is not text travels as kEscapeBase + byte; such bytes are 0x80 to 0xFF, so the
// escapes are the trail surrogates U+DC80 to U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00;
bool is_escape(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

void append_code_point(std::string& out, char32_t cp) {
  auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
}

void append_code_unit(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// The length of the well-formed sequence at `at` (1 to 4), with its code point, or 0 when the
// byte there does not start one. Overlong forms and values above U+10FFFF are not well formed;
// surrogate values in three bytes are, as WTF-8 carries them.
int decode(std::string_view in, std::size_t at, char32_t& cp) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(in[at + i]); };
  const auto continuation = [&](std::size_t i) {
    return at + i < in.size() && (b(i) & 0xC0) == 0x80;
  };
  const unsigned char first = b(0);
  if (first < 0x80) {
    cp = first;
    return 1;
  }
  if (first >= 0xC2 && first <= 0xDF && continuation(1)) {
    cp = (char32_t{first} & 0x1F) << 6 | (b(1) & 0x3F);
    return 2;
  }
  if (first >= 0xE0 && first <= 0xEF && continuation(1) && continuation(2)) {
    cp = (char32_t{first} & 0x0F) << 12 | (char32_t{b(1)} & 0x3F) << 6 | (b(2) & 0x3F);
    return cp >= 0x800 ? 3 : 0;
  }
  if (first >= 0xF0 && first <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
    cp = (char32_t{first} & 0x07) << 18 | (char32_t{b(1)} & 0x3F) << 12 |
         (char32_t{b(2)} & 0x3F) << 6 | (b(3) & 0x3F);
    return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
  }
  return 0;
}

// Whether the surrogate cp, written in three bytes at `at`, may become that code unit: only when
// to_host writes the unit back as the same three bytes. A unit in the escapes' range goes out as
// one byte, and a lead followed by a trail (or a trail after a lead) as part of a pair's four;
// such bytes stay escapes, which go back out byte for byte.
bool surrogate_comes_back(std::string_view host, std::size_t at, char32_t cp,
                          const std::u16string& out) {
  if (is_escape(cp)) return false;
  if (is_trail(cp)) return out.empty() || !is_lead(out.back());
  // A lead: the run of three-byte leads it starts must end at the end or at text, not at a
  // trail or at a byte that becomes an escape (a trail too).
  for (std::size_t next = at + 3;; next += 3) {
    if (next >= host.size()) return true;
    char32_t following = 0;
    const int length = decode(host, next, following);
    if (length == 0) return false;
    if (!is_surrogate(following)) return true;
    if (!is_lead(following)) return false;
  }
}

}  // namespace

std::string to_host(std::u16string_view device) {
  std::string out;
  out.reserve(device.size());
  for (std::size_t i = 0; i < device.size(); ++i) {
    const char16_t c = device[i];
    if (is_lead(c) && i + 1 < device.size() && is_trail(device[i + 1])) {
      append_code_point(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (device[i + 1] - 0xDC00));
      ++i;
    } else if (is_escape(c)) {
      out.push_back(static_cast<char>(c - kEscapeBase));
    } else {
      append_code_point(out, c);
    }
  }
  return out;
}

std::u16string to_device(std::string_view host) {
  std::u16string out;
  out.reserve(host.size());
  for (std::size_t i = 0; i < host.size();) {
    char32_t cp = 0;
    const int length = decode(host, i, cp);
    if (length != 0 && (!is_surrogate(cp) || surrogate_comes_back(host, i, cp, out))) {
      append_code_unit(out, cp);
      i += static_cast<std::size_t>(length);
    } else {
      out.push_back(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(host[i])));
      ++i;
    }
  }
  return out;
}

}  // namespace platform::core
