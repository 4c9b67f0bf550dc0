#pragma once

// One login scheme's side of a handshake with one proxy. The login of the
// press (Login) picks the handler, bounds the handshakes and decides where
// an answer may go; a handler only makes answers, and says whether they
// bind the connection they ran on.

#include "quillora/challenge.h"
#include "quillora/login.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace quillora::proxyauth {

// Strongest first: the order in which offers are taken up.
enum class Scheme { Negotiate, Ntlm, Digest, Basic };
inline constexpr std::array kStrongestFirst{Scheme::Negotiate, Scheme::Ntlm, Scheme::Digest,
                                            Scheme::Basic};

// The scheme's name as the challenge parser keeps it (lower case).
const char* SchemeName(Scheme scheme);

// What a handler may use for one answer.
struct Context {
    const Proxy& proxy;
    // The saved credential for the proxy where the platform keeps one, else
    // the setting's; `saved` tells which.
    const Identity& identity;
    bool saved;
    const QByteArray& method;
    const QByteArray& target;
};

class Handler {
public:
    virtual ~Handler() = default;

    virtual Scheme Kind() const = 0;
    // Whether an accepted handshake authenticates the connection it ran on
    // rather than the requests (NTLM, Negotiate).
    virtual bool BindsConnection() const = 0;

    // The first answer to the proxy's challenges of this scheme (`mine`);
    // nothing when this scheme cannot answer them here.
    virtual std::optional<QByteArray> Start(const std::vector<const challenge::Challenge*>& mine,
                                            const Context& context) = 0;
    // Whether the last answer of the handshake has gone out.
    virtual bool Finished() const = 0;
    // The next answer of a handshake that is not finished, from the proxy's
    // next challenges of this scheme; nothing when it cannot go on.
    virtual std::optional<QByteArray> Continue(const std::vector<const challenge::Challenge*>&,
                                               const Context&) {
        return std::nullopt;
    }
    // A 407 after the last answer that still is no refusal (a Digest nonce
    // gone stale), answered once; nothing otherwise.
    virtual std::optional<QByteArray> Retry(const std::vector<const challenge::Challenge*>&,
                                            const Context&) {
        return std::nullopt;
    }
    // The answer for a later request to the proxy that accepted this
    // handshake, sent before it asks; nothing for a connection-bound scheme.
    virtual std::optional<QByteArray> Ahead(const Context&) { return std::nullopt; }
};

// One handler per scheme, each in a file of its own.
std::unique_ptr<Handler> MakeBasic();
std::unique_ptr<Handler> MakeDigest();
std::unique_ptr<Handler> MakeNtlm();
std::unique_ptr<Handler> MakeNegotiate();

// Whether a credential can go out at all: a user name, no control character
// in it or in the password.
bool Usable(const Identity& identity);

// Random bytes for a cnonce or a client challenge.
QByteArray RandomBytes(qsizetype count);

} // namespace quillora::proxyauth
