#pragma once

// The answers of the schemes this program computes itself, as the value of
// a Proxy-Authorization field: Basic, Digest and NTLMv2. Values in, values
// out; the random parts (Digest's cnonce, NTLM's client challenge and, when
// the server gives none, its time) come in as arguments so that an answer
// can be checked against published examples.

#include "quillora/challenge.h"
#include "quillora/ntlm_message.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace quillora::proxyauth {

// Whether a credential holds a control character (CR, LF, NUL, any other
// C0 or C1 code, DEL). Such a credential is never sent in any scheme: it
// would be syntax on the wire, not data.
bool HoldsControl(const QString& text);

// "Basic <base64 of user:password in UTF-8>" (RFC 7617). The caller has
// refused a user name holding ':', which the form cannot carry.
QByteArray BasicAnswer(const QString& user, const QString& password);

// The hash a Digest challenge asks for, or nothing when it names one this
// program does not compute: MD5 (also when it names none), SHA-256, and
// their "-sess" forms (RFC 7616).
bool DigestSupported(const challenge::Challenge& digest);
// The Digest answer for a request of `method` to `uri` (RFC 7616): with
// qop=auth and the nonce count `count` when the challenge offers "auth", the
// old form when it offers no qop at all; nothing when the challenge lacks a
// realm or nonce, names an unknown hash or offers only other qops, or when
// any value that would be written into the answer holds a control
// character. The user name goes as the hash the proxy asks for with
// userhash=true; else quoted when it is printable ASCII, and as username*
// (UTF-8, percent-encoded) when it is not.
std::optional<QByteArray> DigestAnswer(const challenge::Challenge& digest, const QString& user,
                                       const QString& password, const QByteArray& method,
                                       const QByteArray& uri, const QByteArray& cnonce,
                                       std::uint32_t count);

// A user name as the proxy setting gives it, "DOMAIN\user" or "user".
struct NtlmUser {
    QString domain;
    QString user;
};
NtlmUser SplitDomain(const QString& name);

// The NEGOTIATE message, base64 and all: "NTLM <token>".
QByteArray NtlmNegotiate();
// The AUTHENTICATE message answering `challenge` with an NTLMv2 response,
// "NTLM <token>". `timestamp` (a FILETIME) is used when the challenge
// carries no time of its own.
QByteArray NtlmAuthenticate(const challenge::NtlmChallenge& challenge, const NtlmUser& user,
                            const QString& password, const QByteArray& clientChallenge,
                            std::uint64_t timestamp);
// NTOWFv2: the key every NTLMv2 response is made with.
QByteArray NtlmV2Key(const NtlmUser& user, const QString& password);

} // namespace quillora::proxyauth
