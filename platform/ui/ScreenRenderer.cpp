// FIXME: stands in for the renderer loader until the Qt module brings the real one.
#include "platform/ui/ScreenRenderer.h"

#include "platform/core/Error.h"
#include "winerror.h"

namespace platform::ui {

const MsRendererModule* screen_renderer(std::string* why) {
  const char* line = "no renderer module is built yet";
  if (why != nullptr) *why = line;
  platform::fail(ERROR_NOT_SUPPORTED, line);
  return nullptr;
}

const MsRendererModule* loaded_renderer() { return nullptr; }

}  // namespace platform::ui
