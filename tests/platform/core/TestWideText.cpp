// The wide-string functions over UTF-16, next to the C library's own wchar_t ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string_view>

#include "wctext.h"

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

TEST(WideText, LengthAndTheCLibraryOverloadsLiveTogether) {
  EXPECT_EQ(wcslen(u""), 0u);
  EXPECT_EQ(wcslen(u"\\Windows\\sync.exe"), 17u);
  EXPECT_EQ(std::wcslen(L"abc"), 3u);  // <cwchar>'s function is still the one for wchar_t
  EXPECT_EQ(wcslen(L"abcd"), 4u);
}

TEST(WideText, CopyPadsShortSourceAndLeavesLongOneUnterminated) {
  WCHAR buffer[6];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(wcsncpy(buffer, u"ab", 5), buffer);
  EXPECT_EQ(std::u16string_view(buffer, 6), std::u16string_view(u"ab\0\0\0#", 6));

  std::fill(std::begin(buffer), std::end(buffer), u'#');
  wcsncpy(buffer, u"abcdefgh", 5);
  EXPECT_EQ(std::u16string_view(buffer, 6), u"abcde#");  // no terminator, nothing past count
}

struct Compare {
  const char* label;
  const WCHAR* a;
  const WCHAR* b;
  int expected;  // sign
};

TEST(WideText, CompareByCodeUnit) {
  const Compare rows[] = {
      {"equal", u"abc", u"abc", 0},
      {"prefix is less", u"ab", u"abc", -1},
      {"case matters", u"ABC", u"abc", -1},
      // Code units compare unsigned: a surrogate is above every basic-plane letter below it.
      {"high code unit", u"\xD800", u"\x00E9", 1},
      {"empty", u"", u"", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(sign(wcscmp(row.a, row.b)), row.expected);
    EXPECT_EQ(sign(wcscmp(row.b, row.a)), -row.expected);
  }
  EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
  EXPECT_LT(wcsncmp(u"abcX", u"abcY", 4), 0);
  EXPECT_EQ(wcsncmp(u"ab", u"ab", 10), 0);  // stops at the terminator
  EXPECT_EQ(wcsncmp(u"a", u"b", 0), 0);
}

TEST(WideText, CompareIgnoringCase) {
  const Compare rows[] = {
      {"ASCII", u"Morrowset.EXE", u"morrowset.exe", 0},
      {"Latin-1 letters", u"\u00C4\u00D6\u00DC", u"\u00E4\u00F6\u00FC", 0},
      {"Greek", u"\u03A3\u0391\u03A3", u"\u03C3\u03B1\u03C3", 0},
      {"Cyrillic", u"\u041F\u0420\u0418", u"\u043F\u0440\u0438", 0},
      {"Latin Extended-A", u"\u0141\u00F3d\u017A", u"\u0142\u00D3D\u0179", 0},
      // Folding goes to lower case, so '_' (0x5F) sorts before the letters, not between Z and a.
      {"underscore before letters", u"_", u"A", -1},
      {"differs after folding", u"abc", u"ABD", -1},
      {"prefix", u"abc", u"ABCD", -1},
      // One code unit at a time: a letter beyond the basic plane keeps its case.
      {"Deseret is not folded", u"\U00010400", u"\U00010428", -1},
      {"not a letter", u"1-2", u"1-2", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(sign(_wcsicmp(row.a, row.b)), row.expected);
    EXPECT_EQ(sign(_wcsicmp(row.b, row.a)), -row.expected);
  }
}

TEST(WideText, FindsACharacterFromEitherEnd) {
  const WCHAR path[] = u"\\Program Files\\Tools\\sync.exe /quiet";
  EXPECT_EQ(wcschr(path, u'\\'), path);
  EXPECT_EQ(wcsrchr(path, u'\\'), path + 20);
  EXPECT_EQ(wcschr(path, u' '), path + 8);
  EXPECT_EQ(wcsrchr(path, u' '), path + 29);
  EXPECT_EQ(wcschr(path, u'#'), nullptr);
  EXPECT_EQ(wcsrchr(path, u'#'), nullptr);
  // The terminator is part of the string.
  EXPECT_EQ(wcschr(path, u'\0'), path + wcslen(path));
  EXPECT_EQ(wcsrchr(path, u'\0'), path + wcslen(path));

  WCHAR writable[] = u"a\\b\\c";
  WCHAR* last = wcsrchr(writable, u'\\');
  ASSERT_NE(last, nullptr);
  *last = u'/';
  EXPECT_EQ(std::u16string_view(writable), u"a\\b/c");
  EXPECT_EQ(wcschr(writable, u'b'), writable + 2);
}

}  // namespace
