// Windows ships Chinese fonts with every installation, for its own fallback.

#include "quillora/desktop.h"

namespace quillora::desktop {

void WarnWithoutChineseFont() {}

} // namespace quillora::desktop
