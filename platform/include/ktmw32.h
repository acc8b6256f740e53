// Transactions: a process's notification calls stored together or not at all.
#pragma once
#include "winbase.h"
#include "winerror.h"
#include "wintypes.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using LPGUID = GUID*;

// Opens a transaction of the device's notification database. Until it is committed, rolled back
// or closed, every notification call of the process takes part in it: the calls see their own
// changes, other processes see none of them, and a process killed meanwhile leaves the database
// as it was. While it is open, message boxes with the single OK button are held, not shown, and
// come once it ends, each text once: no person's answer keeps the database's write lock held.
// lpTransactionAttributes and UOW must be null and CreateOptions, IsolationLevel, IsolationFlags
// and Timeout 0 (no time limit); Description is a label and not kept. INVALID_HANDLE_VALUE with
// the last error set: ERROR_INVALID_PARAMETER or ERROR_NOT_SUPPORTED for other arguments,
// ERROR_BUSY while a transaction or a dialog command's changes are open in the process.
HANDLE CreateTransaction(LPSECURITY_ATTRIBUTES lpTransactionAttributes, LPGUID UOW,
                         DWORD CreateOptions, DWORD IsolationLevel, DWORD IsolationFlags,
                         DWORD Timeout, LPWSTR Description);
// Stores the transaction's changes with one wake of the notification service. FALSE with the
// last error set when a call within it failed and gave its changes up, or when the commit
// failed (a full disk, the device folder gone): then nothing of it is stored. Either way the
// transaction has ended (a second call fails with ERROR_TRANSACTION_NOT_ACTIVE) and its held
// boxes are shown.
[[nodiscard]] BOOL CommitTransaction(HANDLE TransactionHandle);
// Gives the changes up and shows the held boxes. Closing a transaction that has not ended does
// the same.
BOOL RollbackTransaction(HANDLE TransactionHandle);
