// The host side of the renderer boundary: a running dialog's model offered to a module as an
// MsDialogHost, its views filled from the model and its user events fed into it.
#pragma once
#include "platform/ui/ControlModel.h"
#include "platform/ui/RendererModule.h"

namespace platform::ui {

// The host for model; valid while model lives. Every text it hands out stays valid until the
// next call into the host.
MsDialogHost dialog_host(DialogModel& model);

// Called once for each dialog, when its module reports the first frame on the screen (for the
// benchmarks); null for none.
void set_first_paint_observer(void (*observer)());

}  // namespace platform::ui
