#pragma once

// Answering one proxy's demands for credentials (407) during one request,
// with the strongest scheme the proxy offers that this platform can answer:
// Negotiate, NTLM (v2 only), Digest, Basic. Credentials go out only in a
// scheme the proxy asked for. Where they come from is the platform's way:
// the proxy setting's user and password, the user's Kerberos ticket, the
// logged-on user, or the credential the user saved for the proxy.
//
// A handshake has a fixed shape, and anything else ends it: a 407 after the
// last answer the scheme has (the credentials were refused), a scheme
// switched in the middle, a challenge that cannot be read. The caller bounds
// the number of requests as well.

#include "quillora/challenge.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillora::proxyauth {

class SystemContext;

// Credentials for the proxy, as the setting or the user's store gives them.
struct Identity {
    QString user; // "DOMAIN\user" for NTLM where a domain is needed
    QString password;
};

class Authenticator final {
public:
    // The proxy as written in the setting, and the user and password that
    // came with it (empty when none did).
    Authenticator(QString host, quint16 port, Identity fromSetting);
    ~Authenticator();
    Authenticator(const Authenticator&) = delete;
    Authenticator& operator=(const Authenticator&) = delete;

    // The value of Proxy-Authorization for the next request of `method` to
    // `uri`, answering a 407 with these Proxy-Authenticate field values; or
    // nothing: the request has failed.
    std::optional<QByteArray> Respond(const std::vector<std::string>& challengeFields,
                                      const QByteArray& method, const QByteArray& uri);
    // Whether the scheme in use authenticates the connection (NTLM,
    // Negotiate): its next request must go on the same connection.
    bool ConnectionBound() const;

private:
    enum class Scheme { None, Negotiate, Ntlm, SystemNtlm, Digest, Basic };
    enum class Step {
        Fresh,     // nothing sent yet
        Continues, // the scheme expects another challenge
        Final,     // the last answer of the scheme went out
    };

    std::optional<QByteArray> Start(const std::vector<challenge::Challenge>& offered,
                                    const QByteArray& method, const QByteArray& uri);
    std::optional<QByteArray> Continue(const std::vector<challenge::Challenge>& offered);
    std::optional<QByteArray> Again(const std::vector<challenge::Challenge>& offered,
                                    const QByteArray& method, const QByteArray& uri);
    // The saved credential for this proxy where the platform keeps one,
    // else the setting's; looked up once.
    const Identity& Credentials();

    QString host_;
    quint16 port_;
    Identity fromSetting_;
    std::optional<Identity> credentials_;
    bool savedFound_ = false;
    Scheme scheme_ = Scheme::None;
    Step step_ = Step::Fresh;
    bool staleRetried_ = false;
    std::unique_ptr<SystemContext> context_;
};

} // namespace quillora::proxyauth
