// Settling, at the service's start, the claims a killed service left unconfirmed.
#pragma once
#include "platform/notify/Database.h"

namespace device {

// Before the first plan: a claim made with a lead child is confirmed ("handed"): that child
// starts it, or has, or settles it itself (OrphanedLead.h). Of the others, one whose recorded
// due is still ahead is released ("reclaimed", fired again once); any other is confirmed
// ("unconfirmed", not fired again). A failure to read the claims is reported and leaves them as
// they are.
void recover_claims(platform::notify::Database& db);

}  // namespace device
