// Find, Slice, Split and DeleteCharacter on arbitrary GBK-ish bytes, held
// against the slow reference scan and against the properties callers rely on.
//
// Input: start (8 bytes, little-endian), count (8 bytes), the single byte for
// DeleteCharacter, a length byte (low 3 bits) and that many bytes of sought
// text / delimiter, then the text itself. Missing header bytes read as zero.

#include "quillora/text.h"
#include "require.h"
#include "support/text_reference.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace quillora;
using fuzz::Require;
using testsupport::ReferenceFind;
using text::Text;
using text::TextView;

// The int64 extremes are tried as starts and as counts beside the fuzzed values, so the operations
// meet both ends of the range on every run.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Every position up to one past each end is tried on short texts; longer ones
// get a sample, which keeps the reference scans from dominating the run.
constexpr std::size_t kExhaustiveLimit = 64;

// Hands the input out front to back. Byte gives zero once the input is spent and Bytes clips its
// count to what is left, so at_ never passes size_ and a short input still yields a whole header
// followed by an empty text.
class Reader final {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Assembles eight bytes little-endian and reinterprets them as signed, so the fuzzer reaches
    // negative and extreme values; bytes 01 02 followed by the end of the input give 0x0201 = 513.
    std::int64_t Int64() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value |= static_cast<std::uint64_t>(Byte()) << (8 * i);
        }
        return static_cast<std::int64_t>(value);
    }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    TextView Bytes(std::size_t count) {
        count = std::min(count, size_ - at_);
        const TextView bytes(reinterpret_cast<const char*>(data_ + at_), count);
        at_ += count;
        return bytes;
    }
    TextView Rest() { return Bytes(size_ - at_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Starts to try on a text of size n: the fuzzed value, the extremes, every edge from -1 to n+1,
// and the fuzzed value folded into 0..n+1. For a text of at most kExhaustiveLimit bytes the loop
// fills in 2..n-1, so every position from -1 to n+1 is tried; duplicates only repeat a check.
std::vector<std::int64_t> Positions(std::size_t size, std::int64_t raw) {
    const auto n = static_cast<std::int64_t>(size);
    std::vector<std::int64_t> positions = {raw, kMin, kMax, -1, 0, 1, n, n + 1};
    // std::abs(kMin) overflows, so that value is left unfolded; raw = -7 with n = 3 folds to 7 % 5
    // = 2.
    if (raw != kMin) {
        positions.push_back(std::abs(raw) % (n + 2));
    }
    if (size <= kExhaustiveLimit) {
        for (std::int64_t p = 2; p < n; ++p) {
            positions.push_back(p);
        }
    }
    return positions;
}

void CheckFind(TextView text, TextView sought, const std::vector<std::int64_t>& starts) {
    for (const std::int64_t start : starts) {
        const std::int64_t found = text::Find(text, sought, start);
        Require(found == ReferenceFind(text, sought, start), "Find agrees with the reference scan");
        if (found < 0) {
            continue;
        }
        // Positions are 1-based; a start below 1 is checked as if it were 1.
        const std::int64_t from = std::max<std::int64_t>(start, 1);
        Require(found >= from, "Find never answers before its start");
        const auto at = static_cast<std::size_t>(found - 1);
        Require(at < text.size(), "Find answers inside the text");
        Require(text.substr(at, sought.size()) == sought, "Find's bytes match");
        // Character starts as the scan from `from` sees them.
        std::size_t boundary = static_cast<std::size_t>(from - 1);
        // Walks character starts from `from`, stepping two bytes over a lead byte; if the walk
        // steps over `at`, the match began inside a two-byte character. With from = 1 and a lead
        // byte at index 0, the walk goes 0, 2, so a match at index 1 fails.
        while (boundary < at) {
            boundary += text::IsLeadByte(static_cast<unsigned char>(text[boundary])) ? 2 : 1;
        }
        Require(boundary == at, "Find answers at a character start");
    }
    // The call without a start must answer as the reference does from position 1.
    Require(text::Find(text, sought) == ReferenceFind(text, sought, 1), "Find from the start");
}

// Slice takes count bytes from a 1-based start: a start outside 1..n or a count below 1 gives
// nothing, and a count past the end is clipped.
void CheckSlice(TextView text, const std::vector<std::int64_t>& starts, std::int64_t raw_count) {
    const auto n = static_cast<std::int64_t>(text.size());
    const std::vector<std::int64_t> counts = {raw_count, kMin, kMax, -1, 0, 1, 2, n, n + 1};
    for (const std::int64_t start : starts) {
        for (const std::int64_t count : counts) {
            const Text slice = text::Slice(text, start, count);
            if (start < 1 || start > n || count <= 0) {
                Require(slice.empty(), "Slice out of bounds is empty");
                continue;
            }
            // With n = 5, start = 4 and count = 10 the slice is min(10, 2) = 2 bytes, text[3..4];
            // start lies in 1..n here, so n - start + 1 cannot overflow.
            const std::int64_t expected = std::min(count, n - start + 1);
            Require(static_cast<std::int64_t>(slice.size()) == expected, "Slice length");
            Require(slice == text.substr(static_cast<std::size_t>(start - 1), slice.size()),
                    "Slice bytes");
        }
    }
}

void CheckSplit(TextView text, TextView delimiter) {
    const text::TextArray pieces = text::Split(text, delimiter);
    const std::int64_t count = pieces.Count();

    // Member access is checked at both ends, the lower bound first.
    for (const std::int64_t bad : {std::int64_t{0}, std::int64_t{-1}, count + 1}) {
        try {
            (void)pieces.At(bad);
            fuzz::Fail("TextArray::At accepts a bad index");
        } catch (const text::RuntimeError& error) {
            // Code 4 below 1, code 1 above the count.
            Require(error.Code() == (bad < 1 ? 4 : 1), "TextArray::At error code");
        }
    }

    // An empty delimiter gets its own rules: the whole text as one piece, or none for an empty
    // text. The counting loop below steps by the delimiter's size and needs it nonempty to make
    // progress.
    if (delimiter.empty()) {
        Require(count == (text.empty() ? 0 : 1), "an empty delimiter separates nothing");
        if (count == 1) {
            Require(pieces.At(1) == text, "an empty delimiter keeps the text whole");
        }
        return;
    }

    Text joined;
    for (std::int64_t i = 1; i <= count; ++i) {
        const Text& piece = pieces.At(i);
        // The reference scan only matches at character starts, so a piece may still hold the
        // delimiter's bytes inside a two-byte character.
        Require(ReferenceFind(piece, delimiter, 1) < 0,
                "no piece holds the delimiter at a character start");
        if (i > 1) {
            joined += delimiter;
        }
        joined += piece;
    }
    // Rejoining with the delimiter undoes Split except for a closing delimiter, which leaves no
    // empty last piece: "a,b," split on "," gives "a" and "b", and "a,b" plus one delimiter is the
    // text.
    if (joined != text) {
        // Only a delimiter closing the text may be missing, and then the
        // scan must really have found it there.
        Require(joined.size() + delimiter.size() == text.size() && text.starts_with(joined) &&
                    text.ends_with(delimiter),
                "rejoined pieces give the text less at most one closing delimiter");
        Require(ReferenceFind(text, delimiter, static_cast<std::int64_t>(joined.size()) + 1) ==
                    static_cast<std::int64_t>(joined.size()) + 1,
                "the dropped closing delimiter sat at a character start");
    }
    Require(count == 0 || !text.empty(), "an empty text gives no pieces");

    // The pieces are exactly the reference cuts.
    std::int64_t expected_count = 0;
    // Counts the pieces the reference implies: each match closes one piece, and from jumps past
    // the match, so matches never overlap.
    std::int64_t from = 1;
    for (;;) {
        const std::int64_t found = ReferenceFind(text, delimiter, from);
        if (found < 0) {
            break;
        }
        ++expected_count;
        from = found + static_cast<std::int64_t>(delimiter.size());
    }
    // A last piece exists only when bytes remain after the final match: "a,b" ends with from = 3
    // and gives two pieces, "a,b," ends with from = 5 and also gives two.
    if (static_cast<std::size_t>(from - 1) < text.size()) {
        ++expected_count;
    }
    Require(count == expected_count, "Split makes one piece per delimiter found");
}

// DeleteCharacter must remove each single-byte character equal to ch, while a byte equal to ch
// inside a two-byte character stays.
void CheckDeleteCharacter(TextView text, char ch) {
    const Text kept = text::DeleteCharacter(text, ch);

    Text expected;
    std::size_t removed = 0;
    std::size_t at = 0;
    for (const std::size_t length : testsupport::CharacterLengths(text)) {
        if (length == 1 && text[at] == ch) {
            ++removed;
        } else {
            expected.append(text.substr(at, length));
        }
        at += length;
    }
    Require(kept.size() + removed == text.size(), "DeleteCharacter length arithmetic");
    Require(kept == expected, "DeleteCharacter drops exactly the matching characters");

    at = 0;
    for (const std::size_t length : testsupport::CharacterLengths(kept)) {
        Require(!(length == 1 && kept[at] == ch), "DeleteCharacter leaves no such character");
        at += length;
    }
    // When ch is a lead byte, a two-byte character that begins with ch survives, and the reference
    // would find it at a character start, so this check is left out.
    if (!text::IsLeadByte(static_cast<unsigned char>(ch))) {
        Require(ReferenceFind(kept, TextView(&ch, 1), 1) < 0,
                "DeleteCharacter leaves no character-start occurrence");
    }
    Require(text::DeleteCharacter(kept, ch) == kept, "DeleteCharacter is idempotent");
}

void CheckSmallOperations(TextView text, TextView other) {
    Require(text::Join({text, other, text}) ==
                std::string(text) + std::string(other) + std::string(text),
            "Join concatenates");
    Require(text::Equal(text, other) == (text == other), "Equal");

    // A ByteSet built from the text's bytes must read back only up to its first zero byte, or
    // whole when there is none, since find then gives npos.
    const text::ByteSet bytes(text.begin(), text.end());
    const Text kept = text::FromByteSet(bytes);
    Require(kept == text.substr(0, text.find('\0')), "FromByteSet keeps the bytes before a zero");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader reader(data, size);
    const std::int64_t start = reader.Int64();
    const std::int64_t count = reader.Int64();
    const char ch = static_cast<char>(reader.Byte());
    // The low three bits give 0 to 7 bytes; that one view is Find's sought text, Split's delimiter
    // and the other operand of Join and Equal.
    const TextView sought = reader.Bytes(reader.Byte() & 7);
    const TextView text = reader.Rest();

    // Find and Slice share one set of starts, built from the text's size and the fuzzed start.
    const std::vector<std::int64_t> starts = Positions(text.size(), start);
    CheckFind(text, sought, starts);
    CheckSlice(text, starts, count);
    CheckSplit(text, sought);
    CheckDeleteCharacter(text, ch);
    CheckSmallOperations(text, sought);
    return 0;
}
