#include "system_context.h"

namespace quillora::proxyauth {

// No security layer of the platform's to hand a scheme to.
std::unique_ptr<SystemContext> StartContext(Package, const QString&, const Identity*) {
    return nullptr;
}

} // namespace quillora::proxyauth
