// Settling, at the service's start, the claims a killed service left unconfirmed.
#pragma once
#include "platform/host/LeadWords.h"
#include "platform/notify/Database.h"

namespace device::service {

// Before the first plan. A claim made with a lead child is settled by the words of its start
// (platform/host/LeadWords.h): one taken by a child to exec, and it is confirmed ("handed");
// otherwise the service takes every one still waiting, whether its child lives or not, so no
// child ever starts it, and releases the claim ("reclaimed": fired once, at its time or at once,
// late). Of the claims without a word to read, one whose recorded due is still ahead is
// released ("reclaimed"); any other is confirmed ("unconfirmed", not fired again). Then every
// word is reset for this service. A failure to read the claims is reported and leaves them, and
// the words, as they are.
void recover_claims(platform::notify::Database& db, platform::host::LeadWords& words);

}  // namespace device::service
