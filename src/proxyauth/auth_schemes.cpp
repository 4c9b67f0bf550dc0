#include "quillora/auth_schemes.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QtEndian>

namespace quillora::proxyauth {
namespace {

QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A quoted-string's content with '"' and '\' escaped.
QByteArray Quoted(const QByteArray& text) {
    QByteArray out = "\"";
    for (const char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
        }
        out += ch;
    }
    return out + '"';
}

struct DigestHash {
    QCryptographicHash::Algorithm algorithm;
    bool session;
};

std::optional<DigestHash> HashOf(const challenge::Challenge& digest) {
    const std::string* name = digest.Find("algorithm");
    QByteArray algorithm = name != nullptr ? Bytes(*name).toUpper() : QByteArray("MD5");
    const bool session = algorithm.endsWith("-SESS");
    if (session) {
        algorithm.chop(5);
    }
    if (algorithm == "MD5") {
        return DigestHash{QCryptographicHash::Md5, session};
    }
    if (algorithm == "SHA-256") {
        return DigestHash{QCryptographicHash::Sha256, session};
    }
    return std::nullopt;
}

QByteArray Utf16Le(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar ch : text) {
        out += static_cast<char>(ch.unicode() & 0xff);
        out += static_cast<char>(ch.unicode() >> 8);
    }
    return out;
}

QByteArray HmacMd5(const QByteArray& key, const QByteArray& data) {
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Md5);
}

void AppendU16(QByteArray& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8);
}

void AppendU32(QByteArray& out, std::uint32_t value) {
    AppendU16(out, static_cast<std::uint16_t>(value & 0xffff));
    AppendU16(out, static_cast<std::uint16_t>(value >> 16));
}

void AppendU64(QByteArray& out, std::uint64_t value) {
    AppendU32(out, static_cast<std::uint32_t>(value & 0xffffffff));
    AppendU32(out, static_cast<std::uint32_t>(value >> 32));
}

const QByteArray kSignature("NTLMSSP\0", 8);

// Unicode, OEM, request the target, NTLM, always sign, extended session
// security, 128- and 56-bit: what a client that speaks only NTLMv2 asks for.
constexpr std::uint32_t kNegotiateFlags = 0xa0088207;
constexpr std::uint32_t kUnicode = 0x00000001;

} // namespace

QByteArray BasicAnswer(const QString& user, const QString& password) {
    return "Basic " + (user + u':' + password).toUtf8().toBase64();
}

bool DigestSupported(const challenge::Challenge& digest) {
    return HashOf(digest).has_value();
}

std::optional<QByteArray> DigestAnswer(const challenge::Challenge& digest, const QString& user,
                                       const QString& password, const QByteArray& method,
                                       const QByteArray& uri, const QByteArray& cnonce) {
    const std::optional<DigestHash> hash = HashOf(digest);
    const std::string* realm = digest.Find("realm");
    const std::string* nonce = digest.Find("nonce");
    if (!hash || realm == nullptr || nonce == nullptr) {
        return std::nullopt;
    }
    const std::string* qops = digest.Find("qop");
    const bool qopAuth = qops != nullptr && challenge::ListHas(*qops, "auth");
    if (qops != nullptr && !qopAuth) {
        return std::nullopt; // only auth-int, which needs the body first
    }
    const auto h = [&hash](const QByteArray& data) {
        return QCryptographicHash::hash(data, hash->algorithm).toHex();
    };
    const QByteArray realmBytes = Bytes(*realm);
    const QByteArray nonceBytes = Bytes(*nonce);
    QByteArray ha1 = h(user.toUtf8() + ':' + realmBytes + ':' + password.toUtf8());
    if (hash->session) {
        ha1 = h(ha1 + ':' + nonceBytes + ':' + cnonce);
    }
    const QByteArray ha2 = h(method + ':' + uri);
    constexpr const char* kCount = "00000001";
    const QByteArray response =
        qopAuth ? h(ha1 + ':' + nonceBytes + ':' + kCount + ':' + cnonce + ":auth:" + ha2)
                : h(ha1 + ':' + nonceBytes + ':' + ha2);

    const std::string* userhash = digest.Find("userhash");
    const bool hashUser = userhash != nullptr && Bytes(*userhash).toLower() == "true";
    QByteArray out = "Digest username=" +
                     Quoted(hashUser ? h(user.toUtf8() + ':' + realmBytes) : user.toUtf8()) +
                     ", realm=" + Quoted(realmBytes) + ", nonce=" + Quoted(nonceBytes) +
                     ", uri=" + Quoted(uri) + ", response=" + Quoted(response);
    if (const std::string* algorithm = digest.Find("algorithm")) {
        out += ", algorithm=" + Bytes(*algorithm);
    }
    if (const std::string* opaque = digest.Find("opaque")) {
        out += ", opaque=" + Quoted(Bytes(*opaque));
    }
    if (qopAuth) {
        out += ", qop=auth, nc=" + QByteArray(kCount) + ", cnonce=" + Quoted(cnonce);
    }
    if (hashUser) {
        out += ", userhash=true";
    }
    return out;
}

