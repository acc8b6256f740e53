// The running executable's path and the program's own name taken from it.
#pragma once
#include "wintypes.h"

// The executable path buffer: 259 code units and the terminator.
constexpr DWORD STORE_PATH_SIZE = 260;

// Reads the executable's full path into path (STORE_PATH_SIZE code units). FALSE when it cannot
// be read or does not fit: a path cut short would name another program, so nothing may be
// stored or matched under it.
[[nodiscard]] BOOL ReadOwnPath(WCHAR (&path)[STORE_PATH_SIZE]);

// The part of path from its last backslash on, backslash included (\Tool.exe for
// \Program Files\Tools\Tool.exe); the whole path when it has no backslash.
LPCWSTR OwnName(LPCWSTR path);
