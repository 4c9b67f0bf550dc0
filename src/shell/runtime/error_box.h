#pragma once

#include <QString>

namespace quillora::runtime::detail {

// Shows the modal fatal-error box and returns once it has been closed.
void ShowErrorBox(const QString& text);

} // namespace quillora::runtime::detail