NtlmUser SplitDomain(const QString& name) {
    const qsizetype slash = name.indexOf(u'\\');
    if (slash < 0) {
        return {QString(), name};
    }
    return {name.left(slash), name.mid(slash + 1)};
}

QByteArray NtlmNegotiate() {
    QByteArray message = kSignature;
    AppendU32(message, 1);
    AppendU32(message, kNegotiateFlags);
    // No domain or workstation: both empty, pointing at the message's end.
    for (int field = 0; field < 2; ++field) {
        AppendU16(message, 0);
        AppendU16(message, 0);
        AppendU32(message, 32);
    }
    return "NTLM " + message.toBase64();
}

QByteArray NtlmV2Key(const NtlmUser& user, const QString& password) {
    const QByteArray ntHash = QCryptographicHash::hash(Utf16Le(password), QCryptographicHash::Md4);
    return HmacMd5(ntHash, Utf16Le(user.user.toUpper() + user.domain));
}

QByteArray NtlmAuthenticate(const challenge::NtlmChallenge& challenge, const NtlmUser& user,
                            const QString& password, const QByteArray& clientChallenge,
                            std::uint64_t timestamp) {
    const QByteArray key = NtlmV2Key(user, password);
    const QByteArray server(reinterpret_cast<const char*>(challenge.serverChallenge.data()),
                            static_cast<qsizetype>(challenge.serverChallenge.size()));
    // The client's blob: version, time, client challenge, target information.
    QByteArray blob("\x01\x01\0\0\0\0\0\0", 8);
    AppendU64(blob, challenge.timestamp.value_or(timestamp));
    blob += clientChallenge;
    AppendU32(blob, 0);
    blob += QByteArray(reinterpret_cast<const char*>(challenge.targetInfo.data()),
                       static_cast<qsizetype>(challenge.targetInfo.size()));
    AppendU32(blob, 0);
    const QByteArray ntResponse = HmacMd5(key, server + blob) + blob;
    // With the server's time at hand, the LMv2 response is left out (zeros).
    const QByteArray lmResponse = challenge.timestamp
                                      ? QByteArray(24, '\0')
                                      : HmacMd5(key, server + clientChallenge) + clientChallenge;

    const QByteArray domain = Utf16Le(user.domain);
    const QByteArray name = Utf16Le(user.user);
    const QByteArray workstation;
    for (const QByteArray* part : {&lmResponse, &ntResponse, &domain, &name}) {
        if (part->size() > 0xffff) {
            return {}; // does not fit the message's 16-bit lengths
        }
    }
    constexpr std::uint32_t kHeaderBytes = 64;
    QByteArray message = kSignature;
    AppendU32(message, 3);
    QByteArray payload;
    const auto field = [&message, &payload](const QByteArray& data) {
        AppendU16(message, static_cast<std::uint16_t>(data.size()));
        AppendU16(message, static_cast<std::uint16_t>(data.size()));
        AppendU32(message, kHeaderBytes + static_cast<std::uint32_t>(payload.size()));
        payload += data;
    };
    field(lmResponse);
    field(ntResponse);
    field(domain);
    field(name);
    field(workstation);
    field(QByteArray()); // no session key exchange was asked for
    AppendU32(message, (challenge.flags & kNegotiateFlags) | kUnicode);
    return "NTLM " + (message + payload).toBase64();
}

} // namespace quillora::proxyauth
