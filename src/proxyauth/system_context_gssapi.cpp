#include "system_context.h"

#include <gssapi/gssapi.h>

namespace quillora::proxyauth {
namespace {

// SPNEGO, the mechanism "Negotiate" names (RFC 4559).
gss_OID_desc kSpnego = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

// A context for Negotiate with the user's Kerberos ticket (from kinit).
// NTLM is answered by this program's own code, from the proxy setting.
class GssContext final : public SystemContext {
public:
    explicit GssContext(gss_name_t target) : target_(target) {}
    ~GssContext() override {
        OM_uint32 minor = 0;
        if (context_ != GSS_C_NO_CONTEXT) {
            gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER);
        }
        gss_release_name(&minor, &target_);
    }
    GssContext(const GssContext&) = delete;
    GssContext& operator=(const GssContext&) = delete;

    std::optional<Token> Step(const QByteArray& fromServer) override {
        if (done_) {
            return std::nullopt;
        }
        gss_buffer_desc input{static_cast<size_t>(fromServer.size()),
                              const_cast<char*>(fromServer.constData())};
        gss_buffer_desc output{0, nullptr};
        OM_uint32 minor = 0;
        const OM_uint32 major = gss_init_sec_context(
            &minor, GSS_C_NO_CREDENTIAL, &context_, target_, &kSpnego, 0, GSS_C_INDEFINITE,
            GSS_C_NO_CHANNEL_BINDINGS, fromServer.isEmpty() ? GSS_C_NO_BUFFER : &input, nullptr,
            &output, nullptr, nullptr);
        Token token;
        if (output.value != nullptr) {
            token.bytes = QByteArray(static_cast<const char*>(output.value),
                                     static_cast<qsizetype>(output.length));
            gss_release_buffer(&minor, &output);
        }
        if (GSS_ERROR(major)) {
            return std::nullopt;
        }
        done_ = major == GSS_S_COMPLETE;
        token.done = done_;
        return token;
    }

private:
    gss_name_t target_;
    gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
    bool done_ = false;
};

} // namespace

std::unique_ptr<SystemContext> StartContext(Package package, const QString& host, const Identity*) {
    if (package != Package::Negotiate) {
        return nullptr;
    }
    // The service is named after the proxy's host as written in the setting,
    // as other clients do; no lookup turns it into another name.
    const QByteArray service = "HTTP@" + host.toUtf8();
    gss_buffer_desc name{static_cast<size_t>(service.size()),
                         const_cast<char*>(service.constData())};
    gss_name_t target = GSS_C_NO_NAME;
    OM_uint32 minor = 0;
    if (GSS_ERROR(gss_import_name(&minor, &name, GSS_C_NT_HOSTBASED_SERVICE, &target))) {
        return nullptr;
    }
    return std::make_unique<GssContext>(target);
}

} // namespace quillora::proxyauth
