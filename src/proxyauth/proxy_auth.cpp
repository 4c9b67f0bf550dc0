/*
 * Answers the 407s of a single request for one proxy, using a step/scheme state machine. Respond
 * parses the challenges and sends them to Start, Continue or Again according to step_. Start picks
 * the scheme (Negotiate, the platform's NTLM, this program's NTLMv2, Digest, Basic) and records it
 * in scheme_ and step_. Continue carries a connection-bound handshake forward. Again allows only a
 * single stale-nonce Digest retry. Credentials is read once and shared by every step.
 */
#include "quillora/proxy_auth.h"

#include "quillora/auth_schemes.h"
#include "system_context.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <span>

namespace quillora::proxyauth {
namespace {

QByteArray RandomBytes(qsizetype count) {
    QByteArray out(count, '\0');
    QRandomGenerator::system()->generate(out.begin(), out.end());
    return out;
}

// Now as a FILETIME: 100 ns since 1601.
std::uint64_t FileTimeNow() {
    constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;
    // Milliseconds times 10000 gives 100 ns units: 1 ms after the Unix epoch is kUnixEpoch +
    // 10000.
    return kUnixEpoch + static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()) * 10000;
}

// The pointers point into `offered` and are valid only while it lives.
std::vector<const challenge::Challenge*> OfScheme(const std::vector<challenge::Challenge>& offered,
                                                  const char* scheme) {
    std::vector<const challenge::Challenge*> out;
    for (const challenge::Challenge& challenge : offered) {
        if (challenge.scheme == scheme) {
            out.push_back(&challenge);
        }
    }
    return out;
}

// The token a connection-bound scheme's challenge carries, decoded; nothing
// when there is none or it is no base64.
std::optional<QByteArray> TokenOf(const std::vector<challenge::Challenge>& offered,
                                  const char* scheme) {
    const std::vector<const challenge::Challenge*> mine = OfScheme(offered, scheme);
    // Exactly one challenge of the scheme with a non-empty token, valid base64 that decodes to at
    // least one byte; anything else gives nothing.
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

// Among Digest challenges this program can answer, SHA-256 before MD5;
// the first of each kind.
const challenge::Challenge* StrongestDigest(const std::vector<challenge::Challenge>& offered) {
    const challenge::Challenge* best = nullptr;
    bool bestIsSha256 = false;
    for (const challenge::Challenge* digest : OfScheme(offered, "digest")) {
        if (!DigestSupported(*digest)) {
            continue;
        }
        const std::string* algorithm = digest->Find("algorithm");
        // The check ignores case, and startsWith also matches "SHA-256-sess".
        const bool sha256 =
            algorithm != nullptr && QByteArray(algorithm->c_str()).toUpper().startsWith("SHA-256");
        // A later challenge replaces the current best only when it is SHA-256 and the best is not.
        // Example: MD5, SHA-256, SHA-256-sess gives the second.
        if (best == nullptr || (sha256 && !bestIsSha256)) {
            best = digest;
            bestIsSha256 = sha256;
        }
    }
    return best;
}

} // namespace

Authenticator::Authenticator(QString host, quint16 port, Identity fromSetting)
    : host_(std::move(host)), port_(port), fromSetting_(std::move(fromSetting)) {}

Authenticator::~Authenticator() = default;

bool Authenticator::ConnectionBound() const {
    // None, Digest and Basic do not bind the connection.
    return scheme_ == Scheme::Negotiate || scheme_ == Scheme::Ntlm || scheme_ == Scheme::SystemNtlm;
}

const Identity& Authenticator::Credentials() {
    // savedFound_ is set on this first lookup, and Start reads it to decide whether the platform
    // context gets an explicit identity.
    if (!credentials_) {
        std::optional<Identity> saved = SavedIdentity(host_, port_);
        savedFound_ = saved.has_value();
        credentials_ = saved ? std::move(*saved) : fromSetting_;
    }
    return *credentials_;
}

std::optional<QByteArray> Authenticator::Respond(const std::vector<std::string>& challengeFields,
                                                 const QByteArray& method, const QByteArray& uri) {
    const std::optional<std::vector<challenge::Challenge>> offered =
        challenge::Parse(challengeFields);
    if (!offered) {
        return std::nullopt;
    }
    std::optional<QByteArray> answer;
    // Fresh opens a handshake, Continues goes on with the one under way, and Final means the last
    // answer was refused or went stale.
    switch (step_) {
    case Step::Fresh:
        answer = Start(*offered, method, uri);
        break;
    case Step::Continues:
        answer = Continue(*offered);
        break;
    case Step::Final:
        answer = Again(*offered, method, uri);
        break;
    }
    // Failure leaves step_ Final and scheme_ None, so every later Respond reaches Again, which
    // gives nothing because the scheme is not Digest: after one failure, the request cannot get
    // another answer.
    if (!answer) {
        // Nothing more will be tried for this request.
        step_ = Step::Final;
        scheme_ = Scheme::None;
        context_.reset();
    }
    return answer;
}

std::optional<QByteArray> Authenticator::Start(const std::vector<challenge::Challenge>& offered,
                                               const QByteArray& method, const QByteArray& uri) {
    const Identity& identity = Credentials();
    // The platform context gets an identity only when a saved credential exists; otherwise it is
    // passed null.
    const Identity* explicitIdentity = savedFound_ ? &identity : nullptr;
    const auto system = [&](Package package, Scheme scheme,
                            const char* word) -> std::optional<QByteArray> {
        // The lambda changes context_, scheme_ and step_ only on success, so a failed Negotiate
        // attempt leaves the state clean for NTLM.
        std::unique_ptr<SystemContext> context = StartContext(package, host_, explicitIdentity);
        if (!context) {
            return std::nullopt;
        }
        const std::optional<Token> token = context->Step({});
        if (!token || token->bytes.isEmpty()) {
            return std::nullopt;
        }
        context_ = std::move(context);
        scheme_ = scheme;
        step_ = token->done ? Step::Final : Step::Continues;
        return QByteArray(word) + ' ' + token->bytes.toBase64();
    };

    if (!OfScheme(offered, "negotiate").empty()) {
        if (std::optional<QByteArray> answer =
                system(Package::Negotiate, Scheme::Negotiate, "Negotiate")) {
            return answer;
        }
    }
    if (!OfScheme(offered, "ntlm").empty()) {
        if (std::optional<QByteArray> answer = system(Package::Ntlm, Scheme::SystemNtlm, "NTLM")) {
            return answer;
        }
        // This program's NTLMv2 fallback: the NEGOTIATE message goes out now, and Continue parses
        // the server's challenge.
        if (!identity.user.isEmpty()) {
            scheme_ = Scheme::Ntlm;
            step_ = Step::Continues;
            return NtlmNegotiate();
        }
    }
    // Digest and Basic both need a user name.
    if (identity.user.isEmpty()) {
        return std::nullopt;
    }
    if (const challenge::Challenge* digest = StrongestDigest(offered)) {
        std::optional<QByteArray> answer = DigestAnswer(*digest, identity.user, identity.password,
                                                        method, uri, RandomBytes(24).toBase64());
        if (answer) {
            scheme_ = Scheme::Digest;
            step_ = Step::Final;
            return answer;
        }
    }
    if (!OfScheme(offered, "basic").empty()) {
        scheme_ = Scheme::Basic;
        step_ = Step::Final;
        return BasicAnswer(identity.user, identity.password);
    }
    return std::nullopt;
}

std::optional<QByteArray>
Authenticator::Continue(const std::vector<challenge::Challenge>& offered) {
    // The platform's NTLM and this program's NTLM both read challenges of scheme "ntlm".
    const char* word = scheme_ == Scheme::Negotiate ? "negotiate" : "ntlm";
    const std::optional<QByteArray> token = TokenOf(offered, word);
    if (!token) {
        return std::nullopt; // the scheme was switched, or its token is garbage
    }
    if (scheme_ == Scheme::Ntlm) {
        const std::optional<challenge::NtlmChallenge> challenge = challenge::ParseNtlmChallenge(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(token->constData()),
                                          static_cast<std::size_t>(token->size())));
        if (!challenge) {
            return std::nullopt;
        }
        const Identity& identity = Credentials();
        QByteArray answer = NtlmAuthenticate(*challenge, SplitDomain(identity.user),
                                             identity.password, RandomBytes(8), FileTimeNow());
        if (answer.isEmpty()) {
            return std::nullopt;
        }
        step_ = Step::Final;
        return answer;
    }
    // Without a platform context there is no next token, and the handshake fails.
    const std::optional<Token> next = context_ ? context_->Step(*token) : std::nullopt;
    if (!next || next->bytes.isEmpty()) {
        return std::nullopt;
    }
    step_ = next->done ? Step::Final : Step::Continues;
    return QByteArray(scheme_ == Scheme::Negotiate ? "Negotiate " : "NTLM ") +
           next->bytes.toBase64();
}

std::optional<QByteArray> Authenticator::Again(const std::vector<challenge::Challenge>& offered,
                                               const QByteArray& method, const QByteArray& uri) {
    // Only Digest may answer again, once: the credentials were right but the
    // nonce had expired (stale=true). Anything else means they were refused.
    if (scheme_ != Scheme::Digest || staleRetried_) {
        return std::nullopt;
    }
    const challenge::Challenge* digest = StrongestDigest(offered);
    const std::string* stale = digest != nullptr ? digest->Find("stale") : nullptr;
    // The check ignores case; with no supported Digest challenge in this 407, digest is null and
    // there is no retry.
    if (stale == nullptr || QByteArray(stale->c_str()).toLower() != "true") {
        return std::nullopt;
    }
    // Set before the answer is computed, so even a failed answer uses up the single retry.
    staleRetried_ = true;
    const Identity& identity = Credentials();
    return DigestAnswer(*digest, identity.user, identity.password, method, uri,
                        RandomBytes(24).toBase64());
}

} // namespace quillora::proxyauth
