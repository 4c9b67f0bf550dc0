#include "quillora/hold.h"

namespace quillora::hold {
namespace {

// Holds may nest: an event a handler's own write raises is dispatched inside
// that handler, and holds again.
int holders = 0;

} // namespace

InputHeld::InputHeld() {
    ++holders;
}

InputHeld::~InputHeld() {
    --holders;
}

bool IsInputHeld() {
    return holders > 0;
}

} // namespace quillora::hold
