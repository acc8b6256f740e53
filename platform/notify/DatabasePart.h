// What each part of the notification database (Database.h) holds: the one connection, with its
// write transaction, that every part works over.
#pragma once

namespace platform::notify {

struct DatabaseImpl;

class DatabasePart {
 protected:
  explicit DatabasePart(DatabaseImpl& impl) : m_impl(impl) {}
  ~DatabasePart() = default;
  DatabasePart(const DatabasePart&) = delete;
  DatabasePart& operator=(const DatabasePart&) = delete;

  DatabaseImpl& m_impl;
};

}  // namespace platform::notify
