// The proxy challenge grammar and NTLM's challenge message on arbitrary
// bytes, held to the properties in the test support's challenge_properties.h:
// every bound kept, names in lower case, challenges that read back the same
// once written out, an NTLM message that points only inside itself.
//
// Input: the first byte picks the reader (even: challenges, odd: NTLM); the
// rest is the fields, one per line, or the message.

#include "require.h"
#include "support/challenge_properties.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace quillora;

void CheckChallenges(const std::string& input) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = input.find('\n', at);
        fields.push_back(input.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    if (const char* broken = testsupport::BrokenByChallenges(fields)) {
        fuzz::Fail(broken);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        CheckChallenges(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } else if (const char* broken = testsupport::BrokenByNtlmMessage({data + 1, size - 1})) {
        fuzz::Fail(broken);
    }
    return 0;
}
