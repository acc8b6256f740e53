// CHandleList: every notification handle, however many the database holds.
#include "store/OwnTriggerPass.h"

CHandleList::~CHandleList() {
  if (m_heap != nullptr) {
    LocalFree(m_heap);
  }
}

OwnPass CHandleList::Read() {
  DWORD room = STORE_FIRST_HANDLES;
  DWORD total = 0;
  if (!CeGetUserNotificationHandles(m_first, room, &total)) {
    return OwnPass::NoHandles;
  }
  while (total > room) {
    // A little room to spare, so that notifications registered meanwhile need no third ask.
    room = total + total / 8 + 1;
    if (m_heap != nullptr) {
      LocalFree(m_heap);
    }
    m_handles = m_first;
    m_heap = LocalAlloc(LMEM_ZEROINIT, static_cast<SIZE_T>(room) * sizeof(HANDLE));
    if (m_heap == nullptr) {
      return OwnPass::NoBuffer;
    }
    m_handles = static_cast<HANDLE*>(m_heap);
    if (!CeGetUserNotificationHandles(m_handles, room, &total)) {
      return OwnPass::NoHandles;
    }
  }
  m_count = total;
  return OwnPass::Done;
}
