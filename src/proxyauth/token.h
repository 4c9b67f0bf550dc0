#pragma once

// What the connection-bound schemes (NTLM, Negotiate) share: a challenge
// that carries one base64 token, and the platform's context that answers it.

#include "handler.h"
#include "system_context.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace quillora::proxyauth {

// The token of the one challenge of the scheme, decoded; nothing when there
// is none, several, or it is no base64.
std::optional<QByteArray> TokenOf(const std::vector<const challenge::Challenge*>& mine);

} // namespace quillora::proxyauth
