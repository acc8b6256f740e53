// OwnName: the executable's file name with its leading backslash.
#include "store/ModulePath.h"

#include "wctext.h"

LPCWSTR OwnName(LPCWSTR path) {
  const WCHAR* last = wcsrchr(path, u'\\');
  return last != nullptr ? last : path;
}
