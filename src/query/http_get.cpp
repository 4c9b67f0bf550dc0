#include "http_get.h"

#include "connection_watch.h"
#include "route.h"

#include <QLocale>
#include <QSslSocket>
#include <QTcpSocket>
#include <string_view>
#include <utility>

namespace quillora::query {
namespace {

// What the socket may hold for us between two reads; the kernel keeps the
// rest until we catch up, so an oversized answer cannot pile up in memory.
constexpr qint64 kReadBufferSize = 256 * 1024;

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
           status == 308;
}

bool IsSecure(const QUrl& url) {
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool ThroughHttpProxy(const QNetworkProxy& proxy, const QUrl& url) {
    return !IsSecure(url) && (proxy.type() == QNetworkProxy::HttpProxy ||
                              proxy.type() == QNetworkProxy::HttpCachingProxy);
}

// https through an HTTP proxy: a tunnel this program asks for itself.
bool TunnelThrough(const QNetworkProxy& proxy, const QUrl& url) {
    return IsSecure(url) && proxy.type() == QNetworkProxy::HttpProxy;
}

// "host:port" as CONNECT names the server, an IPv6 address in brackets.
QByteArray Authority(const QUrl& url) {
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    return host + ':' + QByteArray::number(url.port(443));
}

// A head line of the proxy's answer to CONNECT at a time, so that nothing
// past the head is taken from the socket: after a 2xx it belongs to TLS.
constexpr qint64 kHeadLineChunk = 4096;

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

HttpGet::HttpGet(QUrl url, std::int64_t bodyLimit, std::vector<QNetworkProxy> proxies)
    : url_(std::move(url)), givenProxies_(std::move(proxies)), limit_(bodyLimit) {}

HttpGet::~HttpGet() {
    DropSocket();
}

const text::ByteSet& HttpGet::Body() const {
    static const text::ByteSet kNone;
    return stage_ == Stage::Done && reader_ ? reader_->Body() : kNone;
}

void HttpGet::Start() {
    if (url_.host().isEmpty()) {
        Fail();
        return;
    }
    Route();
}

void HttpGet::Route() {
    stage_ = Stage::Routing;
    if (!givenProxies_.empty()) {
        OnRoute(
            Hops(QList<QNetworkProxy>(givenProxies_.begin(), givenProxies_.end()), IsSecure(url_)));
        return;
    }
    lookup_ = std::make_unique<RouteLookup>(
        url_, [this](std::vector<QNetworkProxy> hops) { OnRoute(std::move(hops)); });
}

void HttpGet::OnRoute(std::vector<QNetworkProxy> hops) {
    if (stage_ != Stage::Routing) {
        return; // ended while the setting was being read
    }
    if (hops.empty()) {
        Fail();
        return;
    }
    proxies_ = std::move(hops);
    proxyAt_ = 0;
    proxy_ = proxies_.front();
    Connect();
}

bool HttpGet::Tunnelled() const {
    // Only SOCKS: an HTTP proxy's tunnel is asked for by this program, over
    // a socket connected to the proxy itself, so a refused connection there
    // is the proxy's own.
    return proxy_.type() == QNetworkProxy::Socks5Proxy;
}

bool HttpGet::NextProxy() {
    if (requests_ > 0 || proxyAt_ + 1 >= proxies_.size()) {
        return false;
    }
    proxy_ = proxies_[++proxyAt_];
    DropSocket();
    reader_.reset();
    Connect();
    return true;
}

void HttpGet::Abort() {
    if (Finished()) {
        return;
    }
    stage_ = Stage::Failed;
    reader_.reset();
    DropSocket();
}

void HttpGet::Connect() {
    const bool secure = IsSecure(url_);
    if (secure && !QSslSocket::supportsSsl()) {
        Fail();
        return;
    }
    socket_ = secure ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
    ++connection_;
    QTcpSocket* socket = socket_.get();
    socket->setReadBufferSize(kReadBufferSize);
    QString host = url_.host();
    auto port = static_cast<quint16>(url_.port(secure ? 443 : 80));
    const bool tunnel = TunnelThrough(proxy_, url_);
    // The socket is told its proxy outright: left to itself it would ask the
    // application-wide setting. An HTTP proxy is always ours to talk to,
    // for a tunnel too: the socket only ever connects to it.
    if (ThroughHttpProxy(proxy_, url_) || tunnel) {
        socket->setProxy(QNetworkProxy::NoProxy);
        host = proxy_.hostName();
        port = proxy_.port();
    } else if (proxy_.type() == QNetworkProxy::Socks5Proxy) {
        // Never with a user or password: a login the toolkit would answer
        // on its own, outside the press's bounds.
        QNetworkProxy socks = proxy_;
        socks.setUser(QString());
        socks.setPassword(QString());
        socket->setProxy(socks);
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
                             OnError(error);
                         }
                     });
    QObject::connect(socket, &QTcpSocket::connected, socket, [this, secure, tunnel] {
        StopWatching(watch_);
        watch_ = WatchConnection(*socket_);
        if (tunnel) {
            SendConnect();
        } else if (!secure) {
            SendRequest();
        }
    });
    stage_ = Stage::Connecting;
    tlsClosed_ = false;
    tunnelling_ = false;
    if (secure) {
        auto* tls = static_cast<QSslSocket*>(socket);
        QObject::connect(tls, &QSslSocket::encrypted, tls, [this] { SendRequest(); });
        QObject::connect(tls, &QSslSocket::alertReceived, tls,
                         [this](QSsl::AlertLevel, QSsl::AlertType type, const QString&) {
                             tlsClosed_ = tlsClosed_ || type == QSsl::AlertType::CloseNotify;
                         });
        if (tunnel) {
            tls->connectToHost(host, port); // plain until the tunnel stands
        } else {
            tls->connectToHostEncrypted(host, port);
        }
    } else {
        socket->connectToHost(host, port);
    }
}

