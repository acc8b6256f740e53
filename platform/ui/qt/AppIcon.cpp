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
      // <prefix>/lib/morrowset/morrowset-ui-qt.so -> <prefix>/share/icons/hicolor
      const QDir hicolor(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
                         QStringLiteral("/../../share/icons/hicolor"));
      for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString png = hicolor.filePath(size + QStringLiteral("/apps/morrowset.png"));
        if (QFileInfo::exists(png)) found.addFile(png);
      }
    }
    if (found.isNull()) found = QIcon::fromTheme(QStringLiteral("morrowset"));
    return found;
  }();
  return icon;
}

}  // namespace platform::ui::qt
