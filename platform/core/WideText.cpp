// The C run-time's wide-string functions over UTF-16 code units.
#include <locale.h>
#include <wctype.h>

#include "wctext.h"

namespace {

// A locale whose character classes cover all of Unicode, made once; null leaves ASCII only.
locale_t unicode_locale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

WCHAR fold(WCHAR c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + (u'a' - u'A')) : c;
  // A surrogate is half a character; it has no case of its own.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  locale_t locale = unicode_locale();
  if (!locale) return c;
  const wint_t lower = ::towlower_l(static_cast<wint_t>(c), locale);
  // Mappings that leave the basic plane would not fit one code unit; such a letter stays itself.
  return lower <= 0xFFFF ? static_cast<WCHAR>(lower) : c;
}

}  // namespace

std::size_t wcslen(const WCHAR* s) {
  const WCHAR* end = s;
  while (*end) ++end;
  return static_cast<std::size_t>(end - s);
}

WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, std::size_t count) {
  std::size_t i = 0;
  for (; i < count && src[i]; ++i) dest[i] = src[i];
  for (; i < count; ++i) dest[i] = 0;
  return dest;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (a[i] != b[i] || !a[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  }
  return 0;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    const WCHAR fa = fold(*a);
    const WCHAR fb = fold(*b);
    if (fa != fb || !fa) return static_cast<int>(fa) - static_cast<int>(fb);
  }
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}

WCHAR* wcschr(WCHAR* s, WCHAR c) {
  return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c));
}

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* last = nullptr;
  for (;; ++s) {
    if (*s == c) last = s;
    if (!*s) return last;
  }
}

WCHAR* wcsrchr(WCHAR* s, WCHAR c) {
  return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c));
}
