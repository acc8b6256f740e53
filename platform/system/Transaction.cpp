// CreateTransaction, CommitTransaction and RollbackTransaction over the process's command batch.
#include <optional>

#include "ktmw32.h"
#include "platform/client/CommandBatch.h"
#include "platform/core/Error.h"
#include "platform/core/Handles.h"
#include "platform/system/MessageBox.h"
#include "winerror.h"

namespace {

using platform::client::CommandBatch;

// The boxes are held first and shown last, once the changes are stored or given up.
class Transaction final : public platform::core::Object {
 public:
  // m_boxes is built by its own initialiser before this body runs, so boxes are already held when
  // the batch opens.
  Transaction() { m_batch.emplace(); }
  // Covers a handle closed with neither commit nor rollback. After either of those, both optionals
  // are empty and End does nothing.
  ~Transaction() override { End(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool active() const { return m_batch.has_value(); }
  // Needs an open batch, since m_batch is dereferenced unchecked; callers come through
  // active_transaction.
  bool Commit() {
    const bool committed = m_batch->end() == CommandBatch::Outcome::Committed;
    // Read right after end(), because End destroys the batch and may show boxes, and either could
    // replace the last error.
    const DWORD code = GetLastError();
    const std::string detail = platform::last_error_detail();
    End();
    // Showing the boxes must not hide why the commit failed.
    if (!committed) platform::fail(code, detail);
    return committed;
  }
  // The batch must go first. Resetting m_boxes can show the held boxes and wait for an answer,
  // which would otherwise happen with the batch still open.
  void End() {
    m_batch.reset();
    m_boxes.reset();
  }

 private:
  std::optional<platform::system::HeldBoxes> m_boxes{std::in_place};
  std::optional<CommandBatch> m_batch;
};

// Gives a borrowed pointer, as the object belongs to the handle table. A null from find and an
// object of another type both fail the cast and report an invalid handle.
Transaction* active_transaction(HANDLE h) {
  auto* transaction = dynamic_cast<Transaction*>(platform::core::find(h));
  if (transaction == nullptr) {
    platform::fail(ERROR_INVALID_HANDLE, "not a transaction handle");
    return nullptr;
  }
  if (!transaction->active()) {
    platform::fail(ERROR_TRANSACTION_NOT_ACTIVE, "the transaction has ended already");
    return nullptr;
  }
  return transaction;
}

}  // namespace

// Every refusal returns INVALID_HANDLE_VALUE, not null, and comes before a Transaction is built,
// so a refused call holds no boxes and opens no batch.
HANDLE CreateTransaction(LPSECURITY_ATTRIBUTES lpTransactionAttributes, LPGUID UOW,
                         DWORD CreateOptions, DWORD IsolationLevel, DWORD IsolationFlags,
                         DWORD Timeout, LPWSTR /*Description*/) {
  if (lpTransactionAttributes != nullptr || UOW != nullptr || CreateOptions != 0 ||
      IsolationLevel != 0 || IsolationFlags != 0) {
    platform::fail(ERROR_INVALID_PARAMETER, "CreateTransaction takes no attributes or options");
    return INVALID_HANDLE_VALUE;
  }
  if (Timeout != 0) {
    platform::fail(ERROR_NOT_SUPPORTED, "a transaction has no time limit");
    return INVALID_HANDLE_VALUE;
  }
  // Nested, it would take part in the open one and its commit would store nothing.
  if (platform::client::running_command() != 0) {
    platform::fail(ERROR_BUSY, "the process's notification calls are in a transaction already");
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = platform::core::insert(std::make_unique<Transaction>());
  return h != nullptr ? h : INVALID_HANDLE_VALUE;
}

// A failed commit ends the transaction too: a second try on the same handle gets
// ERROR_TRANSACTION_NOT_ACTIVE.
BOOL CommitTransaction(HANDLE TransactionHandle) {
  Transaction* transaction = active_transaction(TransactionHandle);
  return transaction != nullptr && transaction->Commit() ? TRUE : FALSE;
}

// The batch is destroyed without end() being called, so giving up its changes rests on
// CommandBatch's destructor. Boxes held so far are still shown.
BOOL RollbackTransaction(HANDLE TransactionHandle) {
  Transaction* transaction = active_transaction(TransactionHandle);
  if (transaction == nullptr) return FALSE;
  transaction->End();
  return TRUE;
}
