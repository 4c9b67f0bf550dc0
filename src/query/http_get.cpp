#include "http_get.h"

#include "connection_watch.h"

#include <QLocale>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslSocket>
#include <QTcpSocket>
#include <string_view>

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

const text::ByteSet& HttpGet::Body() const {
    static const text::ByteSet kNone;
    return stage_ == Stage::Done && reader_ ? reader_->Body() : kNone;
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
                             OnError();
                         }
                     });
    QObject::connect(socket, &QTcpSocket::connected, socket, [this, secure] {
        StopWatching(watch_);
        watch_ = WatchConnection(*socket_);
        if (!secure) {
            SendRequest();
        }
    });
    stage_ = Stage::Connecting;
    tlsClosed_ = false;
    if (secure) {
        auto* tls = static_cast<QSslSocket*>(socket);
        QObject::connect(tls, &QSslSocket::encrypted, tls, [this] { SendRequest(); });
        QObject::connect(tls, &QSslSocket::alertReceived, tls,
                         [this](QSsl::AlertLevel, QSsl::AlertType type, const QString&) {
                             tlsClosed_ = tlsClosed_ || type == QSsl::AlertType::CloseNotify;
                         });
        tls->connectToHostEncrypted(host, port);
    } else {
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
    // A TCP close under a TLS session that was not closed first is what a
    // cut-off looks like from the outside.
    const bool secure = IsSecure(url_);
    reader_->End(secure && !tlsClosed_ ? reply::ConnectionEnd::Broken : HowEnded(watch_));
    AfterInput();
}

void HttpGet::OnError() {
    if (Finished()) {
        return;
    }
    if (stage_ != Stage::Reading) {
        Fail();
        return;
    }
    reader_->End(reply::ConnectionEnd::Broken);
    AfterInput();
}

void HttpGet::Read() {
    const QByteArray bytes = socket_->readAll();
    reader_->Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    AfterInput();
}

void HttpGet::AfterInput() {
    if (reader_->HeadDone() && !headSeen_) {
        headSeen_ = true;
        if (progressed) {
            progressed();
        }
        if (IsRedirect(reader_->Status())) {
            Redirect();
            return;
        }
        if (reader_->Status() == 407) {
            // The proxy wants credentials it was not given: nothing the
            // service said.
            Fail();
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
        Succeed();
        break;
    case reply::Outcome::Failed:
        Fail();
        break;
    }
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
    const std::optional<QNetworkProxy> proxy = ProxyFor(next);
    if (!proxy) {
        Fail();
        return;
    }
    --redirectsLeft_;
    DropSocket();
    reader_.reset();
    url_ = next;
    proxy_ = *proxy;
    Connect();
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
    }
    StopWatching(watch_);
}

} // namespace quillora::query
