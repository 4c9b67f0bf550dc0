/*
 * Parses Proxy-Authenticate field values into challenges, and tests whether a comma-separated
 * token list holds a token. Parse runs one FieldParser per field value in order, each appending to
 * the same output vector, so the challenge bound counts across all fields, and a failure in any
 * field discards everything read so far. A FieldParser moves a single cursor forward over its
 * field: Run skips empty list elements, ReadChallenge reads a scheme followed by nothing, a
 * token68 or comma-separated parameters, and ReadParam and QuotedString read each parameter's
 * value. Names are lower-cased with an ASCII-only mapping, so Find compares them exactly.
 */
#include "quillora/challenge.h"

#include <algorithm>

namespace quillora::challenge {
namespace {

// tchar (RFC 9110 section 5.6.2).
bool IsTokenChar(char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9')) {
        return true;
    }
    // The view leaves out the literal's terminating zero, so a zero byte is never a token
    // character.
    return std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

// token68 (section 11.2), without its trailing "=".
bool IsToken68Char(char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || ch == '-' || ch == '.' || ch == '_' || ch == '~' ||
           ch == '+' || ch == '/';
}

bool IsSpace(char ch) {
    return ch == ' ' || ch == '\t';
}

// Only A to Z change; every other byte, including those above 0x7f, passes through whatever the
// locale.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char ch) {
        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    });
    return out;
}

// Reads one field value; every step either moves on or fails, so the work
// is linear in the field's length.
class FieldParser final {
public:
    // out_ refers to the caller's vector, which must outlive the parser; challenges read here go
    // after those of earlier fields.
    FieldParser(std::string_view text, std::vector<Challenge>& out) : text_(text), out_(out) {}

