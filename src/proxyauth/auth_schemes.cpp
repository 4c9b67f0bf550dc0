/*
 * Builds the Authorization header values for a proxy's Basic, Digest and NTLM challenges. For
 * Digest, HashOf reads the challenge's algorithm parameter to choose MD5 or SHA-256 and whether it
 * is a session variant. DigestAnswer then refuses control bytes, computes HA1, HA2 and the
 * response, and joins the quoted fields. NTLM takes two calls: NtlmNegotiate sends a type 1
 * message with fixed flags, and NtlmAuthenticate turns the parsed type 2 challenge into a type 3
 * message carrying NTLMv2 responses under the key from NtlmV2Key. Small little-endian append
 * helpers and Utf16Le lay out the binary fields.
 */
#include "quillora/auth_schemes.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QtEndian>
#include <algorithm>
#include <string_view>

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

// Only C0 controls and DEL are caught. Bytes of 0x80 and above pass, so multi-byte UTF-8 is not
// refused here.
bool HoldsControlByte(const QByteArray& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte < 0x20 || byte == 0x7f;
    });
}

// Whether the name can go in a quoted-string as it is: printable ASCII.
bool PlainAscii(const QByteArray& utf8) {
    return std::all_of(utf8.begin(), utf8.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte >= 0x20 && byte < 0x7f;
    });
}

// RFC 8187's ext-value in UTF-8: every byte outside attr-char
// percent-encoded.
QByteArray ExtValue(const QByteArray& utf8) {
    // Example: a space becomes %20, and UTF-8 bytes C3 A9 become %C3%A9, after the fixed UTF-8''
    // prefix.
    static constexpr std::string_view kAttrChar = "!#$&+-.^_`|~";
    QByteArray out = "UTF-8''";
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool alnum = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9');
        if (alnum || kAttrChar.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            // number() gives lowercase hex with no leading zero, so 0x9 is padded to "09" and then
            // uppercased.
            out += QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        }
    }
    return out;
}

struct DigestHash {
    QCryptographicHash::Algorithm algorithm;
    bool session;
};

// With no algorithm parameter, MD5 is used. The name is matched case-insensitively and a -SESS
// suffix is stripped, so "sha-256-sess" gives Sha256 with session set. Any other name yields
// nullopt, which also makes DigestSupported false.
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

// Writes each UTF-16 code unit low byte first, with no byte order mark. A surrogate pair goes out
// as its two units.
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
// Set on the type 3 flags so the server reads the domain and user fields, which are written in
// UTF-16LE.
constexpr std::uint32_t kUnicode = 0x00000001;

} // namespace

// Tests whole characters of category Cc. This also catches U+0080 to U+009F, which in UTF-8 are
// two bytes that HoldsControlByte lets through.
bool HoldsControl(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar ch) { return ch.category() == QChar::Other_Control; });
}

QByteArray BasicAnswer(const QString& user, const QString& password) {
    return "Basic " + (user + u':' + password).toUtf8().toBase64();
}

bool DigestSupported(const challenge::Challenge& digest) {
    return HashOf(digest).has_value();
}

