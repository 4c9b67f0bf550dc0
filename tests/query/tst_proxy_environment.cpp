// The proxy and its credentials as the program takes them on Linux: from
// http_proxy, read by the proxy library. Not in the Windows build, whose proxy
// setting is the Internet settings' (tests/windows).

#include "quillora/hold.h"
#include "quillora/query.h"
#include "support/kerberos_config.h"
#include "support/loopback_server.h"
#include "support/ports.h"
#include "support/scripted_proxy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace quillora;
using quillora::testsupport::CannedReply;
using quillora::testsupport::Challenge;
using quillora::testsupport::kFigure;
using quillora::testsupport::LoopbackServer;
using quillora::testsupport::QueryThroughProxies;
using quillora::testsupport::RatePage;
using quillora::testsupport::ScriptedProxy;
using quillora::testsupport::Turn;

namespace {

// Whether the proxy library can run a PAC file: Debian's libproxy does only
// with its JavaScript plugin installed.
bool CanRunPac() {
    for (const QString& lib :
         QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs)) {
        const QDir versions(QStringLiteral("/usr/lib/%1/libproxy").arg(lib));
        for (const QString& version : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!QDir(versions.filePath(version) + QStringLiteral("/modules"))
                     .entryList({QStringLiteral("pacrunner_*.so")})
                     .isEmpty())
                return true;
        }
    }
    return false;
}

const char* const kProxyVariables[] = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",   "no_proxy",   "NO_PROXY"};

} // namespace

class TestProxyEnvironment final : public QObject {
    Q_OBJECT

private slots:
    void credentialsFromTheEnvironment();
    void negotiateWithoutATicket_data();
    void negotiateWithoutATicket();
    void settingDecidesTheWay_data();
    void settingDecidesTheWay();
    void redirectAsksTheSettingAgain_data();
    void redirectAsksTheSettingAgain();
    // Last: its reading of the setting holds the lookup thread until the
    // PAC server goes away at its end.
    void slowSettingKeepsTheQueryBounded();
    void cleanup();

private:
    // The query at `prefix` as the system's setting routes it: the body, or
    // empty on failure.
    static QByteArray Query(const std::string& prefix);

    const hold::InputHeld held_;
};

void TestProxyEnvironment::cleanup() {
    for (const char* name : kProxyVariables)
        qunsetenv(name);
}

QByteArray TestProxyEnvironment::Query(const std::string& prefix) {
    query::RateService service;
    service.prefix = prefix;
    // Room for the first PAC file, which loads a JavaScript engine.
    service.inactivityTimeout = std::chrono::milliseconds(5000);
    service.deadline = std::chrono::milliseconds(8000);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { qFatal("the query did not return in time"); });
    watchdog.start(10000);
    return QByteArray::fromStdString(query::FetchRatePage("1", "a", "b", service));
}

// As the program runs: the proxy and its credentials from http_proxy, read
// by the proxy library, escapes undone and a domain kept with the user.
void TestProxyEnvironment::credentialsFromTheEnvironment() {
    ScriptedProxy proxy;
    proxy.script = {Challenge({"Basic realm=\"p\""}), RatePage()};
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
        qunsetenv(name);
    }
    qputenv("http_proxy",
            "http://DOM%5Cjo:p%40ss%3Aw@127.0.0.1:" + QByteArray::number(proxy.Port()) + "/");

    const QByteArray page = QueryThroughProxies({});
    qunsetenv("http_proxy");

    QCOMPARE(page, testsupport::RatePage(kFigure));
    QCOMPARE(proxy.Authorizations(),
             (QList<QByteArray>{"", "Basic " + QByteArray("DOM\\jo:p@ss:w").toBase64()}));
}

void TestProxyEnvironment::negotiateWithoutATicket_data() {
    QTest::addColumn<QList<Turn>>("script");
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::newRow("negotiate or basic: basic")
        << QList<Turn>{Challenge({"Negotiate", "Basic realm=\"p\""}), RatePage()}
        << QList<QByteArray>{"", "Basic " + QByteArray("jo:pw").toBase64()};
    QTest::newRow("negotiate alone: nothing to answer with")
        << QList<Turn>{Challenge({"Negotiate"})} << QList<QByteArray>{""};
}

