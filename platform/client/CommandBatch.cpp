// The process's one command batch: how deep the dispatch is, and how the batch ended.
#include "platform/client/CommandBatch.h"

#include <string>

#include "platform/client/ServiceNotify.h"
#include "platform/client/ServiceStart.h"
#include "platform/core/Error.h"
#include "winerror.h"

namespace platform::client {
namespace {

struct State {
  int depth = 0;
  std::uint64_t serial = 0;
  bool opened = false;
  notify::Database* db = nullptr;  // the database the batch was opened on
  // Set once the command's changes are given up: what every later call fails with.
  std::optional<std::pair<DWORD, std::string>> refusal;
};

State& state() {
  static State s;
  return s;
}

void refuse_with_last_error(State& s) {
  if (!s.refusal) s.refusal = std::make_pair(GetLastError(), last_error_detail());
}

std::uint64_t g_commands = 0;

}  // namespace

CommandBatch::CommandBatch() {
  State& s = state();
  if (s.depth++ == 0) s.serial = ++g_commands;
}

CommandBatch::~CommandBatch() {
  State& s = state();
  if (--s.depth > 0) return;
  // Compared first: a changed folder has replaced (and freed) the database the batch was on.
  if (s.opened && s.db != nullptr && s.db == notify::shared() && s.db->in_batch()) {
    s.db->abandon_batch();
  }
  s = State{};
}

CommandBatch::Outcome CommandBatch::end() {
  State& s = state();
  if (s.depth > 1) return Outcome::Committed;
  if (s.refusal) {
    fail(s.refusal->first, s.refusal->second);
    return Outcome::Failed;
  }
  if (!s.opened || s.db == nullptr) return Outcome::Committed;
  const bool lost = s.db->batch_lost();
  if (const notify::Database::BatchEnd ended = s.db->end_batch(); ended.committed) {
    s.opened = false;
    // Once, after the commit; a failure to notify is logged and the command's changes stand.
    if (ended.changed) (void)notify_of_change(*s.db);
    return Outcome::Committed;
  }
  refuse_with_last_error(s);
  return lost ? Outcome::Failed : Outcome::Unseen;
}

void CommandBatch::refuse() {
  State& s = state();
  if (!s.refusal)
    s.refusal = std::make_pair(static_cast<DWORD>(ERROR_WRITE_FAULT),
                               std::string("the command's changes were not stored"));
}

std::uint64_t running_command() {
  const State& s = state();
  return s.depth > 0 ? s.serial : 0;
}

notify::Database* database_for_call() {
  State& s = state();
  if (s.depth == 0) return notify::shared();
  if (s.refusal) {
    fail(s.refusal->first, s.refusal->second);
    return nullptr;
  }
  notify::Database* db = notify::shared();
  if (db == nullptr) return nullptr;
  if (!s.opened) {
    s.opened = true;
    s.db = db;
    if (!ensure_service_at(db->folder()) || !db->begin_batch()) {
      // No service, or no write lock: nothing of the command can be stored.
      refuse_with_last_error(s);
      return nullptr;
    }
  }
  if (db != s.db) {
    fail(ERROR_NOT_SUPPORTED, "the device folder changed during the command");
    refuse_with_last_error(s);
    return nullptr;
  }
  // A batch given up fails the call itself, with its failure.
  return db;
}

}  // namespace platform::client
