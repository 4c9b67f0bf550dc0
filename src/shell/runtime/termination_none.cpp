// Where there is no SIGTERM. On Windows the polite request to end is a close
// message to the window (what the task manager's "End task" and taskkill
// without /F send), which the toolkit already turns into the window's close.

#include "termination.h"

namespace quillora::runtime::detail {

void CloseOnTermination(std::function<void()>) {}

} // namespace quillora::runtime::detail
