/*
 * Reads the proxy setting's server list, a proxy script's answer and the bypass list into
 * ProxyAddress values or a yes/no, with no system calls. Entries splits a list on ";" and white
 * space. ReadServerList gives each entry its scheme and an address from ReadAddress, which takes a
 * host name or bracketed IPv6 literal with an optional port and supplies the default port for the
 * proxy's kind. A single unreadable entry makes the whole reading nullopt rather than a shorter
 * list. Bypassed instead tests each bypass entry on its own, with "*" patterns handled by Matches.
 */
#include "quillora/proxy_setting.h"

#include <QUrl>

namespace quillora::query {
namespace {

// Far beyond any real setting; a longer one is not read at all, so the
// work a setting can cause stays small.
constexpr qsizetype kLongestSetting = 64 * 1024;

// Used by ReadAddress when an entry gives no port, chosen by the entry's kind: "socks=h" reads as
// h:1080, "h" as h:80.
constexpr quint16 kHttpProxyPort = 80;
constexpr quint16 kSocksProxyPort = 1080;

// QChar::isSpace also counts tabs and line breaks, so a list spread over several lines still
// splits into entries.
bool IsSeparator(QChar c) {
    return c == u';' || c.isSpace();
}

// The entries of a list separated by ";" and white space.
QList<QStringView> Entries(QStringView list) {
    // Each pass skips a run of separators, then takes the run of other characters after it; " a;;b
    // " gives "a" and "b", and separators at the end add no empty entry. The views point into
    // `list`, which must outlive them.
    QList<QStringView> entries;
    qsizetype at = 0;
    while (at < list.size()) {
        while (at < list.size() && IsSeparator(list[at])) {
            ++at;
        }
        const qsizetype start = at;
        while (at < list.size() && !IsSeparator(list[at])) {
            ++at;
        }
        if (at > start) {
            entries.push_back(list.mid(start, at - start));
        }
    }
    return entries;
}

bool IsAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// A scheme's name as a URL spells it.
bool IsSchemeName(QStringView text) {
    // An entry such as "=h:80" has an empty scheme before its "=", and so fails here.
    if (text.isEmpty() || !IsAsciiLetter(text.front())) {
        return false;
    }
    for (QChar c : text) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.') {
            return false;
        }
    }
    return true;
}

std::optional<quint16> ReadPort(QStringView text) {
    // Five digits at most, which also keeps `port` far from int overflow; "08080" reads as 8080,
    // while "0" and "65536" are refused by the range check.
    if (text.isEmpty() || text.size() > 5) {
        return std::nullopt;
    }
    int port = 0;
    for (QChar c : text) {
        if (!IsAsciiDigit(c)) {
            return std::nullopt;
        }
        port = port * 10 + (c.unicode() - u'0');
    }
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<quint16>(port);
}

// An IPv6 literal (without brackets) in the form QUrl::host() gives it, or
// nothing when it is none.
std::optional<QString> Ipv6Literal(QStringView text) {
    // Requiring a ':' means a name or IPv4 address never passes. The character screen runs first,
    // then QUrl in StrictMode does the real check and gives the host in the form its host()
    // returns, so it compares with a request URL's host.
    if (text.isEmpty() || !text.contains(u':')) {
        return std::nullopt;
    }
    for (QChar c : text) {
        if (!IsAsciiDigit(c) && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F') &&
            c != u':' && c != u'.') {
            return std::nullopt;
        }
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(u'[' + text.toString() + u']', QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url.host();
}

// A host name or IPv4 address: letters, digits, "-", "_" and dots.
bool IsHostName(QStringView text) {
    // 253 characters is the longest DNS name; beyond that, only the characters are checked, not
    // how the labels are built.
    if (text.isEmpty() || text.size() > 253) {
        return false;
    }
    for (QChar c : text) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'-' && c != u'_' && c != u'.') {
            return false;
        }
    }
    return true;
}

// "host[:port]" or "[v6][:port]", with `defaultPort` where none is given.
std::optional<ProxyAddress> ReadAddress(QStringView text, ProxyAddress::Kind kind) {
    const quint16 defaultPort =
        kind == ProxyAddress::Kind::Socks ? kSocksProxyPort : kHttpProxyPort;
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        text = text.mid(7);
    } else if (text.contains(QLatin1String("://"))) {
        return std::nullopt; // a proxy spoken to in a way we do not speak
    }
    if (text.endsWith(u'/')) {
        text.chop(1);
    }
    QStringView host = text;
    QStringView port;
    // "[::1]:3128" gives host "::1" and port 3128, and "[::1]" gives the default port; "[::1]:"
    // and "[::1]x" are refused.
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) {
            return std::nullopt;
        }
        host = text.mid(1, close - 1);
        const QStringView rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) {
                return std::nullopt;
            }
            port = rest.mid(1);
            if (port.isEmpty()) {
                return std::nullopt;
            }
        }
        const std::optional<QString> literal = Ipv6Literal(host);
        if (!literal) {
            return std::nullopt;
        }
        std::optional<quint16> number =
            port.isEmpty() ? std::optional<quint16>(defaultPort) : ReadPort(port);
        if (!number) {
            return std::nullopt;
        }
        return ProxyAddress{kind, *literal, *number};
    }
    // An IPv6 literal without brackets cannot be told from its port.
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        // A second colon would be a bare IPv6 literal such as "::1", refused because its last
        // group could be read as a port.
        if (text.indexOf(u':', colon + 1) >= 0) {
            return std::nullopt;
        }
        host = text.left(colon);
        port = text.mid(colon + 1);
        if (port.isEmpty()) {
            return std::nullopt;
        }
    }
    // This also refuses an empty host, as in ":8080".
    if (!IsHostName(host)) {
        return std::nullopt;
    }
    std::optional<quint16> number =
        port.isEmpty() ? std::optional<quint16>(defaultPort) : ReadPort(port);
    if (!number) {
        return std::nullopt;
    }
    return ProxyAddress{kind, host.toString(), *number};
}

