#pragma once

// A slow, plain model of how an HTTP/1.1 answer is framed, bounded and
// decoded, for the reply reader to be held against. It sees the whole input
// at once: lines are found by searching the rest of it, the head becomes a
// list of fields, the body is cut out by its framing and decoded in one go,
// so none of the reader's piece-by-piece bookkeeping is in it. The reply
// reader's fuzz target and its checks without Qt both use it.

#include "quillora/reply.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zlib.h>

namespace quillora::testsupport {

// The longest chunk-size line, extensions and line end included: the
// model's own figure, not the reader's.
inline constexpr std::int64_t kLongestChunkLine = 1024;

enum class ModelEnd { Open, Closed, Broken };

struct ModelAnswer {
    reply::Outcome outcome = reply::Outcome::Reading;
    bool headDone = false;
    int status = 0;
    std::optional<std::string> location;
    // Decoded so far; empty once failed.
    text::ByteSet body;
    // Bytes after the final head taken so far (meaningless once failed).
    std::int64_t sent = 0;
};

namespace model {

inline std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& ch : lower) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return lower;
}

inline std::string_view Trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

inline std::vector<std::string> Items(std::string_view list) {
    std::vector<std::string> items;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = list.find(',', from);
        items.emplace_back(Trim(list.substr(from, comma - from)));
        if (comma == std::string_view::npos) {
            return items;
        }
        from = comma + 1;
    }
}

// Codings named in a field's values, lower case, "identity" and blanks out.
inline std::vector<std::string> Codings(const std::vector<std::string>& values) {
    std::vector<std::string> codings;
    for (const std::string& value : values) {
        for (const std::string& item : Items(value)) {
            const std::string coding = Lower(item);
            if (!coding.empty() && coding != "identity") {
                codings.push_back(coding);
            }
        }
    }
    return codings;
}

inline bool AllDigits(std::string_view text, std::string_view digits) {
    return !text.empty() && text.find_first_not_of(digits) == std::string_view::npos;
}

// Whether a line is a field: a token, then a colon.
inline bool IsField(std::string_view line) {
    const std::size_t colon = line.find(':');
    return colon != std::string_view::npos && colon > 0 &&
           AllDigits(line.substr(0, colon), "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789!#$%&'*+-.^_`|~");
}

enum class Got { Line, More, Over };

// The next line from `at`, its end taken off (the line feed and one carriage
// return before it), if it ends within `room` bytes, line feed included.
inline Got NextLine(std::string_view wire, std::size_t& at, std::int64_t room,
                    std::string_view& line) {
    const std::size_t end = wire.find('\n', at);
    const std::size_t length = (end == std::string_view::npos ? wire.size() : end + 1) - at;
    if (static_cast<std::int64_t>(length) > room) {
        return Got::Over;
    }
    if (end == std::string_view::npos) {
        return Got::More;
    }
    line = wire.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    at = end + 1;
    return Got::Line;
}

struct Decoded {
    bool broken = false; // no stream of the coding, or decodes past the limit
    bool whole = false;  // ends where a stream ends (or is empty)
    text::ByteSet out;
};

enum class Coding { None, Gzip, Deflate };

// The content coding a body is read under, from the Content-Encoding
// values: one gzip or deflate, or none (kept as sent).
inline Coding CodingOf(const std::vector<std::string>& codings) {
    if (codings.size() != 1) {
        return Coding::None;
    }
    if (codings[0] == "gzip" || codings[0] == "x-gzip") {
        return Coding::Gzip;
    }
    return codings[0] == "deflate" ? Coding::Deflate : Coding::None;
}

struct OneStream {
    bool ended = false;
    bool broken = false;
    std::size_t taken = 0; // input bytes
};

// One stream from the start of `data` decoded in a single call, with a fresh
// decoder for `windowBits`, into `out` from `produced` on (no further than
// its end).
inline OneStream DecodeOne(std::string_view data, int windowBits, text::ByteSet& out,
                           std::size_t& produced) {
    OneStream one;
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) {
        one.broken = true;
        return one;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data() + produced;
    stream.avail_out = static_cast<uInt>(out.size() - produced);
    const int result = inflate(&stream, Z_FINISH);
    produced += static_cast<std::size_t>(stream.total_out);
    one.taken = static_cast<std::size_t>(stream.total_in);
    one.ended = result == Z_STREAM_END;
    // Z_BUF_ERROR: the input ran out (or the room did, told by the caller).
    one.broken = !one.ended && result != Z_BUF_ERROR && result != Z_OK;
    inflateEnd(&stream);
    return one;
}

