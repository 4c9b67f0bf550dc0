#include "inflater.h"
#include "quillora/reply.h"

#include <algorithm>
#include <limits>

namespace quillora::reply {
namespace {

constexpr std::string_view kStatusStart = "HTTP/";

bool IsSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char Lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool SameName(std::string_view name, std::string_view lower) {
    return name.size() == lower.size() && std::equal(name.begin(), name.end(), lower.begin(),
                                                     [](char a, char b) { return Lower(a) == b; });
}

bool IsTokenCharacter(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

// The name of a field line, a token before the colon (RFC 9112 §5.1), or
// nothing when the line is no field.
std::string_view FieldName(std::string_view line) {
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon == std::string_view::npos ? 0 : colon);
    return std::all_of(name.begin(), name.end(), IsTokenCharacter) ? name : std::string_view();
}

// A header's comma-separated items, trimmed and in lower case, "identity"
// (which changes nothing) left out.
std::vector<std::string> Codings(std::string_view value) {
    std::vector<std::string> codings;
    for (;;) {
        const std::size_t comma = value.find(',');
        const std::string_view item = Trimmed(value.substr(0, comma));
        std::string coding(item.size(), '\0');
        std::transform(item.begin(), item.end(), coding.begin(), Lower);
        if (!coding.empty() && coding != "identity") {
            codings.push_back(std::move(coding));
        }
        if (comma == std::string_view::npos) {
            return codings;
        }
        value.remove_prefix(comma + 1);
    }
}

// A decimal number of 1 to 18 digits, or -1.
std::int64_t Decimal(std::string_view digits) {
    if (digits.empty() || digits.size() > 18) {
        return -1;
    }
    std::int64_t value = 0;
    for (const char ch : digits) {
        if (ch < '0' || ch > '9') {
            return -1;
        }
        value = value * 10 + (ch - '0');
    }
    return value;
}

// Content-Length's items (of every such field, joined by commas) when they
// all give the same number; -1 otherwise (RFC 9112 §6.3 rule 5).
std::int64_t Length(std::string_view value) {
    std::int64_t length = -1;
    for (;;) {
        const std::size_t comma = value.find(',');
        const std::int64_t item = Decimal(Trimmed(value.substr(0, comma)));
        if (item < 0 || (length >= 0 && item != length)) {
            return -1;
        }
        length = item;
        if (comma == std::string_view::npos) {
            return length;
        }
        value.remove_prefix(comma + 1);
    }
}

// A chunk size: 1 to 16 hex digits before any extension (RFC 9112 §7.1,
// §7.1.1), white space around them allowed; sizes past the int64 range come
// back as its maximum. -1 when the line is no chunk size.
std::int64_t ChunkSize(std::string_view line) {
    const std::string_view digits = Trimmed(line.substr(0, line.find(';')));
    if (digits.empty() || digits.size() > 16) {
        return -1;
    }
    std::uint64_t value = 0;
    for (const char ch : digits) {
        const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                          : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                          : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                   : -1;
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    constexpr auto kMost = std::numeric_limits<std::int64_t>::max();
    return value > static_cast<std::uint64_t>(kMost) ? kMost : static_cast<std::int64_t>(value);
}

} // namespace

Reader::Reader(Limits limits, Method method) : limits_(limits), method_(method) {}

Reader::~Reader() = default;

void Reader::Feed(std::string_view bytes) {
    while (!bytes.empty() && outcome_ == Outcome::Reading) {
        bytes = stage_ == Stage::Data ? TakeData(bytes) : TakeLine(bytes);
    }
}

void Reader::End(ConnectionEnd how) {
    if (outcome_ != Outcome::Reading) {
        return;
    }
    if (stage_ == Stage::Data && framing_ == Framing::UntilClose && how == ConnectionEnd::Closed) {
        Finish();
        return;
    }
    Fail(Failure::CutOff);
}

std::string_view Reader::TakeLine(std::string_view bytes) {
    const bool head =
        stage_ == Stage::StatusLine || stage_ == Stage::Header || stage_ == Stage::Trailer;
    const bool afterHead = !(stage_ == Stage::StatusLine || stage_ == Stage::Header);
    // The bounds are met at a byte, whatever the pieces: the first one
    // crossed decides, in this order when two fall on the same byte.
    std::int64_t room = std::numeric_limits<std::int64_t>::max();
    Failure over = Failure::None;
    const auto bound = [&room, &over](std::int64_t left, Failure why) {
        if (left < room) {
            room = left;
            over = why;
        }
    };
    if (afterHead) {
        bound(limits_.body - sent_, Failure::BodyTooLarge);
    }
    if (head) {
        bound(limits_.headBytes - headBytes_, Failure::HeadTooLarge);
    } else {
        bound(kChunkLineBytes - static_cast<std::int64_t>(line_.size()), Failure::BadFraming);
    }

    // Line ends before a status line are passed over, as RFC 9112 §2.2 asks
    // of a server before a request line.
    std::size_t skip = 0;
    if (stage_ == Stage::StatusLine && line_.empty()) {
        while (skip < bytes.size() && (bytes[skip] == '\r' || bytes[skip] == '\n')) {
            ++skip;
        }
    }
    const std::size_t end = bytes.find('\n', skip);
    const std::size_t wanted = end == std::string_view::npos ? bytes.size() : end + 1;
    const auto take = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(wanted), std::max<std::int64_t>(room, 0)));
    if (head) {
        headBytes_ += static_cast<std::int64_t>(take);
    }
    if (afterHead) {
        sent_ += static_cast<std::int64_t>(take);
    }
    if (take > skip) {
        line_.append(bytes.substr(skip, take - skip));
    }
    // Whatever does not start as a status line is no answer; no need to
    // wait for its end to know.
    if (stage_ == Stage::StatusLine &&
        !kStatusStart.starts_with(std::string_view(line_).substr(0, kStatusStart.size()))) {
        Fail(Failure::NotHttp);
        return {};
    }
    if (take < wanted) {
        Fail(over);
        return {};
    }
    if (end != std::string_view::npos) {
        OnLine();
        line_.clear();
    }
    return bytes.substr(take);
}