// One entry of a server list: the scheme it is named for (empty: every
// scheme) and its proxy.
struct ServerEntry {
    QStringView scheme;
    ProxyAddress proxy;
};

std::optional<QList<ServerEntry>> ReadServerList(QStringView list) {
    if (list.size() > kLongestSetting) {
        return std::nullopt;
    }
    QList<ServerEntry> read;
    for (QStringView entry : Entries(list)) {
        QStringView scheme;
        // "=" before any "[" names the scheme; an IPv6 literal holds none.
        const qsizetype equals = entry.indexOf(u'=');
        if (equals >= 0) {
            scheme = entry.left(equals);
            entry = entry.mid(equals + 1);
            if (!IsSchemeName(scheme)) {
                // A bad scheme name fails the whole list, not just this entry.
                return std::nullopt;
            }
        }
        // Only a "socks" name, in any case, gives a SOCKS proxy; every other name, and no name at
        // all, gives an HTTP proxy.
        const bool socks = scheme.compare(QLatin1String("socks"), Qt::CaseInsensitive) == 0;
        const std::optional<ProxyAddress> proxy =
            ReadAddress(entry, socks ? ProxyAddress::Kind::Socks : ProxyAddress::Kind::Http);
        if (!proxy) {
            return std::nullopt;
        }
        read.push_back({scheme, *proxy});
    }
    return read;
}

// A host matched against a pattern where "*" stands for any run of
// characters, without regard to case. Greedy with one step back to the
// last "*": time at most the product of the two lengths.
bool Matches(QStringView pattern, QStringView text) {
    // `star` is where the last '*' stands and `resume` is where its run of text ends so far. On a
    // mismatch, that '*' takes one more character and matching starts again. Example: "*.ex"
    // against "a.ex" first fails at 'a', takes 'a' into the star and then matches ".ex".
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p].toCaseFolded() == text[t].toCaseFolded()) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end stand for nothing, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

bool BypassEntryMatches(QStringView entry, QStringView scheme, QStringView host, int port) {
    if (entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
        // A name of the local network: no dot, and no IPv6 literal either.
        return !host.isEmpty() && !host.contains(u'.') && !host.contains(u':');
    }
    const qsizetype schemeEnd = entry.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        if (entry.left(schemeEnd).compare(scheme, Qt::CaseInsensitive) != 0) {
            return false;
        }
        entry = entry.mid(schemeEnd + 3);
    }
    QStringView pattern = entry;
    QStringView portText;
    QString literal; // an IPv6 pattern as QUrl writes the host
    if (entry.startsWith(u'[')) {
        const qsizetype close = entry.indexOf(u']');
        if (close < 0) {
            return false;
        }
        pattern = entry.mid(1, close - 1);
        const QStringView rest = entry.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) {
                return false;
            }
            portText = rest.mid(1);
        }
        // A bracketed pattern without '*' is rewritten as QUrl writes the host, so both sides
        // compare in the same form. One with '*' is matched as written.
        if (!pattern.contains(u'*')) {
            const std::optional<QString> canonical = Ipv6Literal(pattern);
            if (!canonical) {
                return false;
            }
            literal = *canonical;
            pattern = literal;
        }
    } else {
        const qsizetype colon = entry.indexOf(u':');
        // More than one colon: an IPv6 literal written bare, with no port.
        if (colon >= 0 && entry.indexOf(u':', colon + 1) < 0) {
            pattern = entry.left(colon);
            portText = entry.mid(colon + 1);
        }
    }
    // A port in the entry limits the match to that port; a port that cannot be read means the
    // entry never matches.
    if (!portText.isNull()) {
        const std::optional<quint16> wanted = ReadPort(portText);
        if (!wanted || *wanted != port) {
            return false;
        }
    }
    // An empty pattern, as from "[]" or ":80", matches no host.
    return !pattern.isEmpty() && Matches(pattern, host);
}

} // namespace

