// The executable's path, whole or not at all, and its file name with its leading backslash.
#include "store/ModulePath.h"

#include "wctext.h"
#include "windows.h"

BOOL ReadOwnPath(WCHAR (&path)[STORE_PATH_SIZE]) {
  // A full buffer means the path was cut to fit it.
  const DWORD length = GetModuleFileNameW(nullptr, path, STORE_PATH_SIZE);
  return length != 0 && length < STORE_PATH_SIZE ? TRUE : FALSE;
}

LPCWSTR OwnName(LPCWSTR path) {
  const WCHAR* last = wcsrchr(path, u'\\');
  return last != nullptr ? last : path;
}
