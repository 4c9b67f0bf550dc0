// The reply reader and its decoder on arbitrary bytes from the wire, held
// against the slow model in the test support's reply_model.h, and against itself: the input read
// whole, in random pieces and one byte at a time must end the same way, with
// the same reason. Bounds checked after every piece: the body never past the
// limit, as sent or as decoded, and nothing of a failed answer kept. The work
// is checked through what the reader allocates: at most a constant per byte
// fed and per byte decoded, plus one decoder, so nothing is copied over and
// over as the pieces come.
//
// Input: one byte of settings (bits 0-1 how the connection ends: open,
// closed, reset; bits 2-3 the body limit; bits 4-5 the head's byte bound;
// bits 6-7 its field bound), one byte seeding the random pieces, then the
// bytes from the wire.

#include "quillora/reply.h"
#include "require.h"
#include "support/reply_model.h"

#include <algorithm>
#include <cstdint>
#include <sanitizer/allocator_interface.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What is allocated (operator new and zlib's malloc alike) while `counting`
// is on, seen through the sanitizer's allocation hooks.
struct Allocations {
    bool counting = false;
    std::int64_t total = 0;
};
Allocations allocations;

void OnAllocate(const volatile void*, std::size_t size) {
    if (allocations.counting) {
        allocations.total += static_cast<std::int64_t>(size);
    }
}

void OnFree(const volatile void*) {}

} // namespace

namespace {

using namespace quillora;
using fuzz::Require;
using testsupport::ModelAnswer;
using testsupport::ModelEnd;

// One decoder: its buffer, zlib's state and window, once per answer.
constexpr std::int64_t kDecoderBytes = 128 * 1024;
// Per byte fed: the line being read, the fields kept, the body's growth.
constexpr std::int64_t kPerByteFed = 16;
// Per byte decoded, for the body's growth. What is decoded is bounded by the
// limit (plus the one byte that shows it crossed) and by what deflate can
// make of the bytes fed: at most 1032 bytes out of one in.
constexpr std::int64_t kPerByteDecoded = 4;
constexpr std::int64_t kInflation = 1032;

struct Seen {
    reply::Outcome outcome;
    reply::Failure reason;
    bool headDone;
    int status;
    bool hasLocation;
    std::string location;
    text::ByteSet body;
    std::int64_t sent;

    bool operator==(const Seen&) const = default;
};

Seen Look(const reply::Reader& reader) {
    return Seen{reader.Result(),
                reader.Reason(),
                reader.HeadDone(),
                reader.Status(),
                reader.HasLocation(),
                reader.Location(),
                reader.Body(),
                reader.Result() == reply::Outcome::Failed ? -1 : reader.SentBodyBytes()};
}

// A small generator for the cuts, so a failing input replays the same way.
class Cuts final {
public:
    explicit Cuts(std::uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ULL + 1) {}
    std::size_t Next(std::size_t left) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        // Mostly short pieces, now and then an empty or a long one.
        const std::uint64_t kind = state_ % 8;
        const std::size_t size = kind == 0 ? 0 : kind == 1 ? state_ % 512 : state_ % 8 + 1;
        return size < left ? size : left;
    }

private:
    std::uint64_t state_;
};

// Reads `wire` in the pieces `piece` gives, checking the bounds on the way.
template <typename Piece>
Seen Read(std::string_view wire, ModelEnd end, const reply::Limits& limits, Piece piece) {
    allocations.total = 0;
    allocations.counting = true;
    Seen seen;
    {
        reply::Reader reader(limits);
        for (std::size_t at = 0; at < wire.size();) {
            const std::size_t size = piece(wire.size() - at);
            reader.Feed(wire.substr(at, size));
            at += size;
            Require(static_cast<std::int64_t>(reader.Body().size()) <= limits.body,
                    "never more body than the limit");
            Require(reader.SentBodyBytes() <= limits.body, "never more sent than the limit");
            Require(reader.Result() != reply::Outcome::Failed || reader.Body().empty(),
                    "nothing kept of a failed answer");
        }
        if (end != ModelEnd::Open) {
            reader.End(end == ModelEnd::Closed ? reply::ConnectionEnd::Closed
                                               : reply::ConnectionEnd::Broken);
        }
        Require(reader.Result() != reply::Outcome::Failed || reader.Body().empty(),
                "nothing kept of a failed answer");
        Require(reader.Result() == reply::Outcome::Failed ||
                    reader.Reason() == reply::Failure::None,
                "a reason only for a failure");
        allocations.counting = false;
        seen = Look(reader);
        allocations.counting = true;
    }
    allocations.counting = false;
    const auto fed = static_cast<std::int64_t>(wire.size());
    const std::int64_t decodable = std::min(limits.body + 1, kInflation * fed);
    Require(allocations.total <= kDecoderBytes + kPerByteFed * fed + kPerByteDecoded * decodable,
            "allocations within a constant per byte fed and decoded");
    return seen;
}

void CheckAgainstModel(const Seen& seen, const ModelAnswer& model) {
    Require(seen.outcome == model.outcome, "outcome as the model has it");
    Require(seen.headDone == model.headDone, "head done as the model has it");
    Require(seen.status == model.status, "status as the model has it");
    Require(seen.hasLocation == model.location.has_value() &&
                (!seen.hasLocation || seen.location == *model.location),
            "location as the model has it");
    Require(seen.body == model.body, "body as the model decodes it");
    if (seen.outcome != reply::Outcome::Failed) {
        Require(seen.sent == model.sent, "bytes as sent as the model counts them");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint8_t settings = data[0];
    static constexpr ModelEnd kEnds[] = {ModelEnd::Open, ModelEnd::Closed, ModelEnd::Broken,
                                         ModelEnd::Closed};
    static constexpr std::int64_t kBodies[] = {0, 40, 1000, 100000};
    static constexpr std::int64_t kHeads[] = {30, 200, 2000, 256 * 1024};
    static constexpr int kFields[] = {0, 2, 8, 100};
    const ModelEnd end = kEnds[settings & 3];
    reply::Limits limits;
    limits.body = kBodies[(settings >> 2) & 3];
    limits.headBytes = kHeads[(settings >> 4) & 3];
    limits.headFields = kFields[(settings >> 6) & 3];
    const std::string_view wire(reinterpret_cast<const char*>(data + 2), size - 2);

    const Seen whole = Read(wire, end, limits, [](std::size_t left) { return left; });
    CheckAgainstModel(whole, testsupport::ModelReply(wire, end, limits));

    Cuts cuts(data[1] + (std::uint64_t{size} << 8));
    const Seen pieces =
        Read(wire, end, limits, [&cuts](std::size_t left) { return cuts.Next(left); });
    Require(pieces == whole, "random pieces end as the whole does");
    const Seen bytes = Read(wire, end, limits, [](std::size_t) { return std::size_t{1}; });
    Require(bytes == whole, "single bytes end as the whole does");
    return 0;
}
