// The pass over the program's own notifications that ClearTriggers and LoadEntries share.
#pragma once
#include "notify.h"
#include "store/NotificationStore.h"
#include "windows.h"

// How a pass ended: it went through the handles (or was ended by its visitor), or it could not
// start because the read buffer or the handle array was not available or the handles could not
// be listed.
enum class OwnPass { Done, NoBuffer, NoHandles };

// The handle of every notification in the database, in the order it lists them. Up to
// STORE_FIRST_HANDLES come into the list's own array; when the database reports more, they come
// into one from the local heap sized by that count, asked again should it have grown meanwhile.
// Stopping at the first array's end would hide every later notification, so an entry could be
// neither shown, removed nor cleaned up after it fired.
class CHandleList {
 public:
  CHandleList() = default;
  ~CHandleList();
  CHandleList(const CHandleList&) = delete;
  CHandleList& operator=(const CHandleList&) = delete;

  // Done, NoBuffer when the larger array cannot be allocated, NoHandles when listing fails.
  OwnPass Read();
  const HANDLE* Handles() const { return m_handles; }
  DWORD Count() const { return m_count; }

 private:
  HANDLE m_first[STORE_FIRST_HANDLES] = {};
  HLOCAL m_heap = nullptr;
  HANDLE* m_handles = m_first;
  DWORD m_count = 0;
};

// Allocates the zero-filled STORE_BUFFER_SIZE read buffer, lists every handle, and for each, in
// the order listed, reads the notification into the buffer and calls visit(header) when it is
// readable and IsOwnTrigger holds for ownName. visit returns false to end the pass. header
// points into the buffer, valid during the call only; the buffer and the handle array are
// freed before the pass returns, on every path.
template <typename Visit>
OwnPass ForEachOwnTrigger(LPCWSTR ownName, Visit visit) {
  HLOCAL buffer = LocalAlloc(LMEM_ZEROINIT, STORE_BUFFER_SIZE);
  if (buffer == nullptr) {
    return OwnPass::NoBuffer;
  }
  CHandleList handles;
  const OwnPass listed = handles.Read();
  if (listed != OwnPass::Done) {
    LocalFree(buffer);
    return listed;
  }
  const auto* header = static_cast<const CE_NOTIFICATION_INFO_HEADER*>(buffer);
  for (DWORD i = 0; i < handles.Count(); ++i) {
    DWORD needed = 0;
    if (!CeGetUserNotification(handles.Handles()[i], STORE_BUFFER_SIZE, &needed,
                               static_cast<LPBYTE>(buffer))) {
      continue;
    }
    if (!IsOwnTrigger(header, ownName)) {
      continue;
    }
    if (!visit(header)) {
      break;
    }
  }
  LocalFree(buffer);
  return OwnPass::Done;
}
