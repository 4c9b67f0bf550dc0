#include "handler.h"
#include "quillora/auth_schemes.h"

namespace quillora::proxyauth {
namespace {

class BasicHandler final : public Handler {
public:
    Scheme Kind() const override { return Scheme::Basic; }
    bool BindsConnection() const override { return false; }
    bool Finished() const override { return true; }

    std::optional<QByteArray> Start(const std::vector<const challenge::Challenge*>&,
                                    const Context& context) override {
        return Ahead(context);
    }

    std::optional<QByteArray> Ahead(const Context& context) override {
        // The form has no room for a colon in the user name: the proxy
        // would read the rest as the password.
        if (!Usable(context.identity) || context.identity.user.contains(u':')) {
            return std::nullopt;
        }
        return BasicAnswer(context.identity.user, context.identity.password);
    }
};

} // namespace

std::unique_ptr<Handler> MakeBasic() {
    return std::make_unique<BasicHandler>();
}

} // namespace quillora::proxyauth
