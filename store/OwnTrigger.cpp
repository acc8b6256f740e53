// IsOwnTrigger: own notifications are recognised by the file name of their application.
#include "store/NotificationStore.h"
#include "wctext.h"

BOOL IsOwnTrigger(const CE_NOTIFICATION_INFO_HEADER* header, LPCWSTR ownName) {
  const CE_NOTIFICATION_TRIGGER* trigger = header->pcent;
  if (trigger == nullptr || trigger->dwType != CNT_TIME) {
    return FALSE;
  }
  const WCHAR* application = trigger->lpszApplication;
  if (application == nullptr || application[0] != u'\\') {
    return FALSE;
  }
  return _wcsicmp(wcsrchr(application, u'\\'), ownName) == 0 ? TRUE : FALSE;
}