// The body as `coding` reads it, decoded as far as it goes, in one buffer of
// the limit plus one byte. gzip: members one after another, each starting
// with its magic (RFC 1952 §2.3.1), each decoded on its own.
// deflate: one stream, zlib when its first two bytes make a zlib header
// (method 8, a multiple of 31: RFC 1950 §2.2), bare otherwise, and nothing
// after it.
inline Decoded Decode(std::string_view data, Coding coding, std::int64_t limit) {
    Decoded decoded;
    if (data.empty()) {
        decoded.whole = true;
        return decoded;
    }
    decoded.out.resize(static_cast<std::size_t>(limit) + 1);
    std::size_t produced = 0;
    const auto pastLimit = [&] { return produced == decoded.out.size(); };
    if (coding == Coding::Deflate) {
        if (data.size() >= 2) {
            const unsigned header =
                static_cast<unsigned char>(data[0]) * 256u + static_cast<unsigned char>(data[1]);
            const bool zlib = (header >> 8 & 0x0f) == 8 && header % 31 == 0;
            const OneStream one =
                DecodeOne(data, zlib ? MAX_WBITS : -MAX_WBITS, decoded.out, produced);
            decoded.broken = pastLimit() || one.broken || (one.ended && one.taken != data.size());
            decoded.whole = one.ended && one.taken == data.size();
        }
    } else {
        for (std::string_view rest = data; !rest.empty();) {
            // zlib tells the magic once it has both bytes.
            if (rest.size() >= 2 && !rest.starts_with("\x1f\x8b")) {
                decoded.broken = true;
                break;
            }
            const OneStream one = DecodeOne(rest, MAX_WBITS + 16, decoded.out, produced);
            if (pastLimit() || one.broken) {
                decoded.broken = true;
                break;
            }
            if (!one.ended) {
                break; // waiting for more
            }
            rest.remove_prefix(one.taken);
            decoded.whole = rest.empty();
        }
    }
    decoded.out.resize(produced);
    if (decoded.broken) {
        decoded.out.clear();
    }
    return decoded;
}

} // namespace model