proxyauth::Proxy HttpGet::LoginProxy() const {
    return {proxy_.hostName(), proxy_.port(), {proxy_.user(), proxy_.password()}};
}

void HttpGet::SendConnect() {
    if (stage_ != Stage::Connecting) {
        return;
    }
    const QByteArray authority = Authority(url_);
    const std::optional<QByteArray> authorization =
        login_.Header({LoginProxy(), connection_, "CONNECT", authority});
    if (!authorization) {
        Fail();
        return;
    }
    QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                         "\r\nUser-Agent: Mozilla/5.0\r\nProxy-Connection: keep-alive\r\n";
    if (!authorization->isEmpty()) {
        request += "Proxy-Authorization: " + *authorization + "\r\n";
    }
    request += "\r\n";
    ++requests_;
    // The proxy's own answer: a head, and for anything but a 2xx a body
    // bounded as any other.
    reply::Limits limits;
    limits.body = limit_;
    reader_.emplace(limits, reply::Method::Connect);
    headSeen_ = false;
    sentSeen_ = 0;
    tunnelling_ = true;
    stage_ = Stage::Reading;
    socket_->write(request);
}

void HttpGet::StartTls() {
    tunnelling_ = false;
    reader_.reset();
    if (socket_->bytesAvailable() > 0) {
        // The server speaks second in TLS: bytes already here came from the
        // proxy, after an answer that said it had finished.
        Fail();
        return;
    }
    stage_ = Stage::Connecting;
    auto* tls = static_cast<QSslSocket*>(socket_.get());
    // Verified against the server's name, not the proxy's the socket
    // connected to; the same name goes out as SNI.
    tls->setPeerVerifyName(url_.host());
    tls->startClientEncryption();
}

QByteArray HttpGet::RequestTarget() const {
    QUrl target = url_.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (target.path().isEmpty()) {
        target.setPath(QStringLiteral("/"));
    }
    // A proxy is given the whole URL, a server the part after the host.
    return ThroughHttpProxy(proxy_, url_)
               ? target.toEncoded()
               : target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
}

void HttpGet::SendRequest() {
    if (stage_ != Stage::Connecting) {
        return;
    }
    const QUrl target = url_.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    QByteArray request = "GET " + RequestTarget() +
                         " HTTP/1.1\r\nHost: " + target.authority(QUrl::FullyEncoded).toLatin1() +
                         "\r\nUser-Agent: Mozilla/5.0\r\nAccept-Encoding: gzip, deflate\r\n"
                         "Accept-Language: " +
                         AcceptLanguage() + "\r\n";
    if (ThroughHttpProxy(proxy_, url_)) {
        const std::optional<QByteArray> authorization =
            login_.Header({LoginProxy(), connection_, "GET", RequestTarget()});
        if (!authorization) {
            Fail();
            return;
        }
        // A proxy that asks for credentials may tie them to this connection
        // (NTLM, Negotiate): it has to stay open for the next request.
        request += "Connection: keep-alive\r\nProxy-Connection: keep-alive\r\n";
        if (!authorization->isEmpty()) {
            request += "Proxy-Authorization: " + *authorization + "\r\n";
        }
    } else {
        request += "Connection: close\r\n";
    }
    request += "\r\n";
    ++requests_;
    reply::Limits limits;
    limits.body = limit_;
    reader_.emplace(limits);
    headSeen_ = false;
    sentSeen_ = 0;
    stage_ = Stage::Reading;
    socket_->write(request);
}

void HttpGet::OnReadable() {
    if (stage_ == Stage::Reading) {
        Read();
    }
}

