/*
 * Answers Negotiate through the platform's security context, which turns each token from the proxy
 * into the next one to send. Start opens the context with the saved credential when one exists, or
 * with none, and sends its first token; Continue feeds each decoded proxy token to the same
 * context.
 */
#include "handler.h"
#include "token.h"

namespace quillora::proxyauth {
namespace {

// Negotiate through the platform's security layer: the user's Kerberos
// ticket, or Windows' own logon or saved credential.
class NegotiateHandler final : public Handler {
public:
    Scheme Kind() const override { return Scheme::Negotiate; }
    bool BindsConnection() const override { return true; }
    bool Finished() const override { return finished_; }

    std::optional<QByteArray> Start(const std::vector<const challenge::Challenge*>&,
                                    const Context& context) override {
        // A saved credential that is not Usable ends the scheme here instead of falling back to
        // the platform's own logon.
        if (context.saved && !Usable(context.identity)) {
            return std::nullopt;
        }
        context_ = StartContext(Package::Negotiate, context.proxy.host,
                                context.saved ? &context.identity : nullptr);
        return context_ ? Next({}) : std::nullopt;
    }

    std::optional<QByteArray> Continue(const std::vector<const challenge::Challenge*>& mine,
                                       const Context&) override {
        const std::optional<QByteArray> token = TokenOf(mine);
        return token ? Next(*token) : std::nullopt;
    }

private:
    std::optional<QByteArray> Next(const QByteArray& fromProxy) {
        const std::optional<Token> token = context_->Step(fromProxy);
        // An empty token means nothing can be sent; `done` from the context decides whether Login
        // still expects another challenge.
        if (!token || token->bytes.isEmpty()) {
            return std::nullopt;
        }
        finished_ = token->done;
        return "Negotiate " + token->bytes.toBase64();
    }

    std::unique_ptr<SystemContext> context_;
    bool finished_ = false;
};

} // namespace

std::unique_ptr<Handler> MakeNegotiate() {
    return std::make_unique<NegotiateHandler>();
}

} // namespace quillora::proxyauth