// Negotiate needs the user's Kerberos ticket; without one, the next scheme
// the proxy offers is answered. Kerberos is kept to a configuration of the
// test's own that asks no resolver anything, and an empty ticket cache.
void TestProxyEnvironment::negotiateWithoutATicket() {
    QFETCH(QList<Turn>, script);
    QFETCH(QList<QByteArray>, answers);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("krb5.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(testsupport::KerberosClientConfig());
    config.close();
    qputenv("KRB5_CONFIG", config.fileName().toLocal8Bit());
    qputenv("KRB5CCNAME", "FILE:" + dir.filePath(QStringLiteral("no-tickets")).toLocal8Bit());

    ScriptedProxy proxy;
    proxy.script = script;
    const QByteArray page =
        QueryThroughProxies({"http://jo:pw@127.0.0.1:" + std::to_string(proxy.Port())});
    qunsetenv("KRB5_CONFIG");
    qunsetenv("KRB5CCNAME");

    QCOMPARE(page, answers.size() > 1 ? testsupport::RatePage(kFigure) : QByteArray());
    QCOMPARE(proxy.Authorizations(), answers);
}

// The setting as a Linux user writes it, read through the proxy library:
// the variables, and a PAC file given as "pac+file://" (a server for it
// would have to answer while the reading waits). {dead} and {live} stand
// for a proxy nobody listens for and one that answers with the page. Which
// server gave the page: the proxy, the rate service directly, or none.
void TestProxyEnvironment::settingDecidesTheWay_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value"); // "pac:" and a PAC file's body, or the value
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<QString>("servedBy"); // "proxy", "direct" or "" for a failure

    const QString proxy = QStringLiteral("proxy");
    const QString direct = QStringLiteral("direct");
    const QString none;
    const QByteArray http = "http_proxy";
    const QByteArray pac = "http_proxy";
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << direct;
    QTest::newRow("dead proxy") << http << QByteArray("http://127.0.0.1:{dead}") << QByteArray()
                                << none;
    QTest::newRow("live proxy") << http << QByteArray("http://127.0.0.1:{live}") << QByteArray()
                                << proxy;
    QTest::newRow("dead proxy, service in no_proxy")
        << http << QByteArray("http://127.0.0.1:{dead}") << QByteArray("127.0.0.1") << direct;
    QTest::newRow("dead proxy for https only")
        << QByteArray("https_proxy") << QByteArray("http://127.0.0.1:{dead}") << QByteArray()
        << direct;
    QTest::newRow("PAC: dead") << pac << QByteArray("pac:PROXY 127.0.0.1:{dead}") << QByteArray()
                               << none;
    QTest::newRow("PAC: dead, live")
        << pac << QByteArray("pac:PROXY 127.0.0.1:{dead}; PROXY 127.0.0.1:{live}") << QByteArray()
        << proxy;
    QTest::newRow("PAC: dead, DIRECT")
        << pac << QByteArray("pac:PROXY 127.0.0.1:{dead}; DIRECT") << QByteArray() << direct;
    QTest::newRow("PAC: live, DIRECT")
        << pac << QByteArray("pac:PROXY 127.0.0.1:{live}; DIRECT") << QByteArray() << proxy;
    QTest::newRow("PAC: DIRECT") << pac << QByteArray("pac:DIRECT") << QByteArray() << direct;
}

