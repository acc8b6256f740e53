// FormatMessageW: the text of an error code, as the tools print it.
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "winbase.h"
#include "winerror.h"

DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, void* Arguments) {
  (void)dwLanguageId;
  if ((dwFlags & ~FORMAT_MESSAGE_IGNORE_INSERTS) != FORMAT_MESSAGE_FROM_SYSTEM ||
      lpSource != nullptr || Arguments != nullptr || lpBuffer == nullptr || nSize == 0) {
    platform::fail(ERROR_INVALID_PARAMETER, "FormatMessageW knows only system messages");
    return 0;
  }
  std::string line;
  if (dwMessageId == GetLastError() && !platform::last_error_detail().empty()) {
    line = platform::last_error_detail();
  } else {
    // The generic text of a code that is not the last error's.
    const DWORD saved = GetLastError();
    const std::string detail = platform::last_error_detail();
    SetLastError(dwMessageId);
    line = platform::describe_last_error();
    platform::fail(saved, detail);
  }
  const std::u16string text = platform::core::to_device(line);
  const std::size_t count = text.copy(lpBuffer, nSize - 1);
  lpBuffer[count] = 0;
  return static_cast<DWORD>(count);
}
