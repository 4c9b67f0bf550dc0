/*
 * Wraps Windows SSPI for a proxy login. StartContext acquires an outbound credential handle for
 * Negotiate or NTLM, either the logged-on user's when no identity is given or one built from the
 * given identity. It then hands that handle, with the target name "HTTP/<host>", to an
 * SspiContext. The caller then calls Step repeatedly: first with nothing, then with each server
 * token, until a token reports done.
 */
#include "system_context.h"

#include <vector>
#include <windows.h>
// After windows.h, whose types it uses.
#define SECURITY_WIN32
#include <security.h>

namespace quillora::proxyauth {
namespace {

// No token of either package comes near this.
constexpr unsigned long kMaxTokenBytes = 64 * 1024;

// A context of Windows' own NTLM or Negotiate: as the logged-on user, so a
// domain user needs nothing, or with the credential saved for the proxy.
class SspiContext final : public SystemContext {
public:
    // Takes over the credential handle, which the destructor frees, so copying is deleted below.
    SspiContext(CredHandle credentials, std::wstring target)
        : credentials_(credentials), target_(std::move(target)) {}
    ~SspiContext() override {
        if (hasContext_) {
            DeleteSecurityContext(&context_);
        }
        FreeCredentialsHandle(&credentials_);
    }
    SspiContext(const SspiContext&) = delete;
    SspiContext& operator=(const SspiContext&) = delete;

    std::optional<Token> Step(const QByteArray& fromServer) override {
        // After the first step, an empty server token leaves nothing to continue with, and a
        // finished context never steps again.
        if (done_ || (hasContext_ && fromServer.isEmpty())) {
            return std::nullopt;
        }
        SecBuffer inBuffer{static_cast<unsigned long>(fromServer.size()), SECBUFFER_TOKEN,
                           const_cast<char*>(fromServer.constData())};
        SecBufferDesc input{SECBUFFER_VERSION, 1, &inBuffer};
        std::vector<char> out(kMaxTokenBytes);
        SecBuffer outBuffer{kMaxTokenBytes, SECBUFFER_TOKEN, out.data()};
        SecBufferDesc output{SECBUFFER_VERSION, 1, &outBuffer};
        unsigned long attributes = 0;
        TimeStamp expiry{};
        // The first call passes neither a context nor input, whatever fromServer holds; SSPI
        // writes the new handle into context_ and sets outBuffer.cbBuffer to the token's real
        // length.
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &credentials_, hasContext_ ? &context_ : nullptr, target_.data(), 0, 0,
            SECURITY_NATIVE_DREP, hasContext_ ? &input : nullptr, 0, &context_, &output,
            &attributes, &expiry);
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            return std::nullopt;
        }
        // Set only after success, so a failed first call leaves the destructor with no context to
        // delete.
        hasContext_ = true;
        done_ = status == SEC_E_OK;
        return Token{QByteArray(out.data(), static_cast<qsizetype>(outBuffer.cbBuffer)), done_};
    }

private:
    CredHandle credentials_;
    CtxtHandle context_{};
    bool hasContext_ = false;
    bool done_ = false;
    std::wstring target_;
};

} // namespace

std::unique_ptr<SystemContext> StartContext(Package package, const QString& host,
                                            const Identity* identity) {
    std::wstring packageName = package == Package::Negotiate ? L"Negotiate" : L"NTLM";
    SEC_WINNT_AUTH_IDENTITY_W given{};
    std::wstring user;
    std::wstring domain;
    std::wstring password;
    if (identity != nullptr) {
        // "CORP\alice" gives domain "CORP" and user "alice"; "alice" alone gives an empty domain.
        const qsizetype slash = identity->user.indexOf(u'\\');
        user = (slash < 0 ? identity->user : identity->user.mid(slash + 1)).toStdWString();
        domain = slash < 0 ? std::wstring() : identity->user.left(slash).toStdWString();
        password = identity->password.toStdWString();
        // These point into the local strings, which live until AcquireCredentialsHandleW below has
        // returned; lengths count characters without a terminator.
        given.User = reinterpret_cast<unsigned short*>(user.data());
        given.UserLength = static_cast<unsigned long>(user.size());
        given.Domain = reinterpret_cast<unsigned short*>(domain.data());
        given.DomainLength = static_cast<unsigned long>(domain.size());
        given.Password = reinterpret_cast<unsigned short*>(password.data());
        given.PasswordLength = static_cast<unsigned long>(password.size());
        given.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;
    }
    CredHandle credentials{};
    TimeStamp expiry{};
    const SECURITY_STATUS status = AcquireCredentialsHandleW(
        nullptr, packageName.data(), SECPKG_CRED_OUTBOUND, nullptr,
        identity != nullptr ? &given : nullptr, nullptr, nullptr, &credentials, &expiry);
    // Wipes the local password copy whether or not acquisition succeeded.
    SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
    if (status != SEC_E_OK) {
        return nullptr;
    }
    return std::make_unique<SspiContext>(credentials,
                                         (QStringLiteral("HTTP/") + host).toStdWString());
}

} // namespace quillora::proxyauth
