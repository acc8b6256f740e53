// A strict JSON syntax check: one pass, no values built.
#include "platform/notify/JsonCheck.h"

#include <cstddef>

namespace platform::notify {
namespace {

// Checks by recursive descent: value() picks a method from the next character, and m_at moves
// forward over what has been accepted. A false from any grammar method ends the whole check, so
// nothing puts m_at back after a mismatch. Objects and arrays call value() again with their own
// depth, and this limit bounds that recursion and the stack it uses.
constexpr int kMostDepth = 64;

class Checker {
 public:
  explicit Checker(std::string_view text) : m_text(text) {}

  bool object_alone() {
    space();
    // value() would accept an array or a plain literal too, so the brace is tested first.
    if (peek() != '{' || !value(0)) return false;
    space();
    // Anything left over fails: for "{} {}" m_at stops at 3 of 5.
    return m_at == m_text.size();
  }

 private:
  // The '\0' given at the end matches no token, so callers need no bounds check of their own.
  char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
  bool eat(char c) {
    if (m_at >= m_text.size() || m_text[m_at] != c) return false;
    ++m_at;
    return true;
  }
  void space() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                    m_text[m_at] == '\n' || m_text[m_at] == '\r'))
      ++m_at;
  }
  bool word(std::string_view w) {
    // Near the end substr gives a shorter piece, which cannot equal w. What follows the word is
    // left to the caller: in [truex] the x is neither a comma nor a bracket.
    if (m_text.substr(m_at, w.size()) != w) return false;
    m_at += w.size();
    return true;
  }

  bool value(int depth) {
    switch (peek()) {
      case '{': return members(depth + 1);
      case '[': return elements(depth + 1);
      case '"': return string();
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }

  bool members(int depth) {
    // The outermost object has depth 1, so 64 nested levels pass and the 65th is refused.
    if (depth > kMostDepth) return false;
    ++m_at;
    space();
    if (eat('}')) return true;
    for (;;) {
      space();
      // string() steps over its first character without looking at it, so the quote must be tested
      // here. This also refuses a comma before the closing brace, as in {"a":1,}.
      if (peek() != '"' || !string()) return false;
      space();
      if (!eat(':')) return false;
      space();
      if (!value(depth)) return false;
      space();
      if (eat('}')) return true;
      if (!eat(',')) return false;
    }
  }

  bool elements(int depth) {
    if (depth > kMostDepth) return false;
    ++m_at;
    space();
    if (eat(']')) return true;
    for (;;) {
      space();
      if (!value(depth)) return false;
      space();
      if (eat(']')) return true;
      if (!eat(',')) return false;
    }
  }

  bool digits() {
    const std::size_t from = m_at;
    while (peek() >= '0' && peek() <= '9') ++m_at;
    return m_at > from;
  }

  bool number() {
    (void)eat('-');
    if (eat('0')) {
      // A leading zero must stand alone before any point or exponent: 0.5 and -0 pass, 01 does
      // not.
      if (peek() >= '0' && peek() <= '9') return false;
    } else if (!digits()) {
      return false;
    }
    if (eat('.') && !digits()) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++m_at;
      if (!eat('+')) (void)eat('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool hex4() {
    for (int i = 0; i < 4; ++i) {
      const char c = peek();
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex) return false;
      ++m_at;
    }
    return true;
  }

  // One UTF-8 sequence starting at m_at, shortest form, no surrogates, at most U+10FFFF.
  bool utf8() {
    const auto byte = [&](std::size_t i) {
      // A position past the end reads as 0, which no continuation range includes, so a sequence
      // cut short fails.
      return m_at + i < m_text.size() ? static_cast<unsigned char>(m_text[m_at + i]) : 0u;
    };
    const unsigned b0 = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      // The second byte's range rules out longer forms than needed and surrogates. ED A0 80 would
      // be U+D800, but A0 is above the 9F allowed after ED.
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (byte(1) < low || byte(1) > high) return false;
    for (std::size_t i = 2; i < length; ++i)
      if (byte(i) < 0x80 || byte(i) > 0xBF) return false;
    m_at += length;
    return true;
  }

  bool string() {
    ++m_at;
    for (;;) {
      if (m_at >= m_text.size()) return false;
      const auto c = static_cast<unsigned char>(m_text[m_at]);
      if (c == '"') {
        ++m_at;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++m_at;
        const char e = peek();
        // After a backslash at the very end this moves past the text, but e is then '\0' and the
        // check fails before m_at is used again.
        ++m_at;
        if (e == 'u') {
          // Only the four digits are checked, so the escape of an unpaired surrogate, as
          // JsonText.cpp writes it, is accepted.
          if (!hex4()) return false;
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                   e != 'r' && e != 't') {
          return false;
        }
      } else if (c < 0x80) {
        ++m_at;
      } else if (!utf8()) {
        return false;
      }
    }
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

}  // namespace

bool is_json_object(std::string_view text) { return Checker(text).object_alone(); }

}  // namespace platform::notify
