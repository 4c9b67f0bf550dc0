#pragma once

// The Kerberos library's configuration for the tests' own realm, written
// once: no name server is ever asked (no DNS lookup of KDCs or realms, no
// reverse lookup, no canonical names), over TCP only, and the KDC (when
// there is one) on loopback.

#include <QByteArray>

namespace quillora::testsupport {

inline constexpr const char* kTestRealm = "QUILLORA.TEST";

// A krb5.conf for clients and the proxy's helper; `kdc` is "127.0.0.1:port",
// or empty for a client that must find no KDC at all.
inline QByteArray KerberosClientConfig(const QByteArray& kdc = {}) {
    QByteArray config = "[libdefaults]\n"
                        "    default_realm = " +
                        QByteArray(kTestRealm) +
                        "\n"
                        "    dns_lookup_kdc = false\n"
                        "    dns_lookup_realm = false\n"
                        "    dns_canonicalize_hostname = false\n"
                        "    rdns = false\n"
                        "    udp_preference_limit = 1\n";
    if (!kdc.isEmpty()) {
        config +=
            "[realms]\n    " + QByteArray(kTestRealm) + " = {\n        kdc = " + kdc + "\n    }\n";
    }
    return config;
}

} // namespace quillora::testsupport
