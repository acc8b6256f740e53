// The C run-time's wide-string functions, over UTF-16 (WCHAR). Each expects NUL-terminated text.
#pragma once
#include "wintypes.h"

// Number of code units before the terminator.
std::size_t wcslen(const WCHAR* s);
// Copies at most count code units of src and pads with NUL up to count; like the C function,
// the result is not terminated when src has count or more code units.
WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, std::size_t count);
// Code-unit comparison: <0, 0 or >0.
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t count);
// Comparison without regard to letter case (simple Unicode case folding of each code unit).
int _wcsicmp(const WCHAR* a, const WCHAR* b);
// First and last occurrence of c (the terminator counts as part of the string), or null.
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
