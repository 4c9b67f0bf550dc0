#pragma once

// The platform's own security layer, where it answers a scheme itself:
// Negotiate through GSSAPI and the user's Kerberos ticket on Linux; NTLM and
// Negotiate through SSPI on Windows, as the logged-on user or with a saved
// credential. CMake picks the file.

#include "quillora/login.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace quillora::proxyauth {

enum class Package { Negotiate, Ntlm };

struct Token {
    QByteArray bytes;
    // The context needs no further token from the server.
    bool done = false;
};

class SystemContext {
public:
    virtual ~SystemContext() = default;
    // The next token for the proxy, from the proxy's last one (empty at the
    // start); nothing when the context cannot go on.
    virtual std::optional<Token> Step(const QByteArray& fromServer) = 0;
};

// A context for the service "HTTP@<host>", with `identity` when given and the
// platform's default credentials otherwise; nothing when the platform does
// not answer `package` itself.
std::unique_ptr<SystemContext> StartContext(Package package, const QString& host,
                                            const Identity* identity);

// The credential the user saved for the proxy "<host>:<port>", where the
// platform has such a store.
std::optional<Identity> SavedIdentity(const QString& host, quint16 port);

} // namespace quillora::proxyauth