void Reader::OnLine() {
    // A bare line feed ends a line too (RFC 9112 §2.2).
    std::string_view line(line_);
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    switch (stage_) {
    case Stage::StatusLine:
        if (!OnStatusLine(line)) {
            Fail(Failure::NotHttp);
        }
        break;
    case Stage::Header:
        if (line.empty()) {
            OnHeadEnd();
        } else {
            OnField(line);
        }
        break;
    case Stage::ChunkSize:
        OnChunkSize(line);
        break;
    case Stage::ChunkEnd:
        // A chunk's data ends with a line end and nothing else (RFC 9112
        // §7.1).
        if (!line.empty()) {
            Fail(Failure::BadFraming);
        } else {
            stage_ = Stage::ChunkSize;
        }
        break;
    case Stage::Trailer:
        // The trailer's fields (RFC 9112 §7.1.2) are used for nothing, only
        // counted: their bytes as the head's and as sent, their number as
        // the head's fields.
        if (line.empty()) {
            Finish();
        } else if (!FieldName(line).empty() && ++fields_ > limits_.headFields) {
            Fail(Failure::HeadTooLarge);
        }
        break;
    case Stage::Data:
        break;
    }
}

bool Reader::OnStatusLine(std::string_view line) {
    // HTTP/1.x, a space, three digits, then a reason or nothing (RFC 9112
    // §4), the space before an empty reason allowed to be missing.
    if (line.size() < 12 || !line.starts_with("HTTP/1.") || line[7] < '0' || line[7] > '9' ||
        line[8] != ' ' || (line.size() > 12 && line[12] != ' ')) {
        return false;
    }
    const std::int64_t status = Decimal(line.substr(9, 3));
    if (status < 100) {
        return false;
    }
    status_ = static_cast<int>(status);
    fields_ = 0;
    folding_ = Field::None;
    hasLength_ = false;
    contentLength_.clear();
    transferEncoding_.clear();
    contentEncoding_.clear();
    hasLocation_ = false;
    location_.clear();
    proxyAuthenticate_.clear();
    http10_ = line[7] == '0';
    connection_.clear();
    stage_ = Stage::Header;
    return true;
}

