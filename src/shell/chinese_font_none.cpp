// Windows ships Chinese fonts with every installation, for its own fallback.

#include "chinese_font.h"

namespace quillora::shell::detail {

void WarnWithoutChineseFont() {}

} // namespace quillora::shell::detail
