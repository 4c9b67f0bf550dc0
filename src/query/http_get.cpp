#include "http_get.h"

#include <QByteArrayView>
#include <QList>
#include <QLocale>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>
#include <array>
#include <optional>
#include <zlib.h>

namespace quillora::query {

// Decodes a gzip or deflate body as it arrives, never past a limit: each
// step inflates at most one buffer's worth, and a body that would decode
// past the limit fails on the step that would cross it, whatever its
// compressed size.
class Inflater final {
public:
    Inflater() = default;
    ~Inflater() {
        if (started_) {
            inflateEnd(&stream_);
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Appends what the bytes decode to to `out`; false when they are not a
    // stream or `out` would grow past `limit`.
    bool Feed(QByteArrayView input, text::ByteSet& out, std::int64_t limit) {
        if (!started_) {
            // The first two bytes tell the wrapper: gzip, zlib, or none.
            head_.append(input);
            if (head_.size() < 2) {
                return true;
            }
            const auto first = static_cast<unsigned char>(head_.at(0));
            const auto second = static_cast<unsigned char>(head_.at(1));
            const bool gzip = first == 0x1f && second == 0x8b;
            const bool zlib = (first & 0x0f) == Z_DEFLATED && (first * 256 + second) % 31 == 0;
            // Some servers send "deflate" as a bare stream, without the
            // zlib wrapper the name stands for.
            if (inflateInit2(&stream_, gzip || zlib ? MAX_WBITS + 32 : -MAX_WBITS) != Z_OK) {
                return false;
            }
            started_ = true;
            bare_ = !gzip && !zlib;
            const QByteArray head = std::exchange(head_, {});
            return Inflate(head, out, limit);
        }
        return Inflate(input, out, limit);
    }

private:
    bool Inflate(QByteArrayView input, text::ByteSet& out, std::int64_t limit) {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        for (;;) {
            if (ended_) {
                if (stream_.avail_in == 0) {
                    return true;
                }
                // More after the end: the next member of a multi-member
                // gzip body. A bare stream has no members.
                if (bare_ || inflateReset2(&stream_, MAX_WBITS + 32) != Z_OK) {
                    return false;
                }
                ended_ = false;
            }
            stream_.next_out = buffer_.data();
            stream_.avail_out = static_cast<uInt>(buffer_.size());
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                return false;
            }
            const std::size_t produced = buffer_.size() - stream_.avail_out;
            if (static_cast<std::int64_t>(out.size() + produced) > limit) {
                return false;
            }
            out.insert(out.end(), buffer_.begin(),
                       buffer_.begin() + static_cast<std::ptrdiff_t>(produced));
            if (result == Z_STREAM_END) {
                ended_ = true;
            } else if (stream_.avail_out != 0) {
                return true; // all input taken, nothing held back
            }
        }
    }

    z_stream stream_{};
    bool started_ = false;
    bool bare_ = false;
    bool ended_ = false;
    QByteArray head_;
    std::array<Bytef, 64 * 1024> buffer_{};
};

namespace {

// What the socket may hold for us between two reads; the kernel keeps the
// rest until we catch up, so an oversized answer cannot pile up in memory.
constexpr qint64 kReadBufferSize = 256 * 1024;
// A chunk-size line, extensions included.
constexpr qsizetype kChunkLine = 1024;

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
           status == 308;
}

bool IsSecure(const QUrl& url) {
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool IsTokenCharacter(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(ch);
}

// A header's comma-separated items, trimmed and in lower case, "identity"
// (which changes nothing) left out.
QList<QByteArray> Codings(const QByteArray& value) {
    QList<QByteArray> codings;
    for (const QByteArray& item : value.split(',')) {
        const QByteArray coding = item.trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity") {
            codings.append(coding);
        }
    }
    return codings;
}

// A decimal number of at most 18 digits, or -1.
std::int64_t Decimal(QByteArrayView digits) {
    if (digits.isEmpty() || digits.size() > 18) {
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

// A chunk size: at most 16 hex digits, or -1.
std::int64_t ChunkSize(QByteArrayView line) {
    const qsizetype extension = line.indexOf(';');
    const QByteArrayView digits = (extension < 0 ? line : line.first(extension)).trimmed();
    if (digits.isEmpty() || digits.size() > 16) {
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
    return value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                         : static_cast<std::int64_t>(value);
}

// The first of the system's proxies for the URL that can carry the request,
// as the system configuration (environment, desktop settings, PAC) has it;
// nothing when none can.
std::optional<QNetworkProxy> ProxyFor(const QUrl& url) {
    const bool secure = IsSecure(url);
    for (const QNetworkProxy& proxy :
         QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url))) {
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::DefaultProxy:
            return QNetworkProxy(QNetworkProxy::NoProxy);
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy:
            return proxy;
        case QNetworkProxy::HttpCachingProxy:
            if (!secure) {
                return proxy;
            }
            break;
        case QNetworkProxy::FtpCachingProxy:
            break;
        }
    }
    return std::nullopt;
}

bool ThroughHttpProxy(const QNetworkProxy& proxy, const QUrl& url) {
    return !IsSecure(url) && (proxy.type() == QNetworkProxy::HttpProxy ||
                              proxy.type() == QNetworkProxy::HttpCachingProxy);
}

// Some sites refuse a request without a language; the toolkit's choice.
QByteArray AcceptLanguage() {
    const QString locale = QLocale::system().name().replace(u'_', u'-');
    if (locale == QLatin1String("C")) {
        return "en,*";
    }
    if (locale.startsWith(QLatin1String("en-"))) {
        return locale.toLatin1() + ",*";
    }
    return locale.toLatin1() + ",en,*";
}

} // namespace

HttpGet::HttpGet(QUrl url, std::int64_t bodyLimit) : url_(std::move(url)), limit_(bodyLimit) {}

HttpGet::~HttpGet() {
    DropSocket();
}

void HttpGet::Start() {
    const std::optional<QNetworkProxy> proxy = ProxyFor(url_);
    if (!proxy || url_.host().isEmpty()) {
        Fail();
        return;
    }
    proxy_ = *proxy;
    Connect();
}

void HttpGet::Abort() {
    if (isFinished()) {
        return;
    }
    stage_ = Stage::Failed;
    body_.clear();
    DropSocket();
}

void HttpGet::Connect() {
    const bool secure = IsSecure(url_);
    if (secure && !QSslSocket::supportsSsl()) {
        Fail();
        return;
    }
    socket_ = secure ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
    QTcpSocket* socket = socket_.get();
    socket->setReadBufferSize(kReadBufferSize);
    QString host = url_.host();
    auto port = static_cast<quint16>(url_.port(secure ? 443 : 80));
    // The socket is told its proxy outright: left to itself it would ask the
    // application-wide setting.
    if (ThroughHttpProxy(proxy_, url_)) {
        socket->setProxy(QNetworkProxy::NoProxy);
        host = proxy_.hostName();
        port = proxy_.port();
    } else if (proxy_.type() == QNetworkProxy::HttpProxy ||
               proxy_.type() == QNetworkProxy::Socks5Proxy) {
        socket->setProxy(proxy_); // a tunnel (CONNECT) or SOCKS
    } else {
        socket->setProxy(QNetworkProxy::NoProxy);
    }

    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { OnReadable(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { OnClosed(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                     [this](QAbstractSocket::SocketError error) {
                         // A close is handled where the socket says it is
                         // disconnected, with the last bytes read.
                         if (error != QAbstractSocket::RemoteHostClosedError) {
                             Fail();
                         }
                     });
    stage_ = Stage::Connecting;
    if (secure) {
        auto* tls = static_cast<QSslSocket*>(socket);
        QObject::connect(tls, &QSslSocket::encrypted, tls, [this] { SendRequest(); });
        tls->connectToHostEncrypted(host, port);
    } else {
        QObject::connect(socket, &QTcpSocket::connected, socket, [this] { SendRequest(); });
        socket->connectToHost(host, port);
    }
}

void HttpGet::SendRequest() {
    if (stage_ != Stage::Connecting) {
        return;
    }
    QUrl target = url_.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (target.path().isEmpty()) {
        target.setPath(QStringLiteral("/"));
    }
    const bool viaProxy = ThroughHttpProxy(proxy_, url_);
    // A proxy is given the whole URL, a server the part after the host.
    const QByteArray requestTarget =
        viaProxy ? target.toEncoded()
                 : target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    QByteArray request = "GET " + requestTarget +
                         " HTTP/1.1\r\nHost: " + target.authority(QUrl::FullyEncoded).toLatin1() +
                         "\r\nUser-Agent: Mozilla/5.0\r\nAccept-Encoding: gzip, deflate\r\n"
                         "Accept-Language: " +
                         AcceptLanguage() + "\r\nConnection: close\r\n";
    if (viaProxy && !proxy_.user().isEmpty()) {
        // Credentials given with the proxy's address go with the request, so
        // the proxy has no reason to turn it away and have it sent again.
        request += "Proxy-Authorization: Basic " +
                   (proxy_.user() + u':' + proxy_.password()).toUtf8().toBase64() + "\r\n";
    }
    request += "\r\n";
    stage_ = Stage::StatusLine;
    socket_->write(request);
}

void HttpGet::OnReadable() {
    if (isFinished() || !socket_ || stage_ == Stage::Connecting) {
        return;
    }
    in_ += socket_->readAll();
    Consume();
}

void HttpGet::OnClosed() {
    if (isFinished() || !socket_) {
        return;
    }
    const QTcpSocket* closed = socket_.get();
    if (stage_ != Stage::Connecting) {
        in_ += socket_->readAll();
        Consume();
    }
    // The last bytes may have ended the exchange or sent it on to a
    // redirect's new connection.
    if (isFinished() || socket_.get() != closed) {
        return;
    }
    if (stage_ == Stage::Body && framing_ == Framing::UntilClose) {
        Succeed();
        return;
    }
    // The connection ended before the answer did.
    Fail();
}

HttpGet::Line HttpGet::TakeLine(QByteArray* line, qsizetype longest) {
    const qsizetype end = in_.indexOf('\n', std::max(scanned_, pos_));
    if (end < 0) {
        scanned_ = in_.size();
        return in_.size() - pos_ > longest ? Line::TooLong : Line::More;
    }
    if (end + 1 - pos_ > longest) {
        return Line::TooLong;
    }
    *line = in_.mid(pos_, end - pos_);
    if (line->endsWith('\r')) {
        line->chop(1);
    }
    pos_ = end + 1;
    scanned_ = pos_;
    return Line::Taken;
}

HttpGet::Line HttpGet::TakeHeaderLine(QByteArray* line) {
    const qsizetype before = pos_;
    const Line taken = TakeLine(line, kHeaderBytes - headerBytes_);
    if (taken == Line::Taken) {
        headerBytes_ += pos_ - before;
    }
    return taken;
}

void HttpGet::Compact() {
    in_.remove(0, pos_);
    scanned_ = std::max<qsizetype>(scanned_ - pos_, 0);
    pos_ = 0;
}

void HttpGet::Consume() {
    QByteArray line;
    while (!isFinished()) {
        switch (stage_) {
        case Stage::StatusLine: {
            // Line ends before an answer are passed over, as the toolkit does.
            while (pos_ < in_.size() && (in_.at(pos_) == '\r' || in_.at(pos_) == '\n')) {
                ++pos_;
                ++headerBytes_;
            }
            // Whatever does not start as a status line is not an answer; no
            // need to wait for a line end to know.
            const QByteArrayView start(in_.constData() + pos_,
                                       std::min<qsizetype>(in_.size() - pos_, 5));
            if (headerBytes_ > kHeaderBytes || !QByteArrayView("HTTP/").startsWith(start)) {
                Fail();
                return;
            }
            const Line taken = TakeHeaderLine(&line);
            if (taken != Line::Taken) {
                taken == Line::TooLong ? Fail() : Compact();
                return;
            }
            if (!OnStatusLine(line)) {
                Fail();
                return;
            }
            break;
        }
        case Stage::Header:
        case Stage::Trailer: {
            const Line taken = TakeHeaderLine(&line);
            if (taken != Line::Taken) {
                taken == Line::TooLong ? Fail() : Compact();
                return;
            }
            if (!line.isEmpty()) {
                if (!OnHeaderLine(line)) {
                    Fail();
                    return;
                }
            } else if (stage_ == Stage::Trailer) {
                Succeed();
                return;
            } else if (!OnHeaderEnd()) {
                return; // ended, or gone on to a redirect's new connection
            }
            break;
        }
        case Stage::Body:
        case Stage::ChunkData: {
            const qsizetype available = in_.size() - pos_;
            const qsizetype take =
                framing_ == Framing::UntilClose
                    ? available
                    : static_cast<qsizetype>(std::min<std::int64_t>(available, remaining_));
            if (take > 0) {
                if (!AcceptBody(QByteArrayView(in_.constData() + pos_, take))) {
                    Fail();
                    return;
                }
                pos_ += take;
                remaining_ -= take;
            }
            if (framing_ == Framing::UntilClose || remaining_ > 0) {
                Compact();
                return;
            }
            if (stage_ == Stage::Body) {
                Succeed();
                return;
            }
            stage_ = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkSize:
        case Stage::ChunkEnd: {
            const Line taken = TakeLine(&line, kChunkLine);
            if (taken != Line::Taken) {
                taken == Line::TooLong ? Fail() : Compact();
                return;
            }
            if (stage_ == Stage::ChunkEnd) {
                if (!line.isEmpty()) {
                    Fail();
                    return;
                }
                stage_ = Stage::ChunkSize;
                break;
            }
            const std::int64_t size = ChunkSize(line);
            if (size < 0 || size > limit_ - received_) {
                Fail();
                return;
            }
            remaining_ = size;
            stage_ = size == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::Idle:
        case Stage::Connecting:
        case Stage::Done:
        case Stage::Failed:
            return;
        }
    }
}

bool HttpGet::OnStatusLine(const QByteArray& line) {
    // HTTP/1.x, a space, three digits, then a reason or nothing.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || line.at(7) < '0' || line.at(7) > '9' ||
        line.at(8) != ' ' || (line.size() > 12 && line.at(12) != ' ')) {
        return false;
    }
    const std::int64_t status = Decimal(QByteArrayView(line).sliced(9, 3));
    if (status < 100) {
        return false;
    }
    status_ = static_cast<int>(status);
    headerFields_ = 0;
    lastValue_ = nullptr;
    contentLength_ = -1;
    badLength_ = false;
    transferEncoding_.clear();
    contentEncoding_.clear();
    location_.clear();
    locationSeen_ = false;
    stage_ = Stage::Header;
    return true;
}

bool HttpGet::OnHeaderLine(const QByteArray& line) {
    if (stage_ == Stage::Trailer) {
        return true; // counted against the header bounds, used for nothing
    }
    if (line.startsWith(' ') || line.startsWith('\t')) {
        // An old-style continuation of the field before.
        if (lastValue_ != nullptr) {
            *lastValue_ += ' ' + line.trimmed();
        }
        return true;
    }
    lastValue_ = nullptr;
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView name = QByteArrayView(line).first(std::max<qsizetype>(colon, 0));
    // A line that is no field is passed over, as browsers do.
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), IsTokenCharacter)) {
        return true;
    }
    if (++headerFields_ > kHeaderFields) {
        return false;
    }
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
        for (const QByteArray& item : value.split(',')) {
            const std::int64_t length = Decimal(item.trimmed());
            badLength_ =
                badLength_ || length < 0 || (contentLength_ >= 0 && length != contentLength_);
            contentLength_ = length;
        }
    } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
        transferEncoding_ += ',' + value;
        lastValue_ = &transferEncoding_;
    } else if (name.compare("content-encoding", Qt::CaseInsensitive) == 0) {
        contentEncoding_ += ',' + value;
        lastValue_ = &contentEncoding_;
    } else if (name.compare("location", Qt::CaseInsensitive) == 0 && !locationSeen_) {
        // The first one counts, as with the toolkit.
        location_ = value;
        locationSeen_ = true;
        lastValue_ = &location_;
    }
    return true;
}

