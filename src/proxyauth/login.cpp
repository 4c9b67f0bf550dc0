/*
 * Hands out each request's Proxy-Authorization value and tracks, across every proxy of one press,
 * which handshake is under way and which scheme each proxy has accepted or refused. Header and
 * Challenged must alternate: Header gives the answer a 407 left pending, and Challenged turns the
 * next 407 into a continued step, a retry, or a fresh handshake with the next scheme. A request
 * that gets no 407 counts as acceptance; Header then moves a finished handshake into its proxy's
 * Known record. Closed discards whatever a closed connection had authenticated. Once End runs, the
 * press stays ended.
 */
#include "quillora/login.h"

#include "handler.h"
#include "quillora/auth_schemes.h"
#include "system_context.h"
#include "token.h"

#include <QRandomGenerator>
#include <algorithm>
#include <set>

namespace quillora::proxyauth {

const char* SchemeName(Scheme scheme) {
    switch (scheme) {
    case Scheme::Negotiate:
        return "negotiate";
    case Scheme::Ntlm:
        return "ntlm";
    case Scheme::Digest:
        return "digest";
    case Scheme::Basic:
        return "basic";
    }
    // Reached only for a value outside the four named schemes.
    return "";
}

// An empty user name is refused as well as a control character in either field.
bool Usable(const Identity& identity) {
    return !identity.user.isEmpty() && !HoldsControl(identity.user) &&
           !HoldsControl(identity.password);
}

QByteArray RandomBytes(qsizetype count) {
    QByteArray out(count, '\0');
    QRandomGenerator::system()->generate(out.begin(), out.end());
    return out;
}

std::optional<QByteArray> TokenOf(const std::vector<const challenge::Challenge*>& mine) {
    // Exactly one challenge of the scheme, carrying a token: two NTLM challenges in one 407, or
    // one without a token, give nothing, as does a token that is not valid base64 or decodes to no
    // bytes.
    if (mine.size() != 1 || mine.front()->token68.empty()) {
        return std::nullopt;
    }
    const std::string& token = mine.front()->token68;
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(token.data(), static_cast<qsizetype>(token.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return std::nullopt;
    }
    return decoded.decoded;
}

namespace {

std::unique_ptr<Handler> MakeHandler(Scheme scheme) {
    switch (scheme) {
    case Scheme::Negotiate:
        return MakeNegotiate();
    case Scheme::Ntlm:
        return MakeNtlm();
    case Scheme::Digest:
        return MakeDigest();
    case Scheme::Basic:
        return MakeBasic();
    }
    // StartHandshake passes only values from kStrongestFirst, so this is reached only for a value
    // outside the enum.
    return nullptr;
}

std::vector<const challenge::Challenge*> OfScheme(const std::vector<challenge::Challenge>& offered,
                                                  Scheme scheme) {
    // The pointers point into `offered` and must not outlive it; every caller here uses them
    // within the same call.
    std::vector<const challenge::Challenge*> out;
    for (const challenge::Challenge& challenge : offered) {
        if (challenge.scheme == SchemeName(scheme)) {
            out.push_back(&challenge);
        }
    }
    return out;
}

// Host names compare without regard to case; the port tells proxies on one
// host apart.
QString KeyOf(const Proxy& proxy) {
    // For example host "Proxy.Lan" and port 3128 give "proxy.lan:3128", the same key as
    // "PROXY.lan:3128".
    return proxy.host.toLower() + u':' + QString::number(proxy.port);
}

} // namespace

// Held through unique_ptr in known_, so the references KnownFor returns and activeProxy_ stay
// valid when the vector grows.
struct Login::Known {
    QString key;
    Proxy proxy;
    // Looked up once, at the first handshake with the proxy.
    std::optional<Identity> identity;
    bool saved = false;
    std::set<Scheme> refused;
    // The handshake the proxy accepted in this press, and the connection it
    // ran on.
    std::unique_ptr<Handler> accepted;
    int acceptedConnection = -1;

    // The first call fixes both `identity` and `saved` for the rest of the press; a saved
    // credential wins over the setting's even when it is not Usable.
    const Identity& Credentials() {
        if (!identity) {
            std::optional<Identity> found = SavedIdentity(proxy.host, proxy.port);
            saved = found.has_value();
            identity = found ? std::move(*found) : proxy.fromSetting;
        }
        return *identity;
    }
};

Login::Login() = default;
Login::~Login() = default;

Login::Known& Login::KnownFor(const Proxy& proxy) {
    const QString key = KeyOf(proxy);
    for (const std::unique_ptr<Known>& known : known_) {
        if (known->key == key) {
            return *known;
        }
    }
    auto known = std::make_unique<Known>();
    known->key = key;
    known->proxy = proxy;
    known_.push_back(std::move(known));
    return *known_.back();
}

// Returns false so that Challenged can end with `return End();`. ended_ is never cleared, so from
// here on Header gives nothing and Challenged ends again.
bool Login::End() {
    ended_ = true;
    pending_.reset();
    active_.reset();
    activeProxy_ = nullptr;
    sentWith_ = nullptr;
    return false;
}

std::optional<QByteArray> Login::Header(const Request& request) {
    if (ended_) {
        return std::nullopt;
    }
    Known& proxy = KnownFor(request.proxy);
    last_ = request;
    if (pending_) {
        // The repeat of a request the proxy answered with a 407: only to that
        // proxy, and for a connection-bound scheme only on the connection
        // its handshake runs on.
        if (activeProxy_ != &proxy || activeBroken_ ||
            (active_->BindsConnection() && activeConnection_ >= 0 &&
             activeConnection_ != request.connection)) {
            End();
            return std::nullopt;
        }
        // activeConnection_ is -1 until the first answer goes out, so that answer may use any
        // connection; from then on a connection-bound handshake is pinned to it.
        activeConnection_ = request.connection;
        sentWith_ = active_.get();
        // Taking the answer out and resetting pending_ makes each answer go out once; the next
        // Header without a 407 in between takes the acceptance path below.
        QByteArray answer = std::move(*pending_);
        pending_.reset();
        return answer;
    }
    // No 407 came since the last request: what it carried was accepted.
    if (active_ && sentWith_ == active_.get() && active_->Finished()) {
        activeProxy_->accepted = std::move(active_);
        activeProxy_->acceptedConnection = activeConnection_;
    }
    // A handshake that is not finished, or whose answer the last request did not carry, is dropped
    // here instead of being kept as accepted.
    active_.reset();
    activeProxy_ = nullptr;
    sentWith_ = nullptr;
    // Only a scheme that does not bind the connection (Basic, Digest) answers ahead; for NTLM or
    // Negotiate the request goes out with no header.
    if (proxy.accepted && !proxy.accepted->BindsConnection()) {
        const Context context{proxy.proxy, proxy.Credentials(), proxy.saved, request.method,
                              request.target};
        if (std::optional<QByteArray> ahead = proxy.accepted->Ahead(context)) {
            sentWith_ = proxy.accepted.get();
            return ahead;
        }
    }
    return QByteArray();
}

bool Login::Challenged(const std::vector<std::string>& challengeFields) {
    // A 407 after the press ended, before any request, or while the previous answer is still
    // waiting to go out breaks the alternation with Header and ends the press.
    if (ended_ || !last_ || pending_) {
        return End();
    }
    const std::optional<std::vector<challenge::Challenge>> offered =
        challenge::Parse(challengeFields);
    if (!offered) {
        return End();
    }
    Known& proxy = KnownFor(last_->proxy);
    const Context context{proxy.proxy, proxy.Credentials(), proxy.saved, last_->method,
                          last_->target};
    // The last request carried nothing, so this 407 opens a handshake.
    if (sentWith_ == nullptr) {
        return StartHandshake(*offered, proxy);
    }
    const std::vector<const challenge::Challenge*> mine = OfScheme(*offered, sentWith_->Kind());
    if (sentWith_ == active_.get() && !active_->Finished()) {
        // The next step of the handshake under way, or its end.
        pending_ = active_->Continue(mine, context);
        return pending_ ? true : End();
    }
    // The proxy turned down what the request carried.
    if (std::optional<QByteArray> again = sentWith_->Retry(mine, context)) {
        // A retry by the handler this proxy had accepted makes it the active handshake again,
        // unpinned, and it does not count against kHandshakes.
        if (proxy.accepted.get() == sentWith_) {
            active_ = std::move(proxy.accepted);
            activeProxy_ = &proxy;
            activeConnection_ = -1;
            activeBroken_ = false;
        }
        pending_ = std::move(again);
        return true;
    }
    // Refused: the scheme is barred for this proxy for the rest of the press, and the strongest
    // other offered scheme starts as a new handshake. Example: NTLM is refused on the first
    // handshake with Basic also offered, so Basic starts as the second; a refusal after that ends
    // the press.
    proxy.refused.insert(sentWith_->Kind());
    if (proxy.accepted.get() == sentWith_) {
        proxy.accepted.reset();
    }
    active_.reset();
    sentWith_ = nullptr;
    return StartHandshake(*offered, proxy);
}

bool Login::StartHandshake(const std::vector<challenge::Challenge>& offered, Known& proxy) {
    if (handshakes_ >= kHandshakes) {
        return End();
    }
    const Context context{proxy.proxy, proxy.Credentials(), proxy.saved, last_->method,
                          last_->target};
    for (const Scheme scheme : kStrongestFirst) {
        const std::vector<const challenge::Challenge*> mine = OfScheme(offered, scheme);
        // Schemes not offered in this 407, or already refused by this proxy, are skipped.
        if (mine.empty() || proxy.refused.count(scheme) > 0) {
            continue;
        }
        std::unique_ptr<Handler> handler = MakeHandler(scheme);
        // A handler whose Start gives nothing is passed over without counting a handshake, and the
        // next weaker scheme is tried.
        if (std::optional<QByteArray> answer = handler->Start(mine, context)) {
            ++handshakes_;
            active_ = std::move(handler);
            activeProxy_ = &proxy;
            activeConnection_ = -1;
            activeBroken_ = false;
            pending_ = std::move(answer);
            return true;
        }
    }
    return End();
}

void Login::Closed(int connection) {
    // A handshake still under way is only marked broken, so the next Header ends the press; an
    // accepted connection-bound handshake on that connection is dropped and never reused.
    if (active_ && active_->BindsConnection() && activeConnection_ == connection) {
        activeBroken_ = true;
    }
    for (const std::unique_ptr<Known>& known : known_) {
        if (known->accepted && known->accepted->BindsConnection() &&
            known->acceptedConnection == connection) {
            known->accepted.reset();
        }
    }
}

} // namespace quillora::proxyauth
