// The host's UTF-16 text as Qt strings.
#pragma once
#include <QString>

#include "platform/ui/RendererModule.h"

namespace platform::ui::qt {

// A copy of the host's text, which is only valid until the next call into the host.
inline QString to_qstring(const MsText& text) {
  if (text.units == nullptr || text.length == 0) return {};
  return QString(reinterpret_cast<const QChar*>(text.units), static_cast<qsizetype>(text.length));
}

}  // namespace platform::ui::qt