bool HttpGet::OnHeaderEnd() {
    if (status_ < 200) {
        // An interim answer; the real one follows. Switching protocols was
        // never asked for.
        if (status_ == 101) {
            Fail();
            return false;
        }
        stage_ = Stage::StatusLine;
        return true;
    }
    if (progressed) {
        progressed();
    }
    if (IsRedirect(status_)) {
        Redirect();
        return false;
    }
    if (status_ == 407) {
        // The proxy wants credentials it was not given: nothing the service
        // said.
        Fail();
        return false;
    }
    if (status_ == 204 || status_ == 304) {
        Succeed();
        return false;
    }
    const QList<QByteArray> transfer = Codings(transferEncoding_);
    if (!transfer.isEmpty()) {
        if (transfer != QList<QByteArray>{"chunked"}) {
            Fail();
            return false;
        }
        framing_ = Framing::Chunked;
        stage_ = Stage::ChunkSize;
    } else if (badLength_ || contentLength_ > limit_) {
        Fail();
        return false;
    } else if (contentLength_ >= 0) {
        framing_ = Framing::Length;
        remaining_ = contentLength_;
        stage_ = Stage::Body;
    } else {
        framing_ = Framing::UntilClose;
        stage_ = Stage::Body;
    }
    const QList<QByteArray> content = Codings(contentEncoding_);
    // Anything else than one of the two codings asked for is kept as sent,
    // as the toolkit does.
    if (content.size() == 1 && (content.front() == "gzip" || content.front() == "x-gzip" ||
                                content.front() == "deflate")) {
        inflater_ = std::make_unique<Inflater>();
    }
    return true;
}

