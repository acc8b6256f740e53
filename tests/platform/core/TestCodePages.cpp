// MultiByteToWideChar and WideCharToMultiByte: the lossless conversion, its sizes and its
// report of text that would not come back.
#include <gtest/gtest.h>

#include <string>

#include "stringapiset.h"
#include "winerror.h"

namespace {

// Catches: a size that leaves out the terminator a -1 length asks for, a short buffer written
// past or half filled, or bytes that are not UTF-8 changed on their way through.
TEST(CodePages, ConvertsAnyBytesBothWaysWithTheirSizes) {
  const char bytes[] = "caf\xc3\xa9 \xff";
  const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, -1, nullptr, 0);
  ASSERT_EQ(units, 7);  // c a f é space, the escape of FF, the terminator
  std::u16string text(7, u'?');
  WCHAR little[3] = {u'?', u'?', u'?'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, bytes, -1, little, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(little[0], u'?');
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, bytes, -1, text.data(), units), units);
  EXPECT_EQ(text, (std::u16string{u'c', u'a', u'f', 0xE9, u' ', 0xDCFF, 0}));

  BOOL lossy = TRUE;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), 6, nullptr, 0, nullptr, nullptr);
  std::string back(static_cast<std::size_t>(size), '?');
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.data(), 6, back.data(), size, nullptr, &lossy), 7);
  EXPECT_EQ(back, "caf\xc3\xa9 \xff");
  EXPECT_EQ(lossy, FALSE);
}

// Catches: units whose bytes come back as other units passed for faithful, so a caller writes
// them as bytes and reads back something else.
TEST(CodePages, SaysWhenTheBytesWouldNotComeBack) {
  const std::u16string spelled = {0xDCC3, 0xDCA9};  // the escapes of "é"'s two bytes
  char out[8] = {};
  BOOL lossy = FALSE;
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, spelled.data(), 2, out, 8, nullptr, &lossy), 2);
  EXPECT_EQ(lossy, TRUE);
  EXPECT_EQ(WideCharToMultiByte(437, 0, spelled.data(), 2, out, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, spelled.data(), 2, out, 8, "?", nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
