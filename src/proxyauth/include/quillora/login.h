#pragma once

// The proxy login of one press: every request the press sends to a proxy,
// the tunnel's CONNECT and the GET alike, redirects included, asks this one
// object for its Proxy-Authorization, and tells it of each 407 and each
// connection that closed. Nothing else about the login lives anywhere else.
//
// Rules it keeps, whatever the proxies do:
// - At most kHandshakes handshakes per press. A handshake starts with a 407
//   to a request that carried no credentials, or that carried ones the
//   proxy has now refused; a fresh 407 past the bound ends the press.
// - The strongest scheme the proxy offers that this platform can answer
//   goes first (Negotiate, NTLM, Digest, Basic); when the proxy refuses it,
//   the next one it offered, once each, within the same bound.
// - Credentials go only to the proxy that asked, in a scheme it offered in
//   this press. Once a proxy has accepted a scheme, later requests of the
//   press to it carry it at once: Basic as it was, Digest with the next
//   nonce count; NTLM and Negotiate authenticate only the connection they
//   ran on, so they are never sent ahead.
// - A credential holding a control character is never sent, in any scheme.
// - A handshake has a fixed shape: a scheme switched in its middle, a
//   challenge that cannot be read or a connection-bound handshake whose
//   connection closed ends the press.

#include "quillora/challenge.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillora::proxyauth {

// Credentials for the proxy, as the setting or the user's store gives them.
struct Identity {
    QString user; // "DOMAIN\user" for NTLM where a domain is needed
    QString password;
};

// A proxy as the setting names it, with the user and password that came
// with it (empty when none did).
struct Proxy {
    QString host;
    quint16 port = 0;
    Identity fromSetting;
};

// One request about to go to a proxy. `connection` tells the caller's
// connections apart: a number never reused within the press.
struct Request {
    Proxy proxy;
    int connection = 0;
    QByteArray method; // GET, CONNECT
    QByteArray target; // as on the request line
};

class Handler;

class Login final {
public:
    // Handshakes per press: room for the GET's and the tunnel's, or for one
    // refused scheme and the next.
    static constexpr int kHandshakes = 2;

    Login();
    ~Login();
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    // The Proxy-Authorization value for this request: empty when it carries
    // none; nothing when the press must end without sending it.
    std::optional<QByteArray> Header(const Request& request);
    // The last request was answered with a 407 carrying these
    // Proxy-Authenticate values. False: the press ends here.
    bool Challenged(const std::vector<std::string>& challengeFields);
    // The connection has closed: whatever it authenticated is gone with it.
    void Closed(int connection);

    // Handshakes started so far in this press.
    int Handshakes() const { return handshakes_; }

private:
    // What the press has learnt about one proxy.
    struct Known;
    Known& KnownFor(const Proxy& proxy);
    // A 407 that opens a handshake: the strongest scheme offered that the
    // proxy has not refused in this press and that can answer.
    bool StartHandshake(const std::vector<challenge::Challenge>& offered, Known& proxy);
    bool End();

    int handshakes_ = 0;
    bool ended_ = false;
    std::vector<std::unique_ptr<Known>> known_;
    // The last request, and the handler whose answer it carried (none when
    // it carried nothing).
    std::optional<Request> last_;
    Handler* sentWith_ = nullptr;
    // The handshake under way: its proxy, the connection it runs on (-1
    // before its first answer went out), whether that connection closed,
    // and the answer the repeated request carries.
    std::unique_ptr<Handler> active_;
    Known* activeProxy_ = nullptr;
    int activeConnection_ = -1;
    bool activeBroken_ = false;
    std::optional<QByteArray> pending_;
};

} // namespace quillora::proxyauth
