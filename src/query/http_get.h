#pragma once

// One HTTP/1.1 GET as the rate query needs it: sent once, over a connection
// that carries nothing else, and never sent again, whatever the other end
// does. Redirects are followed, each over a connection of its own. This is
// the connection's side only (proxy, TLS, redirects); the answer is read by
// quillora_reply, which bounds every part of it: the header section, the
// body as received and the body as decoded.
//
// The toolkit's own HTTP client resends a request by itself when the
// connection ends before a whole status line and header have come (up to
// three times, whatever the method), so a server that hangs up or answers
// with garbage saw up to four requests per press; it also decodes gzip and
// deflate bodies past any limit the reader sets. Hence this small client.
//
// Every request to an HTTP proxy is ours, the tunnel's included: for https
// the connection to the proxy is a plain socket that sends CONNECT itself,
// reads the proxy's answer with quillora_reply, and only then starts TLS
// with the server's name to verify. The toolkit's socket is never given a
// proxy user or password, so no login happens outside proxyauth::Login,
// which every request of the exchange (redirects included) asks for its
// Proxy-Authorization and tells of every 407 and closed connection; it
// bounds the handshakes of the whole exchange. After a 407 the request goes
// again on the same connection while the proxy keeps it, else on a new one
// (which NTLM and Negotiate cannot move to mid-handshake). The way to
// the server comes from route.h: the next hop is tried only when the current
// proxy could not be connected to and nothing has been sent; a proxy that
// cannot be reached as the last hop, a refused tunnel or a failed TLS
// handshake ends the exchange, and nothing goes anywhere else.

#include "quillora/login.h"
#include "quillora/reply.h"
#include "quillora/text.h"

#include <QAbstractSocket>
#include <QNetworkProxy>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace quillora::query {
class RouteLookup;
}

namespace quillora::query {

class HttpGet final {
public:
    // Redirects followed before giving up: the toolkit's own default.
    static constexpr int kRedirects = 50;

    // `bodyLimit` bounds the body both as received and as decoded. `proxies`,
    // when not empty, stands in for the system's answer for every URL
    // (entries of type DefaultProxy name no way and are passed over).
    HttpGet(QUrl url, std::int64_t bodyLimit, std::vector<QNetworkProxy> proxies = {});
    ~HttpGet();
    HttpGet(const HttpGet&) = delete;
    HttpGet& operator=(const HttpGet&) = delete;

    // Called when the answer moves on: its header has come, a redirect is
    // being followed, or body bytes have arrived. Not for header bytes, so
    // a header dripped byte by byte counts as no progress.
    std::function<void()> progressed;
    // Called once, when the exchange has ended either way; not after Abort.
    std::function<void()> finished;

    // Asks for the route and connects. May end the exchange at once (an
    // address that cannot be used); the system's proxy setting answers
    // later, through the caller's event loop.
    void Start();
    // Ends the exchange now, as a failure; no call of `finished` follows.
    void Abort();

    // The exchange has ended, either way.
    bool Finished() const { return stage_ == Stage::Done || stage_ == Stage::Failed; }
    // Whether a whole answer came in: any status, but not a proxy's demand
    // for credentials.
    bool Answered() const { return stage_ == Stage::Done; }
    // The answer's body, decoded; empty unless Answered.
    const text::ByteSet& Body() const;

private:
    enum class Stage { Idle, Routing, Connecting, Reading, Done, Failed };

    // Asks for the hops to the current URL; OnRoute takes the answer.
    void Route();
    void OnRoute(std::vector<QNetworkProxy> hops);
    void Connect();
    // Asks the proxy for a tunnel to the server (CONNECT).
    void SendConnect();
    // The proxy has opened the tunnel: TLS with the server, through it.
    void StartTls();
    // The proxy in use, as the login knows it.
    proxyauth::Proxy LoginProxy() const;
    // Moves on to the next hop, when nothing has been sent yet; false when
    // there is none.
    bool NextProxy();
    // The socket goes through the proxy itself (SOCKS) rather than to it as
    // to a server.
    bool Tunnelled() const;
    QByteArray RequestTarget() const;
    void SendRequest();
    // A 407 whose answer has been worked out has been read to its end.
    void Authenticate();
    void OnReadable();
    void OnClosed();
    void OnError(QAbstractSocket::SocketError error);
    // Hands the bytes the socket holds to the reader and acts on what it
    // has made of them.
    void Read();
    // Acts on what the reader has made of the bytes so far.
    void AfterInput();
    void Redirect();
    void Succeed();
    void Fail();
    void DropSocket();

    QUrl url_;
    std::vector<QNetworkProxy> givenProxies_;
    // The reading of the system's setting for the current URL; kept until
    // the next, since its answer arrives through an object it owns.
    std::unique_ptr<RouteLookup> lookup_;
    // The hops for the current URL in order, and the one in use.
    std::vector<QNetworkProxy> proxies_;
    std::size_t proxyAt_ = 0;
    QNetworkProxy proxy_;
    std::int64_t limit_;
    int redirectsLeft_ = kRedirects;

    Stage stage_ = Stage::Idle;
    std::unique_ptr<QTcpSocket> socket_;
    // Sockets of earlier hops, closed and cut off, deleted with this object
    // rather than from inside their own signals.
    std::vector<std::unique_ptr<QTcpSocket>> retired_;
    // A second handle on the connection, so that how it ended can be asked
    // after the toolkit has let go of its own (-1: none).
    int watch_ = -1;
    // Over TLS, whether the other end closed the session itself: without
    // that, the end of the connection may be anybody's.
    bool tlsClosed_ = false;

    // The answer on the current connection.
    std::optional<reply::Reader> reader_;
    bool headSeen_ = false;
    std::int64_t sentSeen_ = 0;

    // Requests sent for the current URL; once one has gone out, no other
    // proxy is tried.
    int requests_ = 0;
    // The connections of the exchange, numbered for the login, and whether
    // the current one is still asking the proxy for its tunnel.
    int connection_ = 0;
    bool tunnelling_ = false;
    // The proxy login of the whole exchange, redirects included.
    proxyauth::Login login_;
    // A 407 has been answered; the request goes again once its body is read.
    bool authPending_ = false;
};

} // namespace quillora::query