void Reader::OnField(std::string_view line) {
    if (line.front() == ' ' || line.front() == '\t') {
        // An old-style folded line: it goes on with the field before, the
        // fold read as one space (RFC 9112 §5.2).
        std::string* value = folding_ == Field::ContentLength      ? &contentLength_
                             : folding_ == Field::TransferEncoding ? &transferEncoding_
                             : folding_ == Field::ContentEncoding  ? &contentEncoding_
                             : folding_ == Field::Location         ? &location_
                             : folding_ == Field::ProxyAuthenticate && !proxyAuthenticate_.empty()
                                 ? &proxyAuthenticate_.back()
                                 : nullptr;
        if (value != nullptr) {
            value->append(1, ' ').append(Trimmed(line));
        }
        return;
    }
    folding_ = Field::None;
    const std::string_view name = FieldName(line);
    // A line that is no field is passed over, as browsers do.
    if (name.empty()) {
        return;
    }
    if (++fields_ > limits_.headFields) {
        Fail(Failure::HeadTooLarge);
        return;
    }
    const std::string_view value = Trimmed(line.substr(name.size() + 1));
    // Repeated fields are one list (RFC 9110 §5.3), except Location: the
    // first one counts.
    const auto list = [&value](std::string& joined, bool first) {
        if (!first) {
            joined += ',';
        }
        joined += value;
    };
    if (SameName(name, "content-length")) {
        list(contentLength_, !hasLength_);
        hasLength_ = true;
        folding_ = Field::ContentLength;
    } else if (SameName(name, "transfer-encoding")) {
        list(transferEncoding_, false);
        folding_ = Field::TransferEncoding;
    } else if (SameName(name, "content-encoding")) {
        list(contentEncoding_, false);
        folding_ = Field::ContentEncoding;
    } else if (SameName(name, "location") && !hasLocation_) {
        location_ = value;
        hasLocation_ = true;
        folding_ = Field::Location;
    } else if (SameName(name, "proxy-authenticate")) {
        proxyAuthenticate_.emplace_back(value);
        folding_ = Field::ProxyAuthenticate;
    } else if (SameName(name, "connection") || SameName(name, "proxy-connection")) {
        list(connection_, connection_.empty());
    }
}

// RFC 9112 section 9.3: persistence.
bool Reader::KeepsConnection() const {
    if (!headDone_ || framing_ == Framing::UntilClose) {
        return false;
    }
    const std::vector<std::string> options = Codings(connection_);
    const auto says = [&options](const char* option) {
        return std::find(options.begin(), options.end(), option) != options.end();
    };
    return http10_ ? says("keep-alive") && !says("close") : !says("close");
}

