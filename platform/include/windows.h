// The core library's surface in one include: types, errors, text, time, memory, handles, processes, messages.
#pragma once
#include "wintypes.h"
#include "winerror.h"
#include "wctext.h"
#include "winbase.h"
#include "winuser.h"
