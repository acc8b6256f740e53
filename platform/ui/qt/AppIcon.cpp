// Finding the program's icon relative to this module.
#include "platform/ui/qt/AppIcon.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>

namespace platform::ui::qt {

QIcon app_icon() {
  static const QIcon icon = [] {
    QIcon found;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&app_icon), &info) != 0 && info.dli_fname != nullptr) {
      // Icon group 101's sizes lie beside the module: lib/morrowset/icons/morrowset-<size>.png.
      const QDir icons(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
                       QStringLiteral("/icons"));
      for (const QString& png : icons.entryList({QStringLiteral("morrowset-*.png")}, QDir::Files)) {
        found.addFile(icons.filePath(png));
      }
    }
    if (found.isNull()) found = QIcon::fromTheme(QStringLiteral("morrowset"));
    return found;
  }();
  return icon;
}

}  // namespace platform::ui::qt
