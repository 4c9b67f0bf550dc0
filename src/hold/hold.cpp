#include "quillora/hold.h"

namespace quillora::hold {
namespace {

// Holds nest: a handler started by held input that is being delivered holds
// again while an outer hold is still alive.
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
