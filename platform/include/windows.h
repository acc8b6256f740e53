// The core library's surface in one include: types, errors, text and its conversion, time,
// memory, handles, processes, messages.
#pragma once
#include "stringapiset.h"
#include "wctext.h"
#include "winbase.h"
#include "winerror.h"
#include "wintypes.h"
#include "winuser.h"