std::optional<QByteArray> DigestAnswer(const challenge::Challenge& digest, const QString& user,
                                       const QString& password, const QByteArray& method,
                                       const QByteArray& uri, const QByteArray& cnonce,
                                       std::uint32_t count) {
    const std::optional<DigestHash> hash = HashOf(digest);
    const std::string* realm = digest.Find("realm");
    const std::string* nonce = digest.Find("nonce");
    // nc is counted from one, so a count of zero is refused.
    if (!hash || realm == nullptr || nonce == nullptr || count == 0) {
        return std::nullopt;
    }
    // Whatever goes between quotes below is data: a line end or other
    // control byte in it, from the user's setting or the proxy's challenge,
    // is refused rather than escaped.
    const std::string* opaque = digest.Find("opaque");
    // Without an opaque value this checks an empty array, which always passes.
    for (const QByteArray& value :
         {user.toUtf8(), password.toUtf8(), Bytes(*realm), Bytes(*nonce), uri, cnonce,
          opaque != nullptr ? Bytes(*opaque) : QByteArray()}) {
        if (HoldsControlByte(value)) {
            return std::nullopt;
        }
    }
    if (HoldsControl(user) || HoldsControl(password)) {
        return std::nullopt;
    }
    const std::string* qops = digest.Find("qop");
    // The qop list may offer several options, for example "auth,auth-int". Any list that includes
    // auth selects the qop form.
    const bool qopAuth = qops != nullptr && challenge::ListHas(*qops, "auth");
    if (qops != nullptr && !qopAuth) {
        return std::nullopt; // only auth-int, which needs the body first
    }
    if (hash->session && !qopAuth) {
        return std::nullopt; // the session key needs a cnonce, which only qop carries
    }
    // Lowercase hex of the chosen hash, which is the form every Digest value below is built from.
    const auto h = [&hash](const QByteArray& data) {
        return QCryptographicHash::hash(data, hash->algorithm).toHex();
    };
    const QByteArray realmBytes = Bytes(*realm);
    const QByteArray nonceBytes = Bytes(*nonce);
    QByteArray ha1 = h(user.toUtf8() + ':' + realmBytes + ':' + password.toUtf8());
    if (hash->session) {
        // In a session variant, HA1 is hashed again with the nonce and cnonce, so each cnonce gets
        // its own key.
        ha1 = h(ha1 + ':' + nonceBytes + ':' + cnonce);
    }
    const QByteArray ha2 = h(method + ':' + uri);
    // Eight lowercase hex digits: a count of 1 gives 00000001, and 26 gives 0000001a.
    const QByteArray nc = QByteArray::number(count, 16).rightJustified(8, '0');
    // With qop, the nonce count and cnonce are part of the hash. Without it, the older form covers
    // only HA1, the nonce and HA2.
    const QByteArray response =
        qopAuth ? h(ha1 + ':' + nonceBytes + ':' + nc + ':' + cnonce + ":auth:" + ha2)
                : h(ha1 + ':' + nonceBytes + ':' + ha2);

    const std::string* userhash = digest.Find("userhash");
    // When userhash is "true" in any case, the name is sent as the hex of H(user:realm) instead of
    // in clear.
    const bool hashUser = userhash != nullptr && Bytes(*userhash).toLower() == "true";
    const QByteArray name = user.toUtf8();
    QByteArray out = "Digest ";
    if (hashUser) {
        out += "username=" + Quoted(h(name + ':' + realmBytes));
    } else if (PlainAscii(name)) {
        out += "username=" + Quoted(name);
    } else {
        out += "username*=" + ExtValue(name);
    }
    out += ", realm=" + Quoted(realmBytes) + ", nonce=" + Quoted(nonceBytes) +
           ", uri=" + Quoted(uri) + ", response=" + Quoted(response);
    // The name is repeated exactly as the proxy wrote it, in its original case.
    if (const std::string* algorithm = digest.Find("algorithm")) {
        // One of the names HashOf knows, so a plain token.
        out += ", algorithm=" + Bytes(*algorithm);
    }
    if (opaque != nullptr) {
        out += ", opaque=" + Quoted(Bytes(*opaque));
    }
    if (qopAuth) {
        out += ", qop=auth, nc=" + nc + ", cnonce=" + Quoted(cnonce);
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

// The type 1 message is 32 bytes: 8 for the signature, 4 for the type, 4 for the flags and two
// 8-byte fields. Offset 32 is therefore its end.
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
    // The NT hash is MD4 over the UTF-16LE password. Only the user name is uppercased before the
    // HMAC; the domain goes in as given.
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
    // The server's own time is preferred over the caller's whenever the challenge carried one.
    AppendU64(blob, challenge.timestamp.value_or(timestamp));
    blob += clientChallenge;
    // Four zero bytes between the client challenge and the target information, and four more after
    // it, complete the blob.
    AppendU32(blob, 0);
    blob += QByteArray(reinterpret_cast<const char*>(challenge.targetInfo.data()),
                       static_cast<qsizetype>(challenge.targetInfo.size()));
    AppendU32(blob, 0);
    // The 16-byte HMAC, followed by the blob it was computed over.
    const QByteArray ntResponse = HmacMd5(key, server + blob) + blob;
    // With the server's time at hand, the LMv2 response is left out (zeros).
    const QByteArray lmResponse = challenge.timestamp
                                      ? QByteArray(24, '\0')
                                      : HmacMd5(key, server + clientChallenge) + clientChallenge;

    const QByteArray domain = Utf16Le(user.domain);
    const QByteArray name = Utf16Le(user.user);
    const QByteArray workstation;
    for (const QByteArray* part : {&lmResponse, &ntResponse, &domain, &name}) {
        // Any part longer than 65535 bytes makes the whole answer an empty array.
        if (part->size() > 0xffff) {
            return {}; // does not fit the message's 16-bit lengths
        }
    }
    // The header is 8 signature bytes, 4 type bytes, six 8-byte fields and 4 flag bytes, which is
    // 64. The payload starts right after it.
    constexpr std::uint32_t kHeaderBytes = 64;
    QByteArray message = kSignature;
    AppendU32(message, 3);
    QByteArray payload;
    // Each field writes its length twice, as length and maximum length, then its offset: 64 plus
    // the payload so far. A 24-byte LM response sits at 64, so the NT response begins at 88.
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
    // Only flags both sides agreed to are kept, and Unicode is always added.
    AppendU32(message, (challenge.flags & kNegotiateFlags) | kUnicode);
    return "NTLM " + (message + payload).toBase64();
}

} // namespace quillora::proxyauth
