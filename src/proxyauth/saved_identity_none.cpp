#include "system_context.h"

namespace quillora::proxyauth {

// No store of saved credentials here: the proxy setting's own user and
// password are all there is.
std::optional<Identity> SavedIdentity(const QString&, quint16) {
    return std::nullopt;
}

} // namespace quillora::proxyauth
