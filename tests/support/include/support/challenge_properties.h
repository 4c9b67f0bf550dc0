#pragma once

// What must hold for whatever the challenge readers make of any bytes: every
// bound kept, names in lower case, a set of challenges written back out in
// the grammar's plainest form reading back the same, and an NTLM message's
// target information a whole list inside the message, closed by its end
// pair. The fuzz target and the checks without Qt hold the readers to these.

#include "quillora/challenge.h"
#include "quillora/ntlm_message.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quillora::testsupport {

// The readers' bounds, written out rather than taken from them: 16
// challenges, 32 parameters each, 64 KiB per value (as README states), names
// of at most 64 bytes, NTLM messages of at most 16 KiB.
inline constexpr std::size_t kMostChallenges = 16;
inline constexpr std::size_t kMostParams = 32;
inline constexpr std::size_t kLongestValue = 64 * 1024;
inline constexpr std::size_t kLongestName = 64;
inline constexpr std::size_t kLongestNtlmMessage = 16 * 1024;

namespace properties {

inline bool IsLowerName(const std::string& name) {
    for (const char ch : name) {
        if (ch >= 'A' && ch <= 'Z') {
            return false;
        }
    }
    return !name.empty() && name.size() <= kLongestName;
}

// One field holding every challenge, values always quoted.
inline std::string Written(const std::vector<challenge::Challenge>& challenges) {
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

inline bool Same(const std::vector<challenge::Challenge>& a,
                 const std::vector<challenge::Challenge>& b) {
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

} // namespace properties

// The first property that `fields`, as the grammar reads them, breaks; null
// when all hold (an unreadable set holds them all).
inline const char* BrokenByChallenges(const std::vector<std::string>& fields) {
    const auto parsed = challenge::Parse(fields);
    if (!parsed) {
        return nullptr;
    }
    if (parsed->size() > kMostChallenges) {
        return "challenges bounded";
    }
    for (const challenge::Challenge& one : *parsed) {
        if (!properties::IsLowerName(one.scheme)) {
            return "scheme in lower case, bounded";
        }
        if (one.token68.size() > kLongestValue) {
            return "token68 bounded";
        }
        if (!one.token68.empty() && !one.params.empty()) {
            return "token68 or parameters, not both";
        }
        if (one.params.size() > kMostParams) {
            return "parameters bounded";
        }
        std::set<std::string> names;
        for (const challenge::Param& param : one.params) {
            if (!properties::IsLowerName(param.name)) {
                return "parameter name in lower case, bounded";
            }
            if (param.value.size() > kLongestValue) {
                return "value bounded";
            }
            if (!names.insert(param.name).second) {
                return "each parameter once";
            }
        }
    }
    const auto again = challenge::Parse({properties::Written(*parsed)});
    if (!again.has_value() || !properties::Same(*parsed, *again)) {
        return "written out, reads back the same";
    }
    return nullptr;
}

// The first property that `message`, as NTLM's challenge reader reads it,
// breaks; null when all hold (an unreadable message holds them all).
inline const char* BrokenByNtlmMessage(std::span<const std::uint8_t> message) {
    const auto parsed = challenge::ParseNtlmChallenge(message);
    if (!parsed) {
        return nullptr;
    }
    if (message.size() > kLongestNtlmMessage) {
        return "message bounded";
    }
    const text::ByteSet& info = parsed->targetInfo;
    if (info.size() < 4 || info.size() > message.size()) {
        return "target info inside the message";
    }
    // Walk the pairs again: the list ends exactly at its end pair.
    std::size_t at = 0;
    for (;;) {
        if (info.size() - at < 4) {
            return "a whole pair header";
        }
        const unsigned id = info[at] | (info[at + 1] << 8);
        const std::size_t length = info[at + 2] | (info[at + 3] << 8);
        at += 4;
        if (id == 0) {
            return at == info.size() ? nullptr : "the list ends at its end pair";
        }
        if (length > info.size() - at) {
            return "a pair inside the list";
        }
        at += length;
    }
}

} // namespace quillora::testsupport
