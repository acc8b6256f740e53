// The process's one command batch: how deep the dispatch is, and how the batch ended.
#include "platform/notify/CommandBatch.h"

#include <string>

#include "platform/core/Error.h"
#include "winerror.h"

namespace platform::notify {
namespace {

struct State {
  int depth = 0;
  std::uint64_t serial = 0;
  bool opened = false;
  Database* db = nullptr;  // the database the batch was opened on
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
  if (s.opened && s.db != nullptr && s.db == shared() && s.db->in_batch()) s.db->abandon_batch();
  s = State{};
}

CommandBatch::Outcome CommandBatch::end() {
  State& s = state();
  if (s.depth > 1) return Outcome::committed;
  if (s.refusal) {
    fail(s.refusal->first, s.refusal->second);
    return Outcome::failed;
  }
  if (!s.opened || s.db == nullptr) return Outcome::committed;
  const bool lost = s.db->batch_lost();
  if (s.db->end_batch()) {
    s.opened = false;
    return Outcome::committed;
  }
  refuse_with_last_error(s);
  return lost ? Outcome::failed : Outcome::unseen;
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

Database* database_for_call() {
  State& s = state();
  if (s.depth == 0) return shared();
  if (s.refusal) {
    fail(s.refusal->first, s.refusal->second);
    return nullptr;
  }
  Database* db = shared();
  if (db == nullptr) return nullptr;
  if (!s.opened) {
    s.opened = true;
    s.db = db;
    if (!db->begin_batch()) {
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

}  // namespace platform::notify
