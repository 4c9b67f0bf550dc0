// The challenge readers on their own, with no toolkit and no test framework,
// so that any compiler (a Windows cross-compiler under Wine too) can build
// and run them: proxy challenges and NTLM challenge messages put together
// from the parts a proxy may send, well-formed, odd and broken, each held to
// the properties the fuzz target checks (support/challenge_properties.h).
// The grammar's cases and exact bounds are in tst_challenge.

#include "support/challenge_properties.h"
#include "support/checks.h"

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace quillora;
using testsupport::Check;

// Fields put together from the grammar's parts (schemes in any case, a
// token68 or parameters quoted and not), now and then with a stray piece
// spliced in, or a value or a count near its bound.
void ChallengesKeepTheirProperties() {
    std::mt19937 random(20261213);
    const auto pick = [&random](std::uint32_t n) { return random() % n; };
    const char* const schemes[] = {"Basic", "DIGEST", "NTLM", "Negotiate", "x-Custom"};
    const char* const tokens[] = {"YIIB+/9a==", "abc", "TlRMTVNTUAACAAAA"};
    const char* const params[] = {
        "realm=\"p\"",     "Realm=x",    "nonce=\"n1\"",       "qop=\"auth,auth-int\"",
        "a=\"\\\"q\\\\\"", "stale=TRUE", "p=\"a, Basic b=c\"", "x=\"\"",
    };
    const char* const strays[] = {"=", "\"", "\\", ",", " ", "\t", ",,", " x="};
    int readable = 0;
    for (int round = 0; round < 6000; ++round) {
        std::vector<std::string> fields(pick(3) + 1);
        for (std::string& field : fields) {
            for (std::uint32_t count = pick(4) + 1; count > 0; --count) {
                if (!field.empty()) {
                    field += pick(2) == 0 ? ", " : " ,";
                }
                field += schemes[pick(std::size(schemes))];
                switch (pick(3)) {
                case 0:
                    break;
                case 1:
                    field += std::string(" ") + tokens[pick(std::size(tokens))];
                    break;
                default:
                    for (std::uint32_t n = 0, many = pick(4) + 1; n < many; ++n) {
                        field += std::string(n == 0 ? " " : ", ") + params[pick(std::size(params))];
                    }
                    break;
                }
            }
            if (pick(6) == 0) {
                field.insert(pick(static_cast<std::uint32_t>(field.size()) + 1),
                             strays[pick(std::size(strays))]);
            }
            switch (pick(40)) {
            case 0:
                field += " v=\"" + std::string(64 * 1024 - 1 + pick(3), 'v') + '"';
                break;
            case 1:
                field = "Digest p0=x";
                for (std::uint32_t i = 1, n = 31 + pick(3); i < n; ++i) {
                    field += ", p" + std::to_string(i) + "=x";
                }
                break;
            case 2:
                field = "A";
                for (std::uint32_t i = 1, n = 15 + pick(3); i < n; ++i) {
                    field += ", A";
                }
                break;
            case 3:
                field += ' ' + std::string(63 + pick(3), 'N') + "=x";
                break;
            default:
                break;
            }
        }
        readable += challenge::Parse(fields).has_value() ? 1 : 0;
        const char* broken = testsupport::BrokenByChallenges(fields);
        Check(broken == nullptr, broken != nullptr ? broken : "", "round " + std::to_string(round));
    }
    // Too few readable sets and the properties were hardly tried.
    Check(readable > 1000, "enough of the fields read", std::to_string(readable) + " read");
}

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value & 0xff);
    out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    Put16(out, at, value & 0xffff);
    Put16(out, at + 2, value >> 16);
}

// Challenge messages laid out as a server lays them out, with target
// information of random pairs, then now and then an offset, a length or a
// pair's length pointing elsewhere, a byte flipped or the message cut short.
void NtlmMessagesKeepTheirProperties() {
    std::mt19937 random(20261214);
    const auto pick = [&random](std::uint32_t n) { return random() % n; };
    int readable = 0;
    for (int round = 0; round < 6000; ++round) {
        std::vector<std::uint8_t> info;
        for (std::uint32_t pairs = pick(5); pairs > 0; --pairs) {
            const std::uint32_t id = pick(4) == 0 ? 7 : pick(6) + 1;
            const std::uint32_t length = id == 7 && pick(4) != 0 ? 8 : pick(20);
            const std::size_t at = info.size();
            info.resize(at + 4 + length, static_cast<std::uint8_t>(pick(256)));
            Put16(info, at, id);
            Put16(info, at + 2, length);
        }
        info.resize(info.size() + 4, 0);                  // the end-of-list pair
        const std::string name("S\0e\0r\0v\0e\0r\0", 12); // "Server", UTF-16LE
        std::vector<std::uint8_t> message(56 + name.size() + info.size(), 0);
        const std::string signature("NTLMSSP\0", 8);
        std::copy(signature.begin(), signature.end(), message.begin());
        std::copy(name.begin(), name.end(), message.begin() + 56);
        std::copy(info.begin(), info.end(), message.begin() + 56 + std::ptrdiff_t(name.size()));
        Put32(message, 8, 2);
        Put16(message, 12, static_cast<std::uint32_t>(name.size()));
        Put16(message, 14, static_cast<std::uint32_t>(name.size()));
        Put32(message, 16, 56);
        Put32(message, 20, 0xe28a8233);
        Put16(message, 40, static_cast<std::uint32_t>(info.size()));
        Put16(message, 42, static_cast<std::uint32_t>(info.size()));
        Put32(message, 44, static_cast<std::uint32_t>(56 + name.size()));
        switch (pick(8)) {
        case 0:
            Put16(message, 40, pick(static_cast<std::uint32_t>(message.size()) + 8));
            break;
        case 1:
            Put32(message, 44, pick(static_cast<std::uint32_t>(message.size()) + 8));
            break;
        case 2:
            message[pick(static_cast<std::uint32_t>(message.size()))] ^=
                static_cast<std::uint8_t>(1u << pick(8));
            break;
        case 3:
            message.resize(pick(static_cast<std::uint32_t>(message.size())));
            break;
        case 4:
            message.resize(16 * 1024 + pick(2), 0); // the bound, and past it
            break;
        default:
            break;
        }
        readable += challenge::ParseNtlmChallenge(message).has_value() ? 1 : 0;
        const char* broken = testsupport::BrokenByNtlmMessage(message);
        Check(broken == nullptr, broken != nullptr ? broken : "", "round " + std::to_string(round));
    }
    Check(readable > 1000, "enough of the messages read", std::to_string(readable) + " read");
}

} // namespace

int main() {
    ChallengesKeepTheirProperties();
    NtlmMessagesKeepTheirProperties();
    return testsupport::CheckResult("challenge");
}
