// Converting text between the device's UTF-16 and the host's bytes.
#pragma once
#include "wintypes.h"

// The host's bytes: UTF-8 where they are text. Both code pages are the same conversion here.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Both conversions are lossless, in the platform's own way: bytes that are not UTF-8 become
// the code units U+DC80 to U+DCFF (0xDC00 + the byte), and go back out as those bytes, so any
// bytes from the host reach it again exactly as they were. A length of -1 means up to and
// including the terminator. With an output size of 0 the result is the size needed; otherwise
// the number of units or bytes written. 0 with the last error set: ERROR_INVALID_PARAMETER for
// another code page, flags other than 0 or an input that is null, ERROR_INSUFFICIENT_BUFFER
// when the output is too small (nothing is then written).
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
// lpDefaultChar must be null: no unit is replaced. When lpUsedDefaultChar is not null it is
// set to TRUE when the bytes would not convert back to the same code units (escapes that
// spell UTF-8 together, say, which only text written by something else holds), else FALSE.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);