void Reader::OnHeadEnd() {
    if (status_ < 200) {
        // An interim answer; the real one follows (RFC 9110 §15.2).
        // Switching protocols was never asked for.
        if (status_ == 101) {
            Fail(Failure::Unsupported);
        } else {
            stage_ = Stage::StatusLine;
        }
        return;
    }
    headDone_ = true;
    if (status_ == 204 || status_ == 304 || (method_ == Method::Connect && status_ < 300)) {
        // Never a body, whatever the fields say (RFC 9112 §6.3 rules 1
        // and 2).
        outcome_ = Outcome::Complete;
        return;
    }
    const std::vector<std::string> content = Codings(contentEncoding_);
    // Anything but one of the two codings the request offers is kept as
    // sent; x-gzip is gzip (RFC 9110 §8.4.1.3).
    if (content.size() == 1 && (content[0] == "gzip" || content[0] == "x-gzip")) {
        inflater_ = std::make_unique<Inflater>(Inflater::Coding::Gzip);
    } else if (content == std::vector<std::string>{"deflate"}) {
        inflater_ = std::make_unique<Inflater>(Inflater::Coding::Deflate);
    }
    const std::vector<std::string> transfer = Codings(transferEncoding_);
    stage_ = Stage::Data;
    if (!transfer.empty()) {
        if (transfer != std::vector<std::string>{"chunked"}) {
            Fail(Failure::Unsupported);
            return;
        }
        // Chunked alone is read; a Content-Length beside it means nothing
        // (RFC 9112 §6.3 rule 3).
        framing_ = Framing::Chunked;
        stage_ = Stage::ChunkSize;
    } else if (hasLength_) {
        const std::int64_t length = Length(contentLength_);
        if (length < 0) {
            Fail(Failure::BadFraming);
        } else if (length > limits_.body) {
            Fail(Failure::BodyTooLarge);
        } else {
            framing_ = Framing::Length;
            remaining_ = length;
            if (length == 0) {
                Finish();
            }
        }
    } else {
        // Neither: the body ends at the close (RFC 9112 §6.3 rule 8).
        framing_ = Framing::UntilClose;
    }
}

void Reader::OnChunkSize(std::string_view line) {
    const std::int64_t size = ChunkSize(line);
    if (size < 0) {
        Fail(Failure::BadFraming);
    } else if (size > limits_.body - sent_) {
        Fail(Failure::BodyTooLarge);
    } else {
        remaining_ = size;
        if (size == 0) {
            fields_ = 0; // the trailer's own
            stage_ = Stage::Trailer;
        } else {
            stage_ = Stage::Data;
        }
    }
}

std::string_view Reader::TakeData(std::string_view bytes) {
    auto take = static_cast<std::int64_t>(bytes.size());
    if (framing_ != Framing::UntilClose) {
        take = std::min(take, remaining_);
    }
    // Only a body that ends at the close can go past the limit here; the
    // others were measured before their data came.
    const bool over = take > limits_.body - sent_;
    if (over) {
        take = limits_.body - sent_;
    }
    sent_ += take;
    Decode(bytes.substr(0, static_cast<std::size_t>(take)));
    if (outcome_ != Outcome::Reading) {
        return {};
    }
    if (over) {
        Fail(Failure::BodyTooLarge);
        return {};
    }
    if (framing_ != Framing::UntilClose) {
        remaining_ -= take;
        if (remaining_ == 0) {
            if (framing_ == Framing::Length) {
                Finish();
            } else {
                stage_ = Stage::ChunkEnd;
            }
        }
    }
    return bytes.substr(static_cast<std::size_t>(take));
}

void Reader::Decode(std::string_view data) {
    if (!inflater_) {
        body_.insert(body_.end(), data.begin(), data.end());
        return;
    }
    // zlib counts its input in 32 bits.
    constexpr std::size_t kSlice = std::size_t{1} << 20;
    while (!data.empty()) {
        const std::size_t slice = std::min(data.size(), kSlice);
        const Failure failure = inflater_->Feed(data.substr(0, slice), body_, limits_.body);
        if (failure != Failure::None) {
            Fail(failure);
            return;
        }
        data.remove_prefix(slice);
    }
}

void Reader::Finish() {
    if (inflater_ && !inflater_->Whole()) {
        Fail(Failure::BadCoding);
        return;
    }
    inflater_.reset();
    outcome_ = Outcome::Complete;
}

void Reader::Fail(Failure why) {
    outcome_ = Outcome::Failed;
    failure_ = why;
    text::ByteSet().swap(body_);
    inflater_.reset();
}

} // namespace quillora::reply