// What the reader should make of `wire` followed by `end`.
inline ModelAnswer ModelReply(std::string_view wire, ModelEnd end, const reply::Limits& limits) {
    using model::Got;
    using reply::Outcome;
    ModelAnswer answer;
    const auto failed = [&answer] {
        answer.outcome = Outcome::Failed;
        answer.body.clear();
        return answer;
    };
    // The input ran out with nothing wrong so far.
    const auto ranOut = [&] { return end == ModelEnd::Open ? answer : failed(); };

    std::size_t at = 0;
    std::int64_t head = 0; // head bytes so far, interim answers and trailer included
    const auto headLine = [&](std::string_view& line) {
        const std::size_t before = at;
        const Got got = model::NextLine(wire, at, limits.headBytes - head, line);
        head += static_cast<std::int64_t>(at - before);
        return got;
    };

    struct Field {
        std::string name;
        std::string value;
    };
    std::vector<Field> fields;
    int status = 0;
    for (;;) {
        while (at < wire.size() && (wire[at] == '\r' || wire[at] == '\n')) {
            ++at;
            ++head;
        }
        if (head > limits.headBytes) {
            return failed();
        }
        if (!std::string_view("HTTP/").starts_with(wire.substr(at, 5))) {
            return failed();
        }
        std::string_view line;
        Got got = headLine(line);
        if (got != Got::Line) {
            return got == Got::More ? ranOut() : failed();
        }
        if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." ||
            !model::AllDigits(line.substr(7, 1), "0123456789") || line[8] != ' ' ||
            !model::AllDigits(line.substr(9, 3), "0123456789") ||
            (line.size() > 12 && line[12] != ' ') || line[9] == '0') {
            return failed();
        }
        status = std::stoi(std::string(line.substr(9, 3)));

        fields.clear();
        bool folds = false; // whether a folded line would go on with the last field
        for (;;) {
            got = headLine(line);
            if (got != Got::Line) {
                return got == Got::More ? ranOut() : failed();
            }
            if (line.empty()) {
                break;
            }
            if (line[0] == ' ' || line[0] == '\t') {
                if (folds) {
                    fields.back().value += ' ';
                    fields.back().value += model::Trim(line);
                }
                continue;
            }
            folds = model::IsField(line);
            if (!folds) {
                continue; // no field: passed over
            }
            const std::size_t colon = line.find(':');
            fields.push_back(Field{model::Lower(line.substr(0, colon)),
                                   std::string(model::Trim(line.substr(colon + 1)))});
            if (static_cast<int>(fields.size()) > limits.headFields) {
                return failed();
            }
        }
        if (status >= 200) {
            break;
        }
        if (status == 101) {
            return failed();
        }
    }

    const auto values = [&fields](std::string_view name) {
        std::vector<std::string> found;
        for (const Field& field : fields) {
            if (field.name == name) {
                found.push_back(field.value);
            }
        }
        return found;
    };
    answer.headDone = true;
    answer.status = status;
    if (const std::vector<std::string> locations = values("location"); !locations.empty()) {
        answer.location = locations.front();
    }
    if (status == 204 || status == 304) {
        answer.outcome = Outcome::Complete;
        return answer;
    }
    const model::Coding coding = model::CodingOf(model::Codings(values("content-encoding")));
    const std::vector<std::string> transfer = model::Codings(values("transfer-encoding"));
    const std::vector<std::string> lengths = values("content-length");

    const std::size_t bodyStart = at;
    const auto sent = [&at, bodyStart] { return static_cast<std::int64_t>(at - bodyStart); };
    std::string data;
    bool framed = false; // the framing has ended
    if (!transfer.empty()) {
        if (transfer != std::vector<std::string>{"chunked"}) {
            return failed();
        }
        const auto chunkLine = [&](std::string_view& line) {
            const std::int64_t room = std::min(limits.body - sent(), kLongestChunkLine);
            return model::NextLine(wire, at, room, line);
        };
        for (;;) {
            std::string_view line;
            Got got = chunkLine(line);
            if (got == Got::Over) {
                return failed();
            }
            if (got == Got::More) {
                at = wire.size();
                break;
            }
            const std::string_view digits = model::Trim(line.substr(0, line.find(';')));
            if (digits.size() > 16 || !model::AllDigits(digits, "0123456789abcdefABCDEF")) {
                return failed();
            }
            // Sixteen hex digits may not fit: compare as numbers of digits first.
            const std::string_view significant =
                digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
            const std::uint64_t size =
                significant.empty() ? 0 : std::stoull(std::string(significant), nullptr, 16);
            const auto room = static_cast<std::uint64_t>(limits.body - sent());
            if (size > room) {
                return failed();
            }
            if (size == 0) {
                // The trailer, bounded both as head and as sent, and by
                // fields as a head is.
                int trailerFields = 0;
                for (;;) {
                    const std::size_t before = at;
                    got = model::NextLine(
                        wire, at, std::min(limits.body - sent(), limits.headBytes - head), line);
                    head += static_cast<std::int64_t>(at - before);
                    if (got == Got::Over) {
                        return failed();
                    }
                    if (got == Got::More) {
                        at = wire.size();
                        break;
                    }
                    if (line.empty()) {
                        framed = true;
                        break;
                    }
                    if (model::IsField(line) && ++trailerFields > limits.headFields) {
                        return failed();
                    }
                }
                break;
            }
            const std::size_t available = wire.size() - at;
            data += wire.substr(at, static_cast<std::size_t>(size));
            if (available < size) {
                at = wire.size();
                break;
            }
            at += static_cast<std::size_t>(size);
            got = chunkLine(line);
            if (got == Got::Over || (got == Got::Line && !line.empty())) {
                return failed();
            }
            if (got == Got::More) {
                at = wire.size();
                break;
            }
        }
    } else if (!lengths.empty()) {
        std::vector<std::string> items;
        for (const std::string& value : lengths) {
            const std::vector<std::string> more = model::Items(value);
            items.insert(items.end(), more.begin(), more.end());
        }
        std::optional<std::string> length;
        for (const std::string& item : items) {
            if (item.size() > 18 || !model::AllDigits(item, "0123456789") ||
                (length && std::stoll(item) != std::stoll(*length))) {
                return failed();
            }
            length = item;
        }
        const std::int64_t size = std::stoll(*length);
        if (size > limits.body) {
            return failed();
        }
        data = wire.substr(at, static_cast<std::size_t>(size));
        at += data.size();
        framed = static_cast<std::int64_t>(data.size()) == size;
    } else {
        data = wire.substr(at);
        at = wire.size();
        if (static_cast<std::int64_t>(data.size()) > limits.body) {
            return failed();
        }
        if (end == ModelEnd::Broken) {
            return failed();
        }
        framed = end == ModelEnd::Closed;
    }

    answer.sent = sent();
    if (coding != model::Coding::None) {
        model::Decoded decoded = model::Decode(data, coding, limits.body);
        if (decoded.broken || (framed && !decoded.whole)) {
            return failed();
        }
        answer.body = std::move(decoded.out);
    } else {
        answer.body.assign(data.begin(), data.end());
    }
    if (framed) {
        answer.outcome = Outcome::Complete;
        return answer;
    }
    return ranOut();
}

} // namespace quillora::testsupport