    bool Run() {
        for (;;) {
            SkipListSeparators();
            if (AtEnd()) {
                return true;
            }
            if (!ReadChallenge()) {
                return false;
            }
        }
    }

private:
    bool AtEnd() const { return at_ >= text_.size(); }
    // Past the end Peek gives a zero byte, which matches none of the ',', '=' or '"' it is
    // compared with.
    char Peek(std::size_t ahead = 0) const {
        return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
    }
    void SkipSpace() {
        while (!AtEnd() && IsSpace(text_[at_])) {
            ++at_;
        }
    }
    // Empty list elements are allowed (section 5.6.1).
    void SkipListSeparators() {
        while (!AtEnd() && (IsSpace(text_[at_]) || text_[at_] == ',')) {
            ++at_;
        }
    }
    std::string_view Token() {
        const std::size_t start = at_;
        while (!AtEnd() && IsTokenChar(text_[at_])) {
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }
    // After a comma: whether what follows is a parameter of the current
    // challenge (token BWS "=") rather than the next challenge.
    bool ParamFollows() const {
        // Looks ahead without moving the cursor. In "Basic realm=x, Digest nonce=y", after the
        // comma "Digest" is followed by a space and 'n', not '=', so the next challenge begins; in
        // "a=1, b = 2" the element b is a parameter.
        std::size_t at = at_;
        const std::size_t start = at;
        while (at < text_.size() && IsTokenChar(text_[at])) {
            ++at;
        }
        if (at == start) {
            return false;
        }
        while (at < text_.size() && IsSpace(text_[at])) {
            ++at;
        }
        return at < text_.size() && text_[at] == '=';
    }
    // A token68 runs to the end of the element: its characters, then "="s,
    // then only space before a comma or the end.
    std::optional<std::size_t> Token68End() const {
        // Answers the end of the '=' padding, trailing space left out: "abc== ," ends at index 5.
        // "realm=x" is rejected because 'x' follows the padding, so name=value pairs fall through
        // to parameter parsing.
        std::size_t at = at_;
        while (at < text_.size() && IsToken68Char(text_[at])) {
            ++at;
        }
        if (at == at_) {
            return std::nullopt;
        }
        while (at < text_.size() && text_[at] == '=') {
            ++at;
        }
        std::size_t end = at;
        while (end < text_.size() && IsSpace(text_[end])) {
            ++end;
        }
        if (end < text_.size() && text_[end] != ',') {
            return std::nullopt;
        }
        return at;
    }

    bool ReadChallenge() {
        const std::string_view scheme = Token();
        // The challenge bound is checked before this one is added, so at most kMaxChallenges are
        // ever stored.
        if (scheme.empty() || scheme.size() > kMaxNameBytes || out_.size() >= kMaxChallenges) {
            return false;
        }
        Challenge challenge;
        challenge.scheme = Lower(scheme);
        // spaceStart lets the check below tell "Basic x" from "Basic/x": only the first has space
        // after the scheme.
        const std::size_t spaceStart = at_;
        SkipSpace();
        if (AtEnd() || Peek() == ',') {
            out_.push_back(std::move(challenge));
            return true;
        }
        if (at_ == spaceStart) {
            return false; // the scheme runs into something that is no token
        }
        if (const std::optional<std::size_t> end = Token68End()) {
            if (*end - at_ > kMaxValueBytes) {
                return false;
            }
            challenge.token68 = std::string(text_.substr(at_, *end - at_));
            at_ = *end;
            out_.push_back(std::move(challenge));
            return true;
        }
        // Parameters are read until the field ends or the next element is no name=value pair; the
        // cursor then rests on the next challenge's scheme for Run to read.
        for (;;) {
            if (!ReadParam(challenge)) {
                return false;
            }
            SkipSpace();
            if (AtEnd()) {
                break;
            }
            // Only a comma may follow a parameter, so "a=1 b=2" fails.
            if (Peek() != ',') {
                return false;
            }
            SkipListSeparators();
            if (AtEnd() || !ParamFollows()) {
                break;
            }
        }
        out_.push_back(std::move(challenge));
        return true;
    }

    bool ReadParam(Challenge& challenge) {
        const std::string_view name = Token();
        if (name.empty() || name.size() > kMaxNameBytes || challenge.params.size() >= kMaxParams) {
            return false;
        }
        SkipSpace();
        if (Peek() != '=') {
            return false;
        }
        ++at_;
        SkipSpace();
        // The name is lower-cased before the duplicate check, so "Realm" and "realm" count as the
        // same parameter.
        Param param{Lower(name), {}};
        if (Peek() == '"') {
            if (!QuotedString(param.value)) {
                return false;
            }
        } else {
            const std::string_view value = Token();
            // An unquoted value must be a nonempty token, so "a=" fails.
            if (value.empty() || value.size() > kMaxValueBytes) {
                return false;
            }
            param.value = std::string(value);
        }
        // Each parameter name only once per challenge (section 11.2).
        if (challenge.Find(param.name) != nullptr) {
            return false;
        }
        challenge.params.push_back(std::move(param));
        return true;
    }

    // quoted-string (section 5.6.4): qdtext and quoted-pairs, no controls.
    bool QuotedString(std::string& value) {
        ++at_; // the opening quote
        while (!AtEnd()) {
            char ch = text_[at_++];
            if (ch == '"') {
                return true;
            }
            // A backslash takes the next byte literally; one at the very end fails.
            if (ch == '\\') {
                if (AtEnd()) {
                    return false;
                }
                ch = text_[at_++];
            }
            const auto byte = static_cast<unsigned char>(ch);
            // An escaped byte faces the same control check; tab and bytes above 0x7f are accepted.
            if ((byte < 0x20 && ch != '\t') || byte == 0x7f) {
                return false;
            }
            if (value.size() >= kMaxValueBytes) {
                return false;
            }
            value.push_back(ch);
        }
        return false; // no closing quote
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<Challenge>& out_;
};

} // namespace

// The first match wins; the pointer refers into params and goes stale if params grows.
const std::string* Challenge::Find(std::string_view name) const {
    for (const Param& param : params) {
        if (param.name == name) {
            return &param.value;
        }
    }
    return nullptr;
}

// An empty list of field values gives an empty vector, not nothing, and an empty or all-separator
// field adds no challenges.
std::optional<std::vector<Challenge>> Parse(const std::vector<std::string>& fieldValues) {
    std::vector<Challenge> out;
    for (const std::string& value : fieldValues) {
        if (!FieldParser(value, out).Run()) {
            return std::nullopt;
        }
    }
    return out;
}

bool ListHas(std::string_view list, std::string_view token) {
    const std::string wanted = Lower(token);
    std::size_t at = 0;
    // Running while at <= size makes an empty list or a trailing comma yield one empty item, which
    // an empty token matches; "auth, auth-int" with "AUTH-INT" matches on the trimmed second item.
    while (at <= list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        std::string_view item = list.substr(at, end - at);
        while (!item.empty() && IsSpace(item.front())) {
            item.remove_prefix(1);
        }
        while (!item.empty() && IsSpace(item.back())) {
            item.remove_suffix(1);
        }
        if (Lower(item) == wanted) {
            return true;
        }
        // After the last item end is the list's size, so at passes it and the loop stops.
        at = end + 1;
    }
    return false;
}

} // namespace quillora::challenge
