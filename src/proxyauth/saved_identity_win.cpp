#include "system_context.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincred.h>

namespace quillora::proxyauth {

// The generic credential saved in the Credential Manager under the proxy's
// "host:port", as the user typed the proxy in the Internet settings (an
// IPv6 literal in brackets: "[::1]:3128"). Its password is kept as Windows
// stores it: UTF-16 in the credential's blob.
std::optional<Identity> SavedIdentity(const QString& host, quint16 port) {
    const QString written = host.contains(u':') ? u'[' + host + u']' : host;
    const QString target = written + u':' + QString::number(port);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(reinterpret_cast<LPCWSTR>(target.utf16()), CRED_TYPE_GENERIC, 0, &credential)) {
        return std::nullopt;
    }
    Identity identity;
    if (credential->UserName != nullptr) {
        identity.user = QString::fromWCharArray(credential->UserName);
    }
    if (credential->CredentialBlob != nullptr) {
        identity.password =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(credential->CredentialBlob),
                               static_cast<qsizetype>(credential->CredentialBlobSize / 2));
    }
    CredFree(credential);
    if (identity.user.isEmpty()) {
        return std::nullopt;
    }
    return identity;
}

} // namespace quillora::proxyauth
