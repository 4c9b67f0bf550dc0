#include "handler.h"
#include "quillora/auth_schemes.h"

namespace quillora::proxyauth {
namespace {

// Among the Digest challenges this program can answer, SHA-256 before MD5;
// the first of each kind.
const challenge::Challenge* Strongest(const std::vector<const challenge::Challenge*>& mine) {
    const challenge::Challenge* best = nullptr;
    bool bestIsSha256 = false;
    for (const challenge::Challenge* digest : mine) {
        if (!DigestSupported(*digest)) {
            continue;
        }
        const std::string* algorithm = digest->Find("algorithm");
        const bool sha256 =
            algorithm != nullptr && QByteArray(algorithm->c_str()).toUpper().startsWith("SHA-256");
        if (best == nullptr || (sha256 && !bestIsSha256)) {
            best = digest;
            bestIsSha256 = sha256;
        }
    }
    return best;
}

class DigestHandler final : public Handler {
public:
    Scheme Kind() const override { return Scheme::Digest; }
    bool BindsConnection() const override { return false; }
    bool Finished() const override { return true; }

    std::optional<QByteArray> Start(const std::vector<const challenge::Challenge*>& mine,
                                    const Context& context) override {
        const challenge::Challenge* digest = Strongest(mine);
        if (digest == nullptr || !Usable(context.identity)) {
            return std::nullopt;
        }
        challenge_ = *digest;
        cnonce_ = RandomBytes(24).toBase64();
        count_ = 0;
        return Answer(context);
    }

    std::optional<QByteArray> Retry(const std::vector<const challenge::Challenge*>& mine,
                                    const Context& context) override {
        // Right credentials, an expired nonce: once per handshake.
        const challenge::Challenge* digest = Strongest(mine);
        const std::string* stale = digest != nullptr ? digest->Find("stale") : nullptr;
        if (staleRetried_ || stale == nullptr || QByteArray(stale->c_str()).toLower() != "true") {
            return std::nullopt;
        }
        staleRetried_ = true;
        return Start(mine, context);
    }

    std::optional<QByteArray> Ahead(const Context& context) override {
        // The same nonce, counted on. A nonce gone stale is retried once per
        // press, not once per request: a proxy that keeps calling it stale
        // across redirects gets no more.
        return Answer(context);
    }

private:
    std::optional<QByteArray> Answer(const Context& context) {
        ++count_;
        return DigestAnswer(challenge_, context.identity.user, context.identity.password,
                            context.method, context.target, cnonce_, count_);
    }

    challenge::Challenge challenge_;
    QByteArray cnonce_;
    std::uint32_t count_ = 0;
    bool staleRetried_ = false;
};

} // namespace

std::unique_ptr<Handler> MakeDigest() {
    return std::make_unique<DigestHandler>();
}

} // namespace quillora::proxyauth
