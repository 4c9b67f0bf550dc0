// The proxy challenge grammar and NTLM's challenge message on arbitrary
// bytes. Whatever is read keeps every bound, names come out in lower case,
// and a set of challenges written back out in the grammar's plainest form
// reads back the same. An NTLM message that is read points only inside
// itself: its target information is a whole list closed by its end pair.
//
// Input: the first byte picks the reader (even: challenges, odd: NTLM); the
// rest is the fields, one per line, or the message.

#include "quillora/challenge.h"
#include "quillora/ntlm_message.h"
#include "require.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// The reader's bounds, written out rather than taken from it: 16 challenges,
// 32 parameters each, 64 KiB per value (as README states), names of at most
// 64 bytes, NTLM messages of at most 16 KiB.
constexpr std::size_t kMostChallenges = 16;
constexpr std::size_t kMostParams = 32;
constexpr std::size_t kLongestValue = 64 * 1024;
constexpr std::size_t kLongestName = 64;
constexpr std::size_t kLongestNtlmMessage = 16 * 1024;

using namespace quillora;
using fuzz::Require;

bool IsLower(const std::string& name) {
    for (const char ch : name) {
        if (ch >= 'A' && ch <= 'Z') {
            return false;
        }
    }
    return !name.empty() && name.size() <= kLongestName;
}

// One field holding every challenge, values always quoted.
std::string Written(const std::vector<challenge::Challenge>& challenges) {
    std::string out;
    for (const challenge::Challenge& one : challenges) {
        if (!out.empty()) {
            out += ", ";
        }
        out += one.scheme;
        if (!one.token68.empty()) {
            out += ' ' + one.token68;
        }
        for (std::size_t i = 0; i < one.params.size(); ++i) {
            out += i == 0 ? " " : ", ";
            out += one.params[i].name + "=\"";
            for (const char ch : one.params[i].value) {
                if (ch == '"' || ch == '\\') {
                    out += '\\';
                }
                out += ch;
            }
            out += '"';
        }
    }
    return out;
}

bool Same(const std::vector<challenge::Challenge>& a, const std::vector<challenge::Challenge>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].scheme != b[i].scheme || a[i].token68 != b[i].token68 ||
            a[i].params.size() != b[i].params.size()) {
            return false;
        }
        for (std::size_t j = 0; j < a[i].params.size(); ++j) {
            if (a[i].params[j].name != b[i].params[j].name ||
                a[i].params[j].value != b[i].params[j].value) {
                return false;
            }
        }
    }
    return true;
}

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
    const auto parsed = challenge::Parse(fields);
    if (!parsed) {
        return;
    }
    Require(parsed->size() <= kMostChallenges, "challenges bounded");
    for (const challenge::Challenge& one : *parsed) {
        Require(IsLower(one.scheme), "scheme in lower case, bounded");
        Require(one.token68.size() <= kLongestValue, "token68 bounded");
        Require(one.token68.empty() || one.params.empty(), "token68 or parameters, not both");
        Require(one.params.size() <= kMostParams, "parameters bounded");
        std::set<std::string> names;
        for (const challenge::Param& param : one.params) {
            Require(IsLower(param.name), "parameter name in lower case, bounded");
            Require(param.value.size() <= kLongestValue, "value bounded");
            Require(names.insert(param.name).second, "each parameter once");
        }
    }
    const auto again = challenge::Parse({Written(*parsed)});
    Require(again.has_value() && Same(*parsed, *again), "written out, reads back the same");
}

void CheckNtlm(const std::uint8_t* data, std::size_t size) {
    const auto parsed = challenge::ParseNtlmChallenge(std::span<const std::uint8_t>(data, size));
    if (!parsed) {
        return;
    }
    Require(size <= kLongestNtlmMessage, "message bounded");
    const std::vector<std::uint8_t>& info = parsed->targetInfo;
    Require(info.size() >= 4 && info.size() <= size, "target info inside the message");
    // Walk the pairs again: the list ends exactly at its end pair.
    std::size_t at = 0;
    for (;;) {
        Require(info.size() - at >= 4, "a whole pair header");
        const unsigned id = info[at] | (info[at + 1] << 8);
        const std::size_t length = info[at + 2] | (info[at + 3] << 8);
        at += 4;
        if (id == 0) {
            Require(at == info.size(), "the list ends at its end pair");
            break;
        }
        Require(length <= info.size() - at, "a pair inside the list");
        at += length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) == 0) {
        CheckChallenges(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        CheckNtlm(data + 1, size - 1);
    }
    return 0;
}
