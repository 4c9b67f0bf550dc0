/*
 * Builds the runtime error for a failed allocation, putting the decimal byte count between two
 * fixed GBK phrases.
 */
#include "quillora/text.h"
#include "quillora/wording.h"

#include <string>

namespace quillora::text {

RuntimeError OutOfMemory(std::uint64_t bytes) {
    Text message;
    // Twenty bytes hold any uint64 in decimal.
    message.reserve(wording::kAllocateBefore.gbk.size() + 20 + wording::kAllocateAfter.gbk.size());
    message.append(wording::kAllocateBefore.gbk)
        .append(std::to_string(bytes))
        .append(wording::kAllocateAfter.gbk);
    return RuntimeError(std::move(message), 0);
}

} // namespace quillora::text
