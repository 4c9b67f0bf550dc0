#pragma once

// A polite request to end (SIGTERM, as a session manager sends at logout or
// a service manager at stop) closes the windows as their close buttons would,
// so the program ends normally, with status 0, also in the middle of a query.

#include <functional>

namespace quillora::runtime::detail {

// From the next turn of the event loop on, SIGTERM calls `close` on the GUI
// thread. Only the first call sets it up.
void CloseOnTermination(std::function<void()> close);

} // namespace quillora::runtime::detail