void HttpGet::OnClosed() {
    if (Finished() || !socket_) {
        return;
    }
    if (stage_ != Stage::Reading) {
        // The proxy was reached and let go before the request could go:
        // a refused tunnel, never a reason to go another way.
        Fail();
        return;
    }
    const QTcpSocket* closed = socket_.get();
    Read();
    // The last bytes may have ended the exchange or sent it on to a
    // redirect's new connection.
    if (Finished() || socket_.get() != closed) {
        return;
    }
    if (stage_ != Stage::Reading) {
        // The proxy granted the tunnel and hung up before TLS could start.
        Fail();
        return;
    }
    // A TCP close under a TLS session that was not closed first is what a
    // cut-off looks like from the outside. (The proxy's answer to CONNECT
    // comes before any TLS.)
    const bool overTls = IsSecure(url_) && !tunnelling_;
    reader_->End(overTls && !tlsClosed_ ? reply::ConnectionEnd::Broken : HowEnded(watch_));
    AfterInput();
}

void HttpGet::OnError(QAbstractSocket::SocketError error) {
    if (Finished()) {
        return;
    }
    if (stage_ != Stage::Reading) {
        if (!HopUnreachable(error, Tunnelled()) || !NextProxy()) {
            Fail();
        }
        return;
    }
    reader_->End(reply::ConnectionEnd::Broken);
    AfterInput();
}

void HttpGet::Read() {
    const auto feed = [this](const QByteArray& bytes) {
        reader_->Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    };
    if (tunnelling_) {
        while (!reader_->HeadDone() && reader_->Result() == reply::Outcome::Reading &&
               socket_->bytesAvailable() > 0) {
            feed(socket_->readLine(kHeadLineChunk));
        }
        if (reader_->HeadDone() && reader_->Status() >= 300) {
            feed(socket_->readAll()); // the body of a refusal
        }
    } else {
        feed(socket_->readAll());
    }
    AfterInput();
}

void HttpGet::AfterInput() {
    if (reader_->HeadDone() && !headSeen_) {
        headSeen_ = true;
        if (progressed) {
            progressed();
        }
        const int status = reader_->Status();
        if (status == 407) {
            // The proxy wants credentials: answered, when it can be, once the
            // 407's own body has been read past. Never the service's answer,
            // and never answered for anybody but the proxy itself.
            if ((!tunnelling_ && !ThroughHttpProxy(proxy_, url_)) ||
                !login_.Challenged(reader_->ProxyAuthenticate())) {
                Fail();
                return;
            }
            authPending_ = true;
        } else if (tunnelling_) {
            // Anything but the tunnel or a demand for credentials: the
            // proxy refused, or answered in the server's place.
            if (status >= 300) {
                Fail();
                return;
            }
        } else if (IsRedirect(status)) {
            Redirect();
            return;
        }
    }
    if (reader_->SentBodyBytes() != sentSeen_) {
        sentSeen_ = reader_->SentBodyBytes();
        if (progressed) {
            progressed();
        }
    }
    switch (reader_->Result()) {
    case reply::Outcome::Reading:
        break;
    case reply::Outcome::Complete:
        if (authPending_) {
            Authenticate();
        } else if (tunnelling_) {
            StartTls();
        } else {
            Succeed();
        }
        break;
    case reply::Outcome::Failed:
        Fail();
        break;
    }
}

void HttpGet::Authenticate() {
    authPending_ = false;
    if (reader_->KeepsConnection() && socket_ &&
        socket_->state() == QAbstractSocket::ConnectedState) {
        // Whatever else the proxy sent after its 407 is no answer to the
        // request that follows.
        static_cast<void>(socket_->readAll());
        stage_ = Stage::Connecting;
        if (tunnelling_) {
            SendConnect();
        } else {
            SendRequest();
        }
        return;
    }
    // On a new connection; the login knows whether its handshake can move.
    DropSocket();
    reader_.reset();
    Connect();
}

void HttpGet::Redirect() {
    if (!reader_->HasLocation() || redirectsLeft_ <= 0) {
        Fail();
        return;
    }
    QUrl next = QUrl::fromEncoded(QByteArray::fromStdString(reader_->Location()));
    if (!next.isValid()) {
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
    --redirectsLeft_;
    DropSocket();
    reader_.reset();
    url_ = next;
    // A new request with its own route, asked afresh under the same rule;
    // the login and its bound stay the exchange's.
    proxies_.clear();
    requests_ = 0;
    authPending_ = false;
    Route();
}

void HttpGet::Succeed() {
    stage_ = Stage::Done;
    DropSocket();
    if (finished) {
        finished();
    }
}

void HttpGet::Fail() {
    if (Finished()) {
        return;
    }
    stage_ = Stage::Failed;
    reader_.reset();
    DropSocket();
    if (finished) {
        finished();
    }
}

void HttpGet::DropSocket() {
    if (socket_) {
        // Cut off first: closing must not call back into an exchange that
        // has moved on.
        socket_->disconnect();
        socket_->abort();
        retired_.push_back(std::move(socket_));
        login_.Closed(connection_);
    }
    StopWatching(watch_);
}

} // namespace quillora::query
