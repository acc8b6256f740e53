// Settling, at the service's start, the claims a killed service left unconfirmed.
#pragma once
#include "platform/host/LeadWords.h"
#include "platform/notify/Database.h"

namespace device {

// Before the first plan. A claim made with a lead child is settled by that child's word
// (platform/host/LeadWords.h): taken by the child to exec, it is confirmed ("handed"); still
// waiting, whether the child lives or not, the service takes it, so the child never starts it,
// and releases the claim ("reclaimed": fired once, at its time or at once, late); taken by the
// killed service to start the program itself, it counts as a claim without a lead. Of those, one
// whose recorded due is still ahead is released ("reclaimed"); any other is confirmed
// ("unconfirmed", not fired again). Then every word is reset for this service. A failure to read
// the claims is reported and leaves them, and the words, as they are.
void recover_claims(platform::notify::Database& db, platform::host::LeadWords& words);

}  // namespace device