void TestProxyEnvironment::settingDecidesTheWay() {
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, noProxy);
    QFETCH(QString, servedBy);
    LoopbackServer service;
    CannedReply page;
    page.body = testsupport::RatePage("1.25");
    service.Serve(testsupport::ServicePagePath(), page);
    ScriptedProxy proxy;
    proxy.script = {RatePage()};
    value.replace("{dead}", QByteArray::number(testsupport::UnusedPort()))
        .replace("{live}", QByteArray::number(proxy.Port()));
    QTemporaryDir dir;
    if (value.startsWith("pac:")) {
        if (!CanRunPac())
            QSKIP("the proxy library has no JavaScript plugin (libproxy1-plugin-webkit)");
        // A file per row: the library keeps a PAC file it has read.
        QFile file(dir.filePath(QStringLiteral("proxy.pac")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("function FindProxyForURL(url, host) { return \"" + value.mid(4) + "\"; }\n");
        file.close();
        value = "pac+file://" + QFile::encodeName(file.fileName());
    }
    cleanup();
    if (!variable.isEmpty())
        qputenv(variable.constData(), value);
    if (!noProxy.isEmpty())
        qputenv("no_proxy", noProxy);

    const QByteArray body = Query(service.ServicePrefix().toStdString());

    QCOMPARE(body, servedBy == QLatin1String("proxy")    ? testsupport::RatePage(kFigure)
                   : servedBy == QLatin1String("direct") ? testsupport::RatePage("1.25")
                                                         : QByteArray());
    QCOMPARE(proxy.heads.size(), servedBy == QLatin1String("proxy") ? 1 : 0);
    QCOMPARE(service.Connections(), servedBy == QLatin1String("direct") ? 1 : 0);
}

// The setting is read again for a redirect's address: the live proxy for
// everything but 127.0.0.1, which no_proxy sends direct. A redirect from
// the direct server to 127.0.0.2 goes through the proxy, and one from the
// proxy to 127.0.0.1 goes direct.
void TestProxyEnvironment::redirectAsksTheSettingAgain_data() {
    QTest::addColumn<bool>("startDirect");
    QTest::newRow("direct, then through the proxy") << true;
    QTest::newRow("through the proxy, then direct") << false;
}

void TestProxyEnvironment::redirectAsksTheSettingAgain() {
    QFETCH(bool, startDirect);
    LoopbackServer service;
    ScriptedProxy proxy;
    const QByteArray port = QByteArray::number(service.Port());
    CannedReply moved;
    moved.status = "302 Found";
    moved.headers = {"Location: http://127.0.0.2:" + port + "/moved"};
    service.Serve(testsupport::ServicePagePath(), moved);
    CannedReply page;
    page.body = testsupport::RatePage("1.25");
    service.Serve("/moved", page);
    if (startDirect) {
        proxy.script = {RatePage()};
    } else {
        proxy.script = {Turn{"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + port +
                             "/moved\r\nContent-Length: 0\r\n\r\n"}};
    }
    cleanup();
    qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.Port()));
    qputenv("no_proxy", "127.0.0.1");

    const QByteArray body = Query(startDirect ? service.ServicePrefix().toStdString()
                                              : std::string("http://rate.invalid/huilv/s?wd="));

    QCOMPARE(body, startDirect ? testsupport::RatePage(kFigure) : testsupport::RatePage("1.25"));
    QCOMPARE(proxy.heads.size(), 1);
    QCOMPARE(service.RequestLines().size(), 1);
    if (startDirect) {
        QVERIFY2(proxy.heads.first().startsWith("GET http://127.0.0.2:" + port + "/moved "),
                 proxy.heads.first().constData());
    } else {
        QCOMPARE(service.RequestLines().first(), QByteArray("GET /moved HTTP/1.1"));
    }
}

// A PAC file that never comes: the reading waits on its own thread, the
// query's thread keeps running its events, and the query ends empty within
// its own quiet-spell limit, nothing sent anywhere.
void TestProxyEnvironment::slowSettingKeepsTheQueryBounded() {
    LoopbackServer service;
    LoopbackServer pacServer;
    CannedReply never;
    never.fault = CannedReply::Fault::Silent;
    pacServer.Serve("/proxy.pac", never);
    cleanup();
    qputenv("http_proxy", "pac+" + pacServer.Url("/proxy.pac"));

    query::RateService rate;
    rate.prefix = service.ServicePrefix().toStdString();
    rate.inactivityTimeout = std::chrono::milliseconds(700);
    rate.deadline = std::chrono::milliseconds(3000);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    const std::string page = query::FetchRatePage("1", "a", "b", rate);
    const qint64 took = clock.elapsed();

    QCOMPARE(page, std::string());
    QCOMPARE(pacServer.RequestLines().size(), 1);
    QCOMPARE(service.Connections(), 0);
    // Ended by the quiet-spell limit (coarse timers may fire a little
    // early), well before the deadline.
    QVERIFY2(took >= 600 && took < 3000, qPrintable(QString::number(took)));
    // Events ran all along, not once at the end.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

QTEST_GUILESS_MAIN(TestProxyEnvironment)
#include "tst_proxy_environment.moc"
