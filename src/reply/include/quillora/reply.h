#pragma once

// One HTTP/1.1 answer read from the bytes of its connection, with no I/O of
// its own: bytes go in, in pieces of any size, and out come the status, the
// fields a client acts on, the decoded body and one end, complete or failed.
// How the bytes are cut into pieces never changes the outcome.
//
// Every part is bounded. The head (interim answers and the chunked body's
// trailer included) by its bytes, each answer's head and the trailer by
// their fields; the body by one limit counted twice: as sent, every byte
// after the head including chunk lines, their extensions and the trailer,
// and as decoded. What it holds stays within
// those bounds and one decoder; its work within a constant per byte fed and
// per byte decoded.
//
// Strict where the body's integrity is at stake: a body framed to end at the
// close ends there only when the connection was closed, not broken; a gzip
// or deflate body must reach its end of stream (gzip's CRC and length
// checked) and hold nothing after it but, for gzip, further members, or the
// answer fails.

#include "quillora/text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::reply {

struct Limits {
    // The body, as sent and as decoded.
    std::int64_t body = 8 * 1024 * 1024;
    // The head's bytes, and the fields of one answer's head: the bounds
    // Qt's own HTTP client sets. The chunked body's trailer may have as
    // many fields of its own.
    std::int64_t headBytes = 256 * 1024;
    int headFields = 100;
};

// The longest chunk-size line, extensions and line end included.
inline constexpr std::int64_t kChunkLineBytes = 1024;

// How the connection ended, as far as the socket layer can tell.
enum class ConnectionEnd {
    Closed, // an orderly close by the other end
    Broken, // reset, or any error
};

enum class Outcome { Reading, Complete, Failed };

enum class Failure {
    None,
    NotHttp,      // no status line where one belongs
    HeadTooLarge, // head bytes or fields past their bounds
    Unsupported,  // a transfer coding other than chunked, or 101
    BadFraming,   // a length or chunk line that cannot be trusted
    BodyTooLarge, // past the limit as sent or as decoded
    BadCoding,    // a compressed body that is no stream, stops short or goes on
    CutOff,       // the connection ended before the answer did
};

class Inflater;

// The request the answer is to: a successful answer to CONNECT has no body,
// whatever its fields say; what follows its head belongs to the tunnel
// (RFC 9110 section 9.3.6).
enum class Method { Get, Connect };

class Reader final {
public:
    explicit Reader(Limits limits = {}, Method method = Method::Get);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next bytes received. Ignored once the outcome is known: what comes
    // after a complete answer is not part of it.
    void Feed(std::string_view bytes);
    // The connection has ended; settles the outcome if it was still open.
    void End(ConnectionEnd how);

    Outcome Result() const { return outcome_; }
    Failure Reason() const { return failure_; }

    // The final answer's status line and fields have come (interim answers
    // are read past). Stays true when the body fails afterwards.
    bool HeadDone() const { return headDone_; }
    // The final answer's status; 0 before HeadDone.
    int Status() const { return headDone_ ? status_ : 0; }
    // The first Location field of the final answer, folded lines joined.
    bool HasLocation() const { return headDone_ && hasLocation_; }
    const std::string& Location() const { return location_; }
    // The final answer's Proxy-Authenticate fields, one value per field,
    // folded lines joined; what they say is read elsewhere.
    const std::vector<std::string>& ProxyAuthenticate() const { return proxyAuthenticate_; }
    // Whether the other end keeps the connection open once the final answer
    // is complete: HTTP/1.1 unless Connection or Proxy-Connection says
    // "close", HTTP/1.0 only when one says "keep-alive"; never after a body
    // that ends at the close.
    bool KeepsConnection() const;

    // Bytes after the final head so far, as sent.
    std::int64_t SentBodyBytes() const { return sent_; }
    // The body decoded so far; emptied when the answer fails.
    const text::ByteSet& Body() const { return body_; }

private:
    enum class Stage {
        StatusLine,
        Header,
        Data, // Content-Length, a chunk's data, or until the close
        ChunkSize,
        ChunkEnd,
        Trailer,
    };
    enum class Framing { Length, Chunked, UntilClose };
    // The field a folded line continues.
    enum class Field {
        None,
        ContentLength,
        TransferEncoding,
        ContentEncoding,
        Location,
        ProxyAuthenticate,
    };

    // Takes bytes towards the current line; returns what is left.
    std::string_view TakeLine(std::string_view bytes);
    void OnLine();
    bool OnStatusLine(std::string_view line);
    void OnField(std::string_view line);
    void OnHeadEnd();
    void OnChunkSize(std::string_view line);
    std::string_view TakeData(std::string_view bytes);
    void Decode(std::string_view data);
    // The body's framing has ended.
    void Finish();
    void Fail(Failure why);

    Limits limits_;
    Method method_;
    Outcome outcome_ = Outcome::Reading;
    Failure failure_ = Failure::None;
    Stage stage_ = Stage::StatusLine;
    Framing framing_ = Framing::UntilClose;

    std::string line_; // the line being read, line end included once whole
    std::int64_t headBytes_ = 0;
    int fields_ = 0;
    Field folding_ = Field::None;

    // The answer whose head is being read (an interim one, or the final).
    int status_ = 0;
    bool headDone_ = false;
    bool hasLength_ = false;
    std::string contentLength_;
    std::string transferEncoding_;
    std::string contentEncoding_;
    bool hasLocation_ = false;
    std::string location_;
    std::vector<std::string> proxyAuthenticate_;
    bool http10_ = false;
    std::string connection_; // Connection and Proxy-Connection, joined

    std::int64_t sent_ = 0;
    std::int64_t remaining_ = 0; // of the Content-Length body or of the chunk
    std::unique_ptr<Inflater> inflater_;
    text::ByteSet body_;
};

} // namespace quillora::reply
