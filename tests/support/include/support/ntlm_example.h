#pragma once

// NTLM's published worked example, the challenge (Type 2) message: server
// "Server", domain "Domain", flags 0xe28a8233, server challenge
// 0123456789abcdef, no time stamp. Written out once for every test that
// reads or answers it.

#include <QByteArray>

namespace quillora::testsupport {

inline const QByteArray kNtlmExampleChallenge =
    QByteArray::fromHex("4e544c4d53535000"
                        "02000000"
                        "0c000c0038000000"
                        "33828ae2"
                        "0123456789abcdef"
                        "0000000000000000"
                        "2400240044000000"
                        "060070170000000f"
                        "530065007200760065007200"
                        "02000c0044006f006d00610069006e00"
                        "01000c00530065007200760065007200"
                        "00000000");

} // namespace quillora::testsupport