void HttpGet::Redirect() {
    QUrl next = QUrl::fromEncoded(location_);
    if (!locationSeen_ || !next.isValid() || redirectsLeft_ <= 0) {
        Fail();
        return;
    }
    next = url_.resolved(next).adjusted(QUrl::RemoveFragment);
    const bool http = next.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    // Only to HTTP(S), and never from HTTPS back to plain HTTP.
    if ((!http && !IsSecure(next)) || (http && IsSecure(url_)) || next.host().isEmpty()) {
        Fail();
        return;
    }
    const std::optional<QNetworkProxy> proxy = ProxyFor(next);
    if (!proxy) {
        Fail();
        return;
    }
    --redirectsLeft_;
    DropSocket();
    url_ = next;
    proxy_ = *proxy;
    headerBytes_ = 0;
    framing_ = Framing::None;
    Connect();
}

bool HttpGet::AcceptBody(QByteArrayView data) {
    received_ += data.size();
    if (received_ > limit_) {
        return false;
    }
    if (inflater_) {
        if (!inflater_->Feed(data, body_, limit_)) {
            return false;
        }
    } else {
        body_.insert(body_.end(), data.begin(), data.end());
    }
    if (progressed) {
        progressed();
    }
    return true;
}

void HttpGet::Succeed() {
    stage_ = Stage::Done;
    DropSocket();
    if (finished) {
        finished();
    }
}

void HttpGet::Fail() {
    if (isFinished()) {
        return;
    }
    stage_ = Stage::Failed;
    body_.clear();
    DropSocket();
    if (finished) {
        finished();
    }
}

void HttpGet::DropSocket() {
    in_.clear();
    pos_ = 0;
    scanned_ = 0;
    if (!socket_) {
        return;
    }
    // Cut off first: closing must not call back into an exchange that has
    // moved on.
    socket_->disconnect();
    socket_->abort();
    retired_.push_back(std::move(socket_));
}

} // namespace quillora::query
