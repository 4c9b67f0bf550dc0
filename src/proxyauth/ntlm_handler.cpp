#include "handler.h"
#include "quillora/auth_schemes.h"
#include "token.h"

#include <QDateTime>
#include <span>

namespace quillora::proxyauth {
namespace {

// Now as a FILETIME: 100 ns since 1601.
std::uint64_t FileTimeNow() {
    constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;
    return kUnixEpoch + static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch()) * 10000;
}

// NTLM: the platform's own where it has one (Windows, as the logged-on user
// or with the saved credential), else this program's NTLMv2 with the
// credential at hand.
class NtlmHandler final : public Handler {
public:
    Scheme Kind() const override { return Scheme::Ntlm; }
    bool BindsConnection() const override { return true; }
    bool Finished() const override { return finished_; }

    std::optional<QByteArray> Start(const std::vector<const challenge::Challenge*>&,
                                    const Context& context) override {
        const bool usable = Usable(context.identity);
        if (!context.saved || usable) {
            context_ = StartContext(Package::Ntlm, context.proxy.host,
                                    context.saved ? &context.identity : nullptr);
        }
        if (context_) {
            const std::optional<Token> token = context_->Step({});
            if (token && !token->bytes.isEmpty()) {
                finished_ = token->done;
                return "NTLM " + token->bytes.toBase64();
            }
            context_.reset();
        }
        if (!usable) {
            return std::nullopt;
        }
        return NtlmNegotiate();
    }

    std::optional<QByteArray> Continue(const std::vector<const challenge::Challenge*>& mine,
                                       const Context& context) override {
        const std::optional<QByteArray> token = TokenOf(mine);
        if (!token) {
            return std::nullopt; // the scheme was switched, or its token is garbage
        }
        if (context_) {
            const std::optional<Token> next = context_->Step(*token);
            if (next && !next->bytes.isEmpty()) {
                finished_ = next->done;
                return "NTLM " + next->bytes.toBase64();
            }
            // The platform's NTLM started as the logged-on user but cannot
            // finish (no domain logon): the same challenge is answered with
            // the credential at hand, on the same connection.
            context_.reset();
        }
        return Own(*token, context.identity);
    }

private:
    std::optional<QByteArray> Own(const QByteArray& token, const Identity& identity) {
        const std::optional<challenge::NtlmChallenge> challenge = challenge::ParseNtlmChallenge(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(token.constData()),
                                          static_cast<std::size_t>(token.size())));
        if (!challenge || !Usable(identity)) {
            return std::nullopt;
        }
        QByteArray answer = NtlmAuthenticate(*challenge, SplitDomain(identity.user),
                                             identity.password, RandomBytes(8), FileTimeNow());
        if (answer.isEmpty()) {
            return std::nullopt;
        }
        finished_ = true;
        return answer;
    }

    std::unique_ptr<SystemContext> context_;
    bool finished_ = false;
};

} // namespace

std::unique_ptr<Handler> MakeNtlm() {
    return std::make_unique<NtlmHandler>();
}

} // namespace quillora::proxyauth
