// Windows' proxy setting as the program reads it: the server list typed into
// the Internet settings, a proxy script's answer as the system hands it on,
// and the list of addresses that bypass the proxy. Plain code, run on Linux
// and under Wine alike; what the real program does with it under Wine is
// shown by tests/windows.

#include "quillora/proxy_setting.h"

#include <QTest>
#include <QUrl>

using quillora::query::ProxyAddress;

namespace {

// "http host:port, socks [v6]:port, direct"; "(none)" for an empty list,
// "unreadable" for no answer.
QString Described(const std::optional<QList<ProxyAddress>>& proxies) {
    if (!proxies) {
        return QStringLiteral("unreadable");
    }
    if (proxies->isEmpty()) {
        return QStringLiteral("(none)");
    }
    QStringList parts;
    for (const ProxyAddress& proxy : *proxies) {
        if (proxy.kind == ProxyAddress::Kind::Direct) {
            parts << QStringLiteral("direct");
            continue;
        }
        const QString host = proxy.host.contains(u':') ? u'[' + proxy.host + u']' : proxy.host;
        parts << QStringLiteral("%1 %2:%3")
                     .arg(proxy.kind == ProxyAddress::Kind::Socks ? QStringLiteral("socks")
                                                                  : QStringLiteral("http"),
                          host)
                     .arg(proxy.port);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

class TestProxySetting final : public QObject {
    Q_OBJECT

private slots:
    void serverList_data();
    void serverList();
    void scriptAnswer_data();
    void scriptAnswer();
    void bypassList_data();
    void bypassList();
};

void TestProxySetting::serverList_data() {
    QTest::addColumn<QString>("servers");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("expected"); // "(none)": direct
    const QString http = QStringLiteral("http");
    const QString https = QStringLiteral("https");

    QTest::newRow("one proxy for every scheme, http")
        << QStringLiteral("proxy.example:3128") << http
        << QStringLiteral("http proxy.example:3128");
    QTest::newRow("one proxy for every scheme, https")
        << QStringLiteral("proxy.example:3128") << https
        << QStringLiteral("http proxy.example:3128");
    QTest::newRow("by scheme, http")
        << QStringLiteral("http=a:1;https=b:2") << http << QStringLiteral("http a:1");
    QTest::newRow("by scheme, https, space-separated")
        << QStringLiteral("http=a:1 https=b:2") << https << QStringLiteral("http b:2");
    QTest::newRow("scheme named in any case")
        << QStringLiteral("https=p:1;HTTP=Q:2") << http << QStringLiteral("http Q:2");
    QTest::newRow("http:// before the address, and a slash after")
        << QStringLiteral("http=http://a:1/ HTTP://b:2") << http
        << QStringLiteral("http a:1, http b:2");
    QTest::newRow("two for the scheme, in order")
        << QStringLiteral("http=a:1;;http=b:2") << http << QStringLiteral("http a:1, http b:2");
    QTest::newRow("an untagged entry among tagged ones, http")
        << QStringLiteral("https=p:1;q:2") << http << QStringLiteral("http q:2");
    QTest::newRow("an untagged entry among tagged ones, https")
        << QStringLiteral("https=p:1;q:2") << https << QStringLiteral("http p:1, http q:2");
    QTest::newRow("IPv6 loopback")
        << QStringLiteral("[::1]:3128") << http << QStringLiteral("http [::1]:3128");
    QTest::newRow("IPv6 by scheme") << QStringLiteral("http=[fe80::1]:8080;https=[::1]:1") << http
                                    << QStringLiteral("http [fe80::1]:8080");
    QTest::newRow("IPv6 written out in full and in capitals")
        << QStringLiteral("[0:0:0:0:0:0:0:1]:3128 [FE80::AB]:1") << http
        << QStringLiteral("http [::1]:3128, http [fe80::ab]:1");
    QTest::newRow("IPv6 with an IPv4 tail") << QStringLiteral("[::ffff:127.0.0.1]:8") << http
                                            << QStringLiteral("http [::ffff:127.0.0.1]:8");
    QTest::newRow("no port: 80, and 1080 for SOCKS")
        << QStringLiteral("proxy [::1] socks=s") << https
        << QStringLiteral("http proxy:80, http [::1]:80");
    QTest::newRow("https only leaves http direct")
        << QStringLiteral("https=p:3128") << http << QStringLiteral("(none)");
    QTest::newRow("https only, for https")
        << QStringLiteral("https=p:3128") << https << QStringLiteral("http p:3128");
    QTest::newRow("SOCKS serves a scheme nothing else does")
        << QStringLiteral(" https=p:1 ;; ftp=q:2 socks=r:3 ") << http
        << QStringLiteral("socks r:3");
    QTest::newRow("SOCKS alone, IPv6, default port")
        << QStringLiteral("socks=[::1]") << https << QStringLiteral("socks [::1]:1080");
    QTest::newRow("the scheme's own entry before SOCKS")
        << QStringLiteral("socks=s:1 http=h:2") << http << QStringLiteral("http h:2");
    QTest::newRow("nothing set") << QString() << http << QStringLiteral("(none)");
    QTest::newRow("separators only")
        << QStringLiteral(" ;\t; ") << http << QStringLiteral("(none)");

    // A list that cannot be read is no answer, never "direct".
    const QString unreadable = QStringLiteral("unreadable");
    QTest::newRow("IPv6 without brackets") << QStringLiteral("::1:3128") << http << unreadable;
    QTest::newRow("IPv6 by scheme without brackets")
        << QStringLiteral("http=fe80::1:8080") << http << unreadable;
    QTest::newRow("bracket not closed") << QStringLiteral("[::1:3128") << http << unreadable;
    QTest::newRow("no colon after the bracket")
        << QStringLiteral("[::1]3128") << http << unreadable;
    QTest::newRow("not an IPv6 address") << QStringLiteral("[fe80::zz]:1") << http << unreadable;
    QTest::newRow("IPv6 with a zone") << QStringLiteral("[fe80::1%eth0]:1") << http << unreadable;
    QTest::newRow("empty port") << QStringLiteral("p:") << http << unreadable;
    QTest::newRow("port 0") << QStringLiteral("p:0") << http << unreadable;
    QTest::newRow("port past 65535") << QStringLiteral("p:65536") << http << unreadable;
    QTest::newRow("port not a number") << QStringLiteral("p:80a") << http << unreadable;
    QTest::newRow("two ports") << QStringLiteral("p:1:2") << http << unreadable;
    QTest::newRow("scheme with no address") << QStringLiteral("http=") << http << unreadable;
    QTest::newRow("address with no scheme before =")
        << QStringLiteral("=p:1") << http << unreadable;
    QTest::newRow("a proxy spoken to over TLS")
        << QStringLiteral("https://p:1") << http << unreadable;
    QTest::newRow("a SOCKS URL") << QStringLiteral("socks5://p:1") << http << unreadable;
    QTest::newRow("garbage in another scheme's entry")
        << QStringLiteral("http=a:1;https=b/c:2") << http << unreadable;
    QTest::newRow("credentials in the address")
        << QStringLiteral("user:pw@p:1") << http << unreadable;
    QTest::newRow("a name that is not ASCII") << QStringLiteral("代理:8080") << http << unreadable;
    QTest::newRow("longer than any real setting")
        << (QStringLiteral("p:1;").repeated(20000)) << http << unreadable;
}

void TestProxySetting::serverList() {
    QFETCH(QString, servers);
    QFETCH(QString, scheme);
    QFETCH(QString, expected);
    QCOMPARE(Described(quillora::query::ProxiesForScheme(servers, scheme)), expected);
}

void TestProxySetting::scriptAnswer_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two proxies, then direct") << QStringLiteral("PROXY a:1; PROXY b:2; DIRECT")
                                              << QStringLiteral("http a:1, http b:2, direct");
    QTest::newRow("direct alone") << QStringLiteral("DIRECT") << QStringLiteral("direct");
    QTest::newRow("any case, no spaces")
        << QStringLiteral("proxy a:1;direct") << QStringLiteral("http a:1, direct");
    QTest::newRow("IPv6") << QStringLiteral("PROXY [::1]:3128")
                          << QStringLiteral("http [::1]:3128");
    QTest::newRow("SOCKS first, default ports")
        << QStringLiteral("SOCKS s; PROXY p; SOCKS5 [::1]; HTTP h:8")
        << QStringLiteral("socks s:1080, http p:80, socks [::1]:1080, http h:8");
    QTest::newRow("a server list, as WinHTTP hands it on")
        << QStringLiteral("a:1;b:2 [::1]:3") << QStringLiteral("http a:1, http b:2, http [::1]:3");

    const QString unreadable = QStringLiteral("unreadable");
    QTest::newRow("empty") << QString() << unreadable;
    QTest::newRow("a proxy without its address") << QStringLiteral("PROXY") << unreadable;
    QTest::newRow("an HTTPS proxy") << QStringLiteral("HTTPS p:443") << unreadable;
    QTest::newRow("a word it does not know")
        << QStringLiteral("PROXY a:1; BOGUS b:2") << unreadable;
    QTest::newRow("direct with an address") << QStringLiteral("DIRECT a:1") << unreadable;
    QTest::newRow("IPv6 without brackets") << QStringLiteral("PROXY ::1:3128") << unreadable;
    QTest::newRow("a URL for the address") << QStringLiteral("PROXY http://a:1") << unreadable;
    QTest::newRow("a list naming nothing for http") << QStringLiteral("https=p:1") << unreadable;
}

void TestProxySetting::scriptAnswer() {
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    QCOMPARE(Described(quillora::query::ProxiesFromScriptAnswer(answer, u"http")), expected);
}

void TestProxySetting::bypassList_data() {
    QTest::addColumn<QString>("bypass");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("bypassed");
    const QUrl rate(QStringLiteral("http://open.baidu.com/s?wd=1"));
    const QUrl loopback6(QStringLiteral("http://[::1]/"));

    QTest::newRow("<local>: a name without a dot")
        << QStringLiteral("<local>") << QUrl(QStringLiteral("http://intranet/")) << true;
    QTest::newRow("<local>: not a name with dots") << QStringLiteral("<LOCAL>") << rate << false;
    QTest::newRow("<local>: not an IPv6 literal")
        << QStringLiteral("<local>") << loopback6 << false;
    QTest::newRow("the host itself, any case") << QStringLiteral("OPEN.Baidu.COM") << rate << true;
    QTest::newRow("the parent domain alone does not match")
        << QStringLiteral("baidu.com") << rate << false;
    QTest::newRow("a wildcard before the domain") << QStringLiteral("*.BAIDU.com") << rate << true;
    QTest::newRow("a wildcard in the middle") << QStringLiteral("open*.com") << rate << true;
    QTest::newRow("everything") << QStringLiteral("*") << rate << true;
    QTest::newRow("IPv4 prefix") << QStringLiteral("10.*")
                                 << QUrl(QStringLiteral("http://10.1.2.3/")) << true;
    QTest::newRow("IPv4 prefix is not a substring")
        << QStringLiteral("10.*") << QUrl(QStringLiteral("http://110.1.2.3/")) << false;
    QTest::newRow("a later entry, ; and spaces")
        << QStringLiteral("a.example; ;b.example  *.baidu.com") << rate << true;
    QTest::newRow("none of the entries")
        << QStringLiteral("a.example;*.qq.com;<local>") << rate << false;
    QTest::newRow("IPv6 in brackets") << QStringLiteral("[::1]") << loopback6 << true;
    QTest::newRow("IPv6 written out in full")
        << QStringLiteral("[0:0:0:0:0:0:0:1]") << loopback6 << true;
    QTest::newRow("IPv6 bare") << QStringLiteral("::1") << loopback6 << true;
    QTest::newRow("IPv6 wildcard")
        << QStringLiteral("[fe80::*]") << QUrl(QStringLiteral("http://[FE80::1]/")) << true;
    QTest::newRow("IPv6 with its port")
        << QStringLiteral("[::1]:8080") << QUrl(QStringLiteral("http://[::1]:8080/")) << true;
    QTest::newRow("IPv6 with another port") << QStringLiteral("[::1]:8080") << loopback6 << false;
    QTest::newRow("a port the URL has") << QStringLiteral("*.baidu.com:80") << rate << true;
    QTest::newRow("a port the URL has not") << QStringLiteral("*.baidu.com:8080") << rate << false;
    QTest::newRow("the URL's scheme") << QStringLiteral("HTTP://*.baidu.com") << rate << true;
    QTest::newRow("another scheme") << QStringLiteral("https://*.baidu.com") << rate << false;
    QTest::newRow("https URL on its default port")
        << QStringLiteral("*.baidu.com:443") << QUrl(QStringLiteral("https://open.baidu.com/"))
        << true;
    QTest::newRow("nothing") << QString() << rate << false;
    QTest::newRow("bracket not closed matches nothing")
        << QStringLiteral("[::1") << loopback6 << false;
    QTest::newRow("an unreadable port matches nothing")
        << QStringLiteral("open.baidu.com:8x") << rate << false;
    QTest::newRow("many wildcards against a long name")
        << QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*a*b")
        << QUrl(QStringLiteral("http://%1a/")
                    .arg(QStringLiteral("%1.").arg(QString(60, u'a')).repeated(4)))
        << false;
    QTest::newRow("longer than any real setting is not read")
        << (QStringLiteral("x.example;").repeated(7000) + u'*') << rate << false;
}

void TestProxySetting::bypassList() {
    QFETCH(QString, bypass);
    QFETCH(QUrl, url);
    QFETCH(bool, bypassed);
    QVERIFY(url.isValid());
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    QCOMPARE(quillora::query::Bypassed(bypass, url.scheme(), url.host(), port), bypassed);
}

QTEST_GUILESS_MAIN(TestProxySetting)
#include "tst_proxy_setting.moc"
