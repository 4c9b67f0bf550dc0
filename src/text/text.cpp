#include "quillora/text.h"

#include <cstring>
#include <limits>
#include <new>

namespace quillora::text {

namespace {

// The number of bytes of 0x80 or above right before `end`, looking no further
// back than `floor`. Chinese text is one long run of such bytes, so the look
// goes a word at a time, four words per step while the run lasts.
std::size_t HighRunBefore(const char* data, std::size_t floor, std::size_t end) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t at = end;
    while (at - floor >= 32) {
        std::uint64_t words[4];
        std::memcpy(words, data + at - 32, sizeof words);
        if ((words[0] & words[1] & words[2] & words[3] & kHighBits) != kHighBits) {
            break;
        }
        at -= 32;
    }
    while (at - floor >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at - 8, sizeof word);
        if ((word & kHighBits) != kHighBits) {
            break;
        }
        at -= 8;
    }
    while (at > floor && IsLeadByte(static_cast<unsigned char>(data[at - 1]))) {
        --at;
    }
    return end - at;
}

// Finds `sought` at character starts in `text`, beginning at the character
// start `boundary` (0-based). Returns the 0-based offset or npos.
//
// A plain byte search finds every place where the bytes match; only those are
// checked for beginning a character, so text that merely shares the first
// byte (a Chinese character whose trail byte is "n", say) costs no more than
// it costs the byte search itself. The check looks at the bytes just before
// the match: any byte below 0x80 ends a character (it is either a single-byte
// character or a trail byte), so the position after it is a character start.
// Between that position and the match there are only bytes of 0x80 or above,
// which pair up as lead and trail: the match begins a character exactly when
// their number is even. The look-back never passes the last known character
// start, and that moves past every match checked, so no byte is looked back
// at twice and the check adds at most one pass to the byte search.
std::size_t FindAtCharacterStart(TextView text, TextView sought, std::size_t boundary) {
    const std::size_t size = text.size();
    if (boundary >= size || sought.size() > size - boundary) {
        return TextView::npos;
    }
    if (sought.empty()) {
        return boundary;
    }
    const char* data = text.data();
    for (;;) {
        const std::size_t match = text.find(sought, boundary);
        if (match == TextView::npos) {
            return TextView::npos;
        }
        if (HighRunBefore(data, boundary, match) % 2 == 0) {
            return match;
        }
        // The match starts on a trail byte; the next character starts after it.
        boundary = match + 1;
    }
}

// A new Text holding `bytes`; memory exhaustion becomes the runtime error that
// names the size of the buffer asked for (terminating zero included, as the
// report counts the whole buffer).
Text MakeText(TextView bytes) {
    try {
        return Text(bytes);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(static_cast<std::uint64_t>(bytes.size()) + 1);
    }
}

} // namespace

std::int64_t Find(TextView text, TextView sought, std::int64_t start) {
    if (start < 1) {
        start = 1;
    }
    if (static_cast<std::uint64_t>(start) > text.size()) {
        return -1;
    }
    const std::size_t found =
        FindAtCharacterStart(text, sought, static_cast<std::size_t>(start - 1));
    return found == TextView::npos ? -1 : static_cast<std::int64_t>(found) + 1;
}

Text Slice(TextView text, std::int64_t start, std::int64_t count) {
    if (start < 1 || static_cast<std::uint64_t>(start) > text.size() || count <= 0) {
        return Text();
    }
    const std::size_t offset = static_cast<std::size_t>(start - 1);
    const std::size_t remaining = text.size() - offset;
    const std::size_t length =
        static_cast<std::uint64_t>(count) < remaining ? static_cast<std::size_t>(count) : remaining;
    return MakeText(text.substr(offset, length));
}

Text Join(std::initializer_list<TextView> parts) {
    std::size_t total = 0;
    for (TextView part : parts) {
        if (part.size() > std::numeric_limits<std::size_t>::max() - 1 - total) {
            throw OutOfMemory(std::numeric_limits<std::uint64_t>::max());
        }
        total += part.size();
    }
    Text joined;
    try {
        joined.reserve(total);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(static_cast<std::uint64_t>(total) + 1);
    } catch (const std::length_error&) {
        throw OutOfMemory(static_cast<std::uint64_t>(total) + 1);
    }
    for (TextView part : parts) {
        joined.append(part);
    }
    return joined;
}

Text DeleteCharacter(TextView text, char ch) {
    Text kept;
    try {
        kept.reserve(text.size());
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(static_cast<std::uint64_t>(text.size()) + 1);
    }
    const TextView sought(&ch, 1);
    std::size_t copied_up_to = 0;
    for (;;) {
        const std::size_t found = FindAtCharacterStart(text, sought, copied_up_to);
        if (found == TextView::npos) {
            break;
        }
        kept.append(text.substr(copied_up_to, found - copied_up_to));
        // A byte of 0x80 or above only matches here as a lone lead byte at the
        // very end (elsewhere it starts a two-byte character, which is not
        // `ch`); copy such a character whole.
        if (IsLeadByte(static_cast<unsigned char>(ch)) && found + 1 < text.size()) {
            kept.append(text.substr(found, 2));
            copied_up_to = found + 2;
            continue;
        }
        copied_up_to = found + 1;
    }
    kept.append(text.substr(copied_up_to));
    return kept;
}

Text FromByteSet(const ByteSet& bytes) {
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const void* zero = bytes.empty() ? nullptr : std::memchr(data, 0, bytes.size());
    const std::size_t length =
        zero == nullptr ? bytes.size()
                        : static_cast<std::size_t>(static_cast<const char*>(zero) - data);
    return MakeText(TextView(data, length));
}

TextArray Split(TextView text, TextView delimiter) {
    TextArray pieces;
    auto append = [&pieces](TextView piece) {
        Text member = MakeText(piece);
        try {
            pieces.Append(std::move(member));
        } catch (const std::bad_alloc&) {
            throw OutOfMemory(static_cast<std::uint64_t>(pieces.Count() + 1) * sizeof(Text));
        }
    };
    std::size_t piece_start = 0;
    // An empty delimiter would match at every character start without moving
    // on; it separates nothing.
    if (!delimiter.empty()) {
        for (;;) {
            const std::size_t found = FindAtCharacterStart(text, delimiter, piece_start);
            if (found == TextView::npos) {
                break;
            }
            append(text.substr(piece_start, found - piece_start));
            piece_start = found + delimiter.size();
        }
    }
    if (piece_start < text.size()) {
        append(text.substr(piece_start));
    }
    return pieces;
}

} // namespace quillora::text
