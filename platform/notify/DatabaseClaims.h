// The notification database's claims: the service's firing of a notification as claim, start,
// confirm (or release).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Clocks.h"
#include "platform/notify/DatabasePart.h"
#include "platform/notify/DatabaseRecords.h"

namespace platform::notify {

class Claims : protected DatabasePart {
 public:
  // Each call is one transaction. Failures return null/false with the last error set.
  // Firing is claim, start, confirm. A claim makes a pending notification signalled (claimed
  // set), keeps `due` with it and appends a "claim" record holding `due`, in one transaction;
  // `due` is the caller's, returned by claimed(). False if it was not pending or is gone
  // (nothing happened).
  bool claim(std::int64_t key, core::HostTime due);
  // Claims of a batch in one transaction, each as claim() makes it, with the pid of the lead
  // process that starts it (0: none) kept with it. Which of them were claimed, in their order.
  struct ClaimRequest {
    std::int64_t key = 0;
    core::HostTime due{};
    std::int64_t lead = 0;
  };
  std::optional<std::vector<bool>> claim_all(const std::vector<ClaimRequest>& requests);
  // Whether the claim on `key` was made for the lead process `lead` and not given back since
  // (confirmed or not); false when gone, pending again or claimed for another.
  std::optional<bool> claimed_for(std::int64_t key, std::int64_t lead);
  // Confirms a claim (signalled for good) and, when kind is not empty, appends that log record
  // in the same transaction. A notification no longer claimed (gone, or replaced and so pending
  // again) is left as it is; the record is still written.
  bool confirm(std::int64_t key, std::string_view kind = {}, std::string_view fields_json = {});
  // Confirms a batch in one transaction, each as confirm() does.
  struct Settlement {
    std::int64_t key = 0;
    std::string kind;
    std::string fields_json;
  };
  bool confirm_all(const std::vector<Settlement>& settlements);
  // Gives a claim up: the notification is pending again (unless no longer claimed), and the
  // record is appended as for confirm.
  bool release(std::int64_t key, std::string_view kind = {}, std::string_view fields_json = {});
  // The claims not confirmed, in registration order, each with the `due` its claim was given.
  // Only a claim made by a program whose files had no place for it, and whose "claim" record had
  // already left the bounded log when the file was upgraded, has none.
  struct Claim {
    Notification n;
    std::optional<core::HostTime> due;
    std::optional<std::int64_t> lead;  // the pid of its lead process, when it has one
  };
  std::optional<std::vector<Claim>> claimed();

 protected:
  using DatabasePart::DatabasePart;

 private:
  bool settle_claims(const std::vector<Settlement>& settlements, int status);
};

}  // namespace platform::notify
