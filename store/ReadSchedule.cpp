// ReadSchedule: the stored schedule without the fired notifications that runs have re-armed.
#include <string>
#include <vector>

#include "schedule/ScheduleNode.h"
#include "store/ModulePath.h"
#include "store/NotificationStore.h"
#include "store/OwnTriggerPass.h"
#include "windows.h"

namespace {

struct CStoredTrigger {
  std::u16string m_arguments;
  bool m_hasArguments;
  bool m_fired;
  ULONGLONG m_start;
  bool m_left;     // a fired one that its successor stands for
  bool m_follows;  // a pending one that stands for a fired one
};

ULONGLONG StartOf(const SYSTEMTIME& start) {
  FILETIME time = {};
  if (!SystemTimeToFileTime(&start, &time)) {
    return 0;
  }
  return (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// A run registers its entry's next occurrence before it runs the command and removes the
// fired notification after it: in between, both stand for one entry.
void LeaveOutFollowed(std::vector<CStoredTrigger>& triggers) {
  for (CStoredTrigger& fired : triggers) {
    if (!fired.m_fired) {
      continue;
    }
    for (CStoredTrigger& next : triggers) {
      if (!next.m_fired && !next.m_follows && next.m_hasArguments == fired.m_hasArguments &&
          next.m_arguments == fired.m_arguments && next.m_start > fired.m_start) {
        next.m_follows = true;
        fired.m_left = true;
        break;
      }
    }
  }
}

}  // namespace

HRESULT ReadSchedule(CScheduleNode** entries) {
  *entries = nullptr;
  WCHAR path[STORE_PATH_SIZE] = {};
  if (!ReadOwnPath(path)) {
    return E_FAIL;
  }
  std::vector<CStoredTrigger> triggers;
  const OwnPass pass =
      ForEachOwnTrigger(OwnName(path), [&](const CE_NOTIFICATION_INFO_HEADER* header) {
        const CE_NOTIFICATION_TRIGGER* trigger = header->pcent;
        const bool hasArguments = trigger->lpszArguments != nullptr;
        triggers.push_back({hasArguments ? std::u16string(trigger->lpszArguments) : u"",
                            hasArguments, header->dwStatus == CNS_SIGNALLED,
                            StartOf(trigger->stStartTime), false, false});
        return true;
      });
  if (pass == OwnPass::NoBuffer) {
    return E_OUTOFMEMORY;
  }
  if (pass != OwnPass::Done) {
    return E_FAIL;
  }
  LeaveOutFollowed(triggers);

  CScheduleNode* last = nullptr;
  for (const CStoredTrigger& trigger : triggers) {
    if (trigger.m_left) {
      continue;
    }
    CScheduleNode* node = AppendEntry(last);
    if (node == nullptr) {
      return E_OUTOFMEMORY;
    }
    if (trigger.m_hasArguments) {
      static_cast<CScheduleEntry&>(*node) = CScheduleEntry(trigger.m_arguments.c_str());
    }
    if (*entries == nullptr) {
      *entries = node;
    }
    last = node;
  }
  return S_OK;
}
