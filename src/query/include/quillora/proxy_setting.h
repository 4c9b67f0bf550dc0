#pragma once

// Reading Windows' proxy setting ourselves, in plain code that runs (and is
// tested) on every platform.
//
// The setting's server list holds entries separated by ";" or white space.
// An entry is "[scheme=][http://]host[:port]"; the host may be an IPv6
// literal in brackets ("[::1]:3128", "http=[fe80::1]:8080"). An entry
// without "scheme=" serves every scheme. Otherwise a URL takes the entries
// named for its scheme; failing those, a "socks=" entry serves it; failing
// that too it goes direct, as Windows' own clients do (an "https="-only list
// leaves plain http direct).
//
// An answer that cannot be read is never taken for "direct": the caller
// fails the request instead of going around a proxy it could not read.

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace quillora::query {

struct ProxyAddress {
    enum class Kind { Direct, Http, Socks };
    Kind kind = Kind::Direct;
    QString host; // IPv6 literals without brackets; empty for Direct
    quint16 port = 0;

    friend bool operator==(const ProxyAddress&, const ProxyAddress&) = default;
};

// The proxies the server list names for URLs of `scheme` ("http",
// "https"), in the list's order. An empty list means direct: nothing is
// set, or nothing serves that scheme. nullopt when an entry cannot be read.
std::optional<QList<ProxyAddress>> ProxiesForScheme(QStringView serverList, QStringView scheme);

// A proxy script's answer as the system hands it on: PAC's own form
// ("PROXY a:1; SOCKS b:2; DIRECT") or a server list, in its order, DIRECT
// kept where it stands. nullopt when it cannot be read or names nothing.
std::optional<QList<ProxyAddress>> ProxiesFromScriptAnswer(QStringView answer, QStringView scheme);

// Whether the bypass list sends `host` (as QUrl::host() gives it) direct.
// Entries are separated by ";" or white space and compared without regard
// to case; "*" stands for any run of characters, "<local>" for a host name
// without a dot. An entry may carry a scheme ("http://*.example") or a
// port ("*.example:8080"), and then matches only URLs with that scheme or
// port; IPv6 literals are written in brackets, with or without a port.
bool Bypassed(QStringView bypassList, QStringView scheme, QStringView host, int port);

} // namespace quillora::query
