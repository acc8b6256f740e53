// MultiByteToWideChar and WideCharToMultiByte: the platform's lossless text conversion.
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "stringapiset.h"
#include "winerror.h"

namespace {

// The page is only checked, never passed on: both accepted values lead to the same conversion.
bool known_page(UINT page) { return page == CP_ACP || page == CP_UTF8; }

// The result in the caller's buffer, or its size when the buffer's size is 0.
template <typename Out>
int deliver(const Out& out, typename Out::value_type* buffer, int size) {
  // Counted in units of the output, bytes or UTF-16 units, and including a terminator only if the
  // input view had one.
  const auto needed = static_cast<int>(out.size());
  if (size == 0) return needed;
  // A buffer that is too short is left untouched rather than filled in part. The size query has
  // already returned, so a null buffer fails only when a size was claimed for it.
  if (buffer == nullptr || size < needed) {
    platform::fail(ERROR_INSUFFICIENT_BUFFER, "the converted text needs " + std::to_string(needed) +
                                                  " units, " + std::to_string(size) +
                                                  " were given");
    return 0;
  }
  // Adds no terminator of its own. "abc" passed with length -1 yields 4 units, the last one zero;
  // passed with length 3 it yields 3, and the caller must terminate them.
  out.copy(buffer, out.size());
  return needed;
}

template <typename Unit>
std::basic_string_view<Unit> input(const Unit* text, int length) {
  // An explicit length is taken as it is: the text needs no terminator, and a zero inside it does
  // not end it.
  if (length >= 0) return {text, static_cast<std::size_t>(length)};
  // -1: the terminator is part of the text, so it is converted too.
  return {text, std::char_traits<Unit>::length(text) + 1};
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  // Lengths below -1 are refused here, so input() meets only a count or -1, and deliver() never
  // sees a negative size.
  if (!known_page(CodePage) || dwFlags != 0 || lpMultiByteStr == nullptr || cbMultiByte < -1 ||
      cchWideChar < 0) {
    platform::fail(ERROR_INVALID_PARAMETER, "MultiByteToWideChar: code page " +
                                                std::to_string(CodePage) + " or its arguments");
    return 0;
  }
  return deliver(platform::core::to_device(input(lpMultiByteStr, cbMultiByte)), lpWideCharStr,
                 cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  // A replacement character is refused because the conversion has no place for one; asking whether
  // one was used is allowed and answered below.
  if (!known_page(CodePage) || dwFlags != 0 || lpWideCharStr == nullptr || cchWideChar < -1 ||
      cbMultiByte < 0 || lpDefaultChar != nullptr) {
    platform::fail(ERROR_INVALID_PARAMETER, "WideCharToMultiByte: code page " +
                                                std::to_string(CodePage) + " or its arguments");
    return 0;
  }
  const std::u16string_view units = input(lpWideCharStr, cchWideChar);
  const std::string bytes = platform::core::to_host(units);
  // Found by converting the bytes back: any difference from the input means something was lost. It
  // is set before delivery, so a size query or a short buffer reports it too.
  if (lpUsedDefaultChar != nullptr) {
    *lpUsedDefaultChar = platform::core::to_device(bytes) == units ? FALSE : TRUE;
  }
  return deliver(bytes, lpMultiByteStr, cbMultiByte);
}