std::optional<QList<ProxyAddress>> ProxiesForScheme(QStringView serverList, QStringView scheme) {
    const std::optional<QList<ServerEntry>> entries = ReadServerList(serverList);
    if (!entries) {
        return std::nullopt;
    }
    QList<ProxyAddress> proxies;
    for (const ServerEntry& entry : *entries) {
        // Entries without a scheme serve every scheme, in the list's order: for https,
        // "http=a:1;b:2" gives b:2 only.
        if (entry.scheme.isEmpty() || entry.scheme.compare(scheme, Qt::CaseInsensitive) == 0) {
            proxies.push_back(entry.proxy);
        }
    }
    // The SOCKS entries are used only when nothing serves the scheme; an empty result is returned
    // as a list and means direct.
    if (proxies.isEmpty()) {
        for (const ServerEntry& entry : *entries) {
            if (entry.proxy.kind == ProxyAddress::Kind::Socks) {
                proxies.push_back(entry.proxy);
            }
        }
    }
    return proxies;
}

std::optional<QList<ProxyAddress>> ProxiesFromScriptAnswer(QStringView answer, QStringView scheme) {
    // An overlong answer gives nullopt, which the caller treats as a failure, not as direct.
    if (answer.size() > kLongestSetting) {
        return std::nullopt;
    }
    const QStringView first = answer.trimmed();
    // The word must end the text or be followed by white space or ";", so an answer starting
    // "PROXYHOST:80" is read as a server list, not as PAC form.
    const auto startsWithWord = [&](QLatin1String word) {
        return first.startsWith(word, Qt::CaseInsensitive) &&
               (first.size() == word.size() || first[word.size()].isSpace() ||
                first[word.size()] == u';');
    };
    const bool scriptForm =
        startsWithWord(QLatin1String("DIRECT")) || startsWithWord(QLatin1String("PROXY")) ||
        startsWithWord(QLatin1String("HTTP")) || startsWithWord(QLatin1String("HTTPS")) ||
        startsWithWord(QLatin1String("SOCKS")) || startsWithWord(QLatin1String("SOCKS4")) ||
        startsWithWord(QLatin1String("SOCKS5"));
    if (!scriptForm) {
        std::optional<QList<ProxyAddress>> listed = ProxiesForScheme(answer, scheme);
        // Unlike ProxiesForScheme, an empty result is refused here, since a script's answer must
        // name some way.
        if (!listed || listed->isEmpty()) {
            return std::nullopt;
        }
        return listed;
    }
    QList<ProxyAddress> proxies;
    // Items are split on ";" only; within one, the word runs up to the first white space and the
    // trimmed rest is the address: "PROXY a:1" gives PROXY and "a:1".
    for (QStringView item : answer.split(u';')) {
        item = item.trimmed();
        if (item.isEmpty()) {
            continue;
        }
        qsizetype space = 0;
        while (space < item.size() && !item[space].isSpace()) {
            ++space;
        }
        const QStringView word = item.left(space);
        const QStringView address = item.mid(space).trimmed();
        if (word.compare(QLatin1String("DIRECT"), Qt::CaseInsensitive) == 0) {
            // "DIRECT" followed by an address is unreadable, not direct.
            if (!address.isEmpty()) {
                return std::nullopt;
            }
            proxies.push_back({ProxyAddress::Kind::Direct, {}, 0});
            continue;
        }
        ProxyAddress::Kind kind = ProxyAddress::Kind::Http;
        if (word.compare(QLatin1String("SOCKS"), Qt::CaseInsensitive) == 0 ||
            word.compare(QLatin1String("SOCKS4"), Qt::CaseInsensitive) == 0 ||
            word.compare(QLatin1String("SOCKS5"), Qt::CaseInsensitive) == 0) {
            kind = ProxyAddress::Kind::Socks;
        } else if (word.compare(QLatin1String("PROXY"), Qt::CaseInsensitive) != 0 &&
                   word.compare(QLatin1String("HTTP"), Qt::CaseInsensitive) != 0) {
            return std::nullopt; // HTTPS proxies among them: not ours to speak
        }
        if (address.contains(QLatin1String("://"))) {
            return std::nullopt;
        }
        const std::optional<ProxyAddress> proxy = ReadAddress(address, kind);
        if (!proxy) {
            return std::nullopt;
        }
        proxies.push_back(*proxy);
    }
    // An answer of separators only, such as ";;", names nothing.
    if (proxies.isEmpty()) {
        return std::nullopt;
    }
    return proxies;
}

bool Bypassed(QStringView bypassList, QStringView scheme, QStringView host, int port) {
    if (bypassList.size() > kLongestSetting) {
        return false; // not read: the proxy is the safe way
    }
    // The first matching entry decides; an entry that cannot be read just fails to match and does
    // not fail the list.
    for (QStringView entry : Entries(bypassList)) {
        if (BypassEntryMatches(entry, scheme, host, port)) {
            return true;
        }
    }
    return false;
}

} // namespace quillora::query
