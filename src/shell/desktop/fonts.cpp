// Desktops whose fonts come through fontconfig, as packages of their own.

#include "quillora/desktop.h"

#include <QFontDatabase>
#include <cstdio>
#include <utility>

namespace quillora::desktop {

void WarnWithoutChineseFont() {
    // std::exchange hands back the old value and stores true, so only the first call gets false
    // and goes on; every later call returns at once.
    static bool checked = false;
    if (std::exchange(checked, true))
        return;
    // The warning is printed only when both the simplified and the traditional Chinese writing
    // systems have no family, so a font for either one is enough.
    if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty() &&
        QFontDatabase::families(QFontDatabase::TraditionalChinese).isEmpty()) {
        std::fputs("quillora: no font with Chinese characters is installed, so the window's "
                   "texts show as empty boxes; install one (for example the "
                   "fonts-wqy-microhei package)\n",
                   stderr);
    }
}

} // namespace quillora::desktop
