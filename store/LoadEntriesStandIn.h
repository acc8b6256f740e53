// FIXME: a stand-in for LoadEntries until the store's own arrives; delete with its .cpp then.
#pragma once
#include "schedule/ScheduleNode.h"

// The program's stored entries as a new list in the database's handle order; null when none.
CScheduleNode* LoadEntries();
