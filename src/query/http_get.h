#pragma once

// One HTTP/1.1 GET as the rate query needs it: sent once, over a connection
// that carries nothing else, and never sent again, whatever the other end
// does. Redirects are followed, each over a connection of its own. Every
// part of the answer is bounded: the header section, the body as received
// and the body as decoded.
//
// The toolkit's own HTTP client resends a request by itself when the
// connection ends before a whole status line and header have come (up to
// three times, whatever the method), so a server that hangs up or answers
// with garbage saw up to four requests per press; it also decodes gzip and
// deflate bodies past any limit the reader sets. Hence this small client.

#include "quillora/text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QNetworkProxy>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace quillora::query {

class Inflater;

class HttpGet final {
public:
    // Bounds of an answer's header section (status line, header lines,
    // trailers, interim answers all counted): the toolkit's own.
    static constexpr qsizetype kHeaderBytes = 256 * 1024;
    static constexpr int kHeaderFields = 100;
    // Redirects followed before giving up: the toolkit's own default.
    static constexpr int kRedirects = 50;

    // `bodyLimit` bounds the body both as received and as decoded.
    HttpGet(QUrl url, std::int64_t bodyLimit);
    ~HttpGet();
    HttpGet(const HttpGet&) = delete;
    HttpGet& operator=(const HttpGet&) = delete;

    // Called when the answer moves on: its header has come, a redirect is
    // being followed, or body bytes have arrived. Not for header bytes, so
    // a header dripped byte by byte counts as no progress.
    std::function<void()> progressed;
    // Called once, when the exchange has ended either way; not after Abort.
    std::function<void()> finished;

    // Looks up the proxy and connects. May end the exchange at once (an
    // address that cannot be used).
    void Start();
    // Ends the exchange now, as a failure; no call of `finished` follows.
    void Abort();

    // The names follow the toolkit's reply: the exchange has ended.
    bool isFinished() const { return stage_ == Stage::Done || stage_ == Stage::Failed; }
    // Whether a whole answer came in: any status, but not a proxy's demand
    // for credentials.
    bool Answered() const { return stage_ == Stage::Done; }
    // The answer's body, decoded.
    const text::ByteSet& Body() const { return body_; }

private:
    enum class Stage {
        Idle,
        Connecting,
        StatusLine,
        Header,
        Body,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailer,
        Done,
        Failed,
    };
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class Line { Taken, More, TooLong };

    void Connect();
    void SendRequest();
    void OnReadable();
    void OnClosed();
    // Works through the bytes received so far.
    void Consume();
    // The next line without its line end, if a whole one of at most
    // `longest` bytes (line end included) has come.
    Line TakeLine(QByteArray* line, qsizetype longest);
    // The same, counted against the header bounds.
    Line TakeHeaderLine(QByteArray* line);
    // Drops the bytes worked through.
    void Compact();
    bool OnStatusLine(const QByteArray& line);
    bool OnHeaderLine(const QByteArray& line);
    // False when reading this connection's answer stops here.
    bool OnHeaderEnd();
    void Redirect();
    bool AcceptBody(QByteArrayView data);
    void Succeed();
    void Fail();
    void DropSocket();

    QUrl url_;
    QNetworkProxy proxy_;
    std::int64_t limit_;
    int redirectsLeft_ = kRedirects;

    Stage stage_ = Stage::Idle;
    std::unique_ptr<QTcpSocket> socket_;
    // Sockets of earlier hops, closed and cut off, deleted with this object
    // rather than from inside their own signals.
    std::vector<std::unique_ptr<QTcpSocket>> retired_;

    // Received and not yet dropped: worked through up to `pos_`, searched
    // for a line end up to `scanned_`.
    QByteArray in_;
    qsizetype pos_ = 0;
    qsizetype scanned_ = 0;

    // The answer being read.
    int status_ = 0;
    qsizetype headerBytes_ = 0;
    int headerFields_ = 0;
    QByteArray* lastValue_ = nullptr; // the field a continuation line adds to
    std::int64_t contentLength_ = -1;
    bool badLength_ = false;
    QByteArray transferEncoding_;
    QByteArray contentEncoding_;
    QByteArray location_;
    bool locationSeen_ = false;
    Framing framing_ = Framing::None;
    std::int64_t remaining_ = 0; // of the body or of the current chunk
    std::int64_t received_ = 0;  // body bytes as sent, before decoding
    std::unique_ptr<Inflater> inflater_;
    text::ByteSet body_;
};

} // namespace quillora::query
