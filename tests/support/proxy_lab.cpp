/*
 * Starts throwaway Kerberos KDC and Squid proxy processes for tests, each with generated
 * configuration in its own temporary folder. KerberosRealm::Start writes the client and KDC
 * configs, builds the database, principals and HTTP keytab on its first attempt, then starts
 * krb5kdc and waits until its port takes connections, retrying on a fresh port up to three times.
 * SquidProxy::Start checks the helper tools for its schemes, then StartOnce writes squid.conf,
 * points any Negotiate helper at a realm's config and keytab, and waits for Squid to listen. Tests
 * call Settle so earlier requests reach Squid's access log, read them with Requests, and judge
 * them with CheckPress.
 */
#include "support/proxy_lab.h"

#include "support/kerberos_config.h"
#include "support/ports.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>

namespace quillora::testsupport {
namespace {

// The timeout for a child to start, for a child tool to finish, and for the waits in Settle.
constexpr int kStartMs = 30000;
// The grace period after terminate before kill, and again for the process to end after kill.
constexpr int kStopMs = 10000;

// True only if a loopback connection to `port` succeeds within 200 ms; abort drops it at once
// instead of waiting for an orderly close.
bool Accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

// Until `port` takes connections or `process` has ended.
bool WaitUntilListening(QProcess& process, quint16 port) {
    // qWaitFor keeps the event loop running while it polls, and returns false after kStartMs. The
    // second test tells "listening" apart from "exited": a process that ended before its port
    // opened yields false.
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning || Accepts(port); },
                           kStartMs) &&
           process.state() == QProcess::Running;
}

// Does nothing when the process is not running. Otherwise it asks the process to end, and if it is
// still running after kStopMs, kills it and waits once more.
void Stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kStopMs)) {
        process.kill();
        process.waitForFinished(kStopMs);
    }
}

// The file is truncated first. A short write counts as failure. Because of short-circuiting,
// permissions are set only after a full write, and a failed open skips both steps.
bool WriteFile(const QString& path, const QByteArray& content, QFile::Permissions permissions) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size() && file.setPermissions(permissions);
}

// Only the owner may write; group and others may read.
constexpr QFile::Permissions kReadableByAll =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// Squid drops root for the user `proxy`, which must reach the folder and
// write its logs there; helpers read the password files as that user too.
constexpr QFile::Permissions kOpenToAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Returns a message naming the first program not found, or an empty string when every program is
// present. Absolute paths must be executable files; bare names are searched for on PATH.
QString Missing(const QStringList& programs) {
    for (const QString& program : programs) {
        const bool found = QFileInfo(program).isAbsolute()
                               ? QFileInfo(program).isExecutable()
                               : !QStandardPaths::findExecutable(program).isEmpty();
        if (!found)
            return QStringLiteral("missing tool: %1").arg(program);
    }
    return {};
}

// Ends in a slash, so helper names are appended to it directly.
const QString kHelpers = QStringLiteral("/usr/lib/squid/");

} // namespace

// ---------------------------------------------------------------- Kerberos

KerberosRealm::~KerberosRealm() {
    // Stop is a no-op if the KDC never started or has already ended.
    Stop(kdc_);
}

QString KerberosRealm::Realm() {
    return QString::fromLatin1(kTestRealm);
}

QString KerberosRealm::ConfigFile() const {
    return folder_.filePath(QStringLiteral("krb5.conf"));
}

QString KerberosRealm::Keytab() const {
    return folder_.filePath(QStringLiteral("http.keytab"));
}

// Starts from the system environment but points the Kerberos libraries at this folder's files. It
// removes KRB5CCNAME and KRB5_KTNAME so a user's own ticket cache or keytab cannot reach the lab
// tools; Kinit sets its own cache on top of this.
QProcessEnvironment KerberosRealm::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KRB5_CONFIG"), ConfigFile());
    env.insert(QStringLiteral("KRB5_KDC_PROFILE"), folder_.filePath(QStringLiteral("kdc.conf")));
    env.remove(QStringLiteral("KRB5CCNAME"));
    env.remove(QStringLiteral("KRB5_KTNAME"));
    return env;
}

// stderr is merged into stdout so a failure message carries both. Input is written only if the
// process started. `ok` is true only for a normal exit with code 0, and the output is returned
// either way so callers can quote it. If the start fails, waitForFinished returns false and `ok`
// is false.
QString KerberosRealm::Run(const QString& program, const QStringList& arguments,
                           const QByteArray& input, bool* ok) {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (process.waitForStarted(kStartMs)) {
        process.write(input);
        process.closeWriteChannel();
    }
    *ok = process.waitForFinished(kStartMs) && process.exitStatus() == QProcess::NormalExit &&
          process.exitCode() == 0;
    return QString::fromLocal8Bit(process.readAll());
}

// Returns true once krb5kdc listens on port_. On failure, `error` holds the reason; after three
// failed starts it holds the last krb5kdc output.
bool KerberosRealm::Start(QString* error) {
    *error = Missing({QStringLiteral("krb5kdc"), QStringLiteral("kdb5_util"),
                      QStringLiteral("kadmin.local"), QStringLiteral("kinit")});
    if (!error->isEmpty())
        return false;
    if (!folder_.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // The proxy's helper, running as `proxy`, reads the keytab from here.
    QFile::setPermissions(folder_.path(),
                          kReadableByAll | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    // Each attempt probes a new port, because the probed port is released before krb5kdc binds it
    // and may be taken in between.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = UnusedPort();
        const QByteArray realm = Realm().toLatin1();
        const QByteArray place = "127.0.0.1:" + QByteArray::number(port_);
        const QByteArray folder = folder_.path().toLocal8Bit();
        // Over TCP only (udp_preference_limit), the port the readiness check
        // can see; no name server is asked for anything.
        const QByteArray client = KerberosClientConfig(place);
        // The KDC profile keeps the database, the stash, the ACL file and the log, all inside the
        // temporary folder.
        const QByteArray server =
            "[kdcdefaults]\n    kdc_listen = " + place + "\n    kdc_tcp_listen = " + place +
            "\n[realms]\n    " + realm + " = {\n        database_name = " + folder +
            "/principal\n        key_stash_file = " + folder +
            "/stash\n        acl_file = " + folder +
            "/kadm5.acl\n    }\n[logging]\n    kdc = FILE:" + folder + "/kdc.log\n";
        // Both configs are rewritten on every attempt because they embed the port.
        if (!WriteFile(ConfigFile(), client, kReadableByAll) ||
            !WriteFile(folder_.filePath(QStringLiteral("kdc.conf")), server, kReadableByAll)) {
            *error = QStringLiteral("cannot write the realm's configuration");
            return false;
        }
        // The database, principals and keytab do not depend on the port, so later attempts reuse
        // them.
        if (attempt == 0) {
            bool ok = false;
            // With -s, kdb5_util writes a stash file so krb5kdc can open the database without
            // asking for the master password; -P supplies that password.
            QString said =
                Run(QStringLiteral("kdb5_util"),
                    {QStringLiteral("create"), QStringLiteral("-s"), QStringLiteral("-r"), Realm(),
                     QStringLiteral("-P"), QStringLiteral("quillora-master")},
                    {}, &ok);
            if (!ok) {
                *error = QStringLiteral("kdb5_util: ") + said;
                return false;
            }
            // Fed to kadmin.local on standard input, one command per line: the lab user with the
            // lab password, two HTTP service principals with random keys, and a keytab holding
            // both service keys.
            const QByteArray commands =
                "addprinc -pw " + QByteArray(kLabPassword) + " " + QByteArray(kLabUser) +
                "\naddprinc -randkey HTTP/localhost\naddprinc -randkey HTTP/127.0.0.1\n"
                "ktadd -k " +
                Keytab().toLocal8Bit() + " HTTP/localhost HTTP/127.0.0.1\n";
            said =
                Run(QStringLiteral("kadmin.local"), {QStringLiteral("-r"), Realm()}, commands, &ok);
            // The keytab must be readable by others because the proxy's helper runs as another
            // user.
            if (!ok || !QFile::setPermissions(Keytab(), kReadableByAll)) {
                *error = QStringLiteral("kadmin.local: ") + said;
                return false;
            }
        }
        kdc_.setProcessEnvironment(Environment());
        kdc_.setProcessChannelMode(QProcess::MergedChannels);
        // With -n, krb5kdc stays in the foreground, so QProcess tracks the real server and Stop
        // can end it.
        kdc_.start(QStringLiteral("krb5kdc"),
                   {QStringLiteral("-n"), QStringLiteral("-r"), Realm()});
        if (kdc_.waitForStarted(kStartMs) && WaitUntilListening(kdc_, port_))
            return true;
        *error =
            QStringLiteral("krb5kdc did not come up: ") + QString::fromLocal8Bit(kdc_.readAll());
        // Stopping the failed KDC lets kdc_ be started again on the next attempt.
        Stop(kdc_);
    }
    return false;
}

// The ticket cache is a file named `name` in the realm's folder. Returns its "FILE:" name for use
// as KRB5CCNAME; on a kinit failure or timeout it fills `error` and returns an empty string.
QString KerberosRealm::Kinit(const QString& name, QString* error) {
    const QString cache = QStringLiteral("FILE:") + folder_.filePath(name);
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("KRB5CCNAME"), cache);
    QProcess kinit;
    kinit.setProcessEnvironment(env);
    kinit.setProcessChannelMode(QProcess::MergedChannels);
    // As a person types it: the password on standard input.
    kinit.start(QStringLiteral("kinit"), {QString::fromLatin1(kLabUser)});
    if (kinit.waitForStarted(kStartMs)) {
        kinit.write(QByteArray(kLabPassword) + '\n');
        kinit.closeWriteChannel();
    }
    if (!kinit.waitForFinished(kStartMs) || kinit.exitCode() != 0) {
        *error = QStringLiteral("kinit: ") + QString::fromLocal8Bit(kinit.readAll());
        return {};
    }
    return cache;
}

// Names a cache file in the same form as Kinit's without getting a ticket into it.
QString KerberosRealm::EmptyCache(const QString& name) const {
    return QStringLiteral("FILE:") + folder_.filePath(name);
}

// ------------------------------------------------------------------- Squid

qint64 RefusedWithinMs() {
    // Half of the 15 s the query waits through a quiet spell.
    return 7500;
}

// One entry per request, joined by "; ". For example, a refused GET without a login reads "407 GET
// [] user=".
QString SquidProxy::Describe(const QList<Request>& requests) {
    QStringList lines;
    for (const Request& request : requests)
        lines << QStringLiteral("%1 %2 [%3] user=%4")
                     .arg(request.status)
                     .arg(QString::fromLatin1(request.method))
                     .arg(QString::fromLatin1(request.scheme))
                     .arg(QString::fromLatin1(request.user));
    return lines.join(QStringLiteral("; "));
}

// The scheme's word as written in a Proxy-Authorization header; StartOnce lowercases it for
// auth_param lines. None gives an empty string.
const char* SchemeWord(LoginScheme scheme) {
    switch (scheme) {
    case LoginScheme::None:
        return "";
    case LoginScheme::Basic:
        return "Basic";
    case LoginScheme::Digest:
        return "Digest";
    case LoginScheme::Ntlm:
        return "NTLM";
    case LoginScheme::Negotiate:
        return "Negotiate";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

// Only a pointer to the realm is kept, and StartOnce reads its files, so the realm must outlive
// every Start call.
SquidProxy::SquidProxy(QList<LoginScheme> schemes, quint16 originPort, const KerberosRealm* realm)
    : schemes_(std::move(schemes)), originPort_(originPort), realm_(realm) {}

SquidProxy::~SquidProxy() {
    Stop(squid_);
}

// Builds the list of programs that the configured schemes need. Negotiate without a realm fails
// before the tools are checked. Up to three StartOnce attempts follow, and `error` keeps the last
// failure.
bool SquidProxy::Start(QString* error) {
    QStringList tools{QStringLiteral("squid")};
    for (LoginScheme scheme : schemes_) {
        switch (scheme) {
        case LoginScheme::None:
            break;
        case LoginScheme::Basic:
            tools << kHelpers + QStringLiteral("basic_ncsa_auth") << QStringLiteral("htpasswd");
            break;
        case LoginScheme::Digest:
            tools << kHelpers + QStringLiteral("digest_file_auth");
            break;
        case LoginScheme::Ntlm:
            tools << QStringLiteral("ntlm_auth");
            break;
        case LoginScheme::Negotiate:
            tools << kHelpers + QStringLiteral("negotiate_kerberos_auth");
            if (!realm_) {
                *error = QStringLiteral("the Negotiate proxy needs a Kerberos realm");
                return false;
            }
            break;
        }
    }
    *error = Missing(tools);
    if (!error->isEmpty())
        return false;
    // A taken port shows only once Squid tries it: another port, another go.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (StartOnce(error))
            return true;
    }
    return false;
}

// Each call replaces folder_, which deletes the previous attempt's folder, and probes a new port.
// A port_ of 0 means no free port could be probed.
bool SquidProxy::StartOnce(QString* error) {
    folder_ = std::make_unique<QTemporaryDir>();
    port_ = UnusedPort();
    if (!folder_->isValid() || port_ == 0 || !QFile::setPermissions(folder_->path(), kOpenToAll)) {
        *error = QStringLiteral("no temporary folder or port for Squid");
        return false;
    }
    // Gives the local 8-bit path of a file in the current folder, ready to splice into config
    // text.
    const auto path = [this](const char* name) {
        return folder_->filePath(QString::fromLatin1(name)).toLocal8Bit();
    };
    const QByteArray user(kLabUser);
    const QByteArray password(kLabPassword);
    // Squid offers the schemes in the order they are configured.
    QByteArray login;
    for (LoginScheme scheme : schemes_) {
        // For example, Ntlm gives "NTLM" and then "ntlm".
        const QByteArray word = QByteArray(SchemeWord(scheme)).toLower();
        switch (scheme) {
        case LoginScheme::None:
            // This skips the children line below, which would have no scheme word.
            continue;
        case LoginScheme::Basic: {
            QProcess htpasswd;
            // htpasswd's -c creates the file, -b takes the password from the command line, and -m
            // stores an MD5 hash.
            htpasswd.start(QStringLiteral("htpasswd"),
                           {QStringLiteral("-cbm"), QString::fromLocal8Bit(path("basic.passwd")),
                            QString::fromLatin1(user), QString::fromLatin1(password)});
            if (!htpasswd.waitForFinished(kStartMs) || htpasswd.exitCode() != 0 ||
                !QFile::setPermissions(QString::fromLocal8Bit(path("basic.passwd")),
                                       kReadableByAll)) {
                *error = QStringLiteral("htpasswd failed");
                return false;
            }
            // The realm word "lab" is the realm Squid names in its challenge.
            login += "auth_param basic program " + kHelpers.toLocal8Bit() + "basic_ncsa_auth " +
                     path("basic.passwd") + "\nauth_param basic realm lab\n";
            break;
        }
        case LoginScheme::Digest:
            // The Digest helper reads plain "user:password" lines.
            if (!WriteFile(QString::fromLocal8Bit(path("digest.passwd")),
                           user + ':' + password + '\n', kReadableByAll)) {
                *error = QStringLiteral("cannot write the Digest password file");
                return false;
            }
            login += "auth_param digest program " + kHelpers.toLocal8Bit() + "digest_file_auth " +
                     path("digest.passwd") + "\nauth_param digest realm lab\n";
            break;
        case LoginScheme::Ntlm:
            // Samba's helper answers as a real server does and takes any
            // user and domain with this password.
            login += "auth_param ntlm program " +
                     QStandardPaths::findExecutable(QStringLiteral("ntlm_auth")).toLocal8Bit() +
                     " --helper-protocol=squid-2.5-ntlmssp --password=" + password + "\n";
            break;
        case LoginScheme::Negotiate:
            // GSS_C_NO_NAME lets the helper accept a ticket for any service principal in the
            // keytab, here HTTP/localhost or HTTP/127.0.0.1.
            login += "auth_param negotiate program " + kHelpers.toLocal8Bit() +
                     "negotiate_kerberos_auth -s GSS_C_NO_NAME\n";
            break;
        }
        // One helper process per scheme, started along with Squid.
        login += "auth_param " + word + " children 1 startup=1\n";
    }
    // Squid uses the first matching http_access rule. Requests other than CONNECT are allowed
    // before the login rule when loginOnlyForTunnels_ is set. Everything else needs a login that a
    // helper accepts, and anything left is denied.
    if (!login.isEmpty()) {
        if (loginOnlyForTunnels_) {
            login += "acl tunnel method CONNECT\nhttp_access allow !tunnel\n";
        }
        login += "acl login proxy_auth REQUIRED\nhttp_access allow login\nhttp_access deny all\n";
    } else {
        // With no login scheme, every request is allowed and no login is asked for.
        login = "http_access allow all\n";
    }
    // A tunnel cannot go through the origin server's peer: CONNECT goes
    // direct, to names this proxy's own hosts file maps to loopback.
    QByteArray tunnels;
    if (tunnels_) {
        const QByteArray hosts = "127.0.0.1 localhost " + tunnelHosts_.join(u' ').toLatin1() + '\n';
        if (!WriteFile(QString::fromLocal8Bit(path("hosts")), hosts, kReadableByAll)) {
            *error = QStringLiteral("cannot write the proxy's hosts file");
            return false;
        }
        // Squid uses the first matching never_direct rule, so CONNECT is exempted here before
        // "never_direct allow all" forces every other request through the origin peer.
        tunnels = "hosts_file " + path("hosts") + "\nnever_direct deny CONNECT\n";
    }
    // The access log's fields, space-separated: status, method, URL (query
    // kept), the accepted user, and Proxy-Authorization cut to its first
    // nine characters, as Squid escapes them ("Basic%20Y", "Negotiate").
    const QByteArray config = "http_port 127.0.0.1:" + QByteArray::number(port_) +
                              "\n"
                              "pid_filename " +
                              path("squid.pid") + "\ncache_log " + path("cache.log") +
                              "\ncoredump_dir " + folder_->path().toLocal8Bit() +
                              "\nlogformat lab %>Hs %rm %ru %un %.9{Proxy-Authorization}>h\n"
                              "access_log stdio:" +
                              path("access.log") +
                              " lab\n"
                              "strip_query_terms off\n"
                              "cache deny all\n"
                              "cache_mem 4 MB\n"
                              "visible_hostname localhost\n"
                              "dns_nameservers 127.0.0.1\n"
                              "pinger_enable off\n"
                              "shutdown_lifetime 0 seconds\n"
                              "cache_peer 127.0.0.1 parent " +
                              QByteArray::number(originPort_) +
                              " 0 no-query originserver no-netdb-exchange no-digest name=origin\n" +
                              tunnels + "never_direct allow all\n" + login;
    if (!WriteFile(QString::fromLocal8Bit(path("squid.conf")), config, kReadableByAll)) {
        *error = QStringLiteral("cannot write squid.conf");
        return false;
    }
    // Proxy variables and any ticket cache are removed from Squid's environment. With a realm, its
    // helpers get the realm's config and keytab.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"KRB5CCNAME", "http_proxy", "HTTP_PROXY"})
        env.remove(QString::fromLatin1(name));
    if (realm_) {
        env.insert(QStringLiteral("KRB5_CONFIG"), realm_->ConfigFile());
        env.insert(QStringLiteral("KRB5_KTNAME"), QStringLiteral("FILE:") + realm_->Keytab());
        // No replay cache left behind in the system's temporary folder.
        env.insert(QStringLiteral("KRB5RCACHETYPE"), QStringLiteral("none"));
    }
    squid_.setProcessEnvironment(env);
    squid_.setWorkingDirectory(folder_->path());
    squid_.setProcessChannelMode(QProcess::MergedChannels);
    // A service name of its own keeps it apart from a system Squid.
    squid_.start(QStringLiteral("squid"),
                 {QStringLiteral("-N"), QStringLiteral("-n"),
                  QStringLiteral("quillora%1").arg(port_), QStringLiteral("-f"),
                  QString::fromLocal8Bit(path("squid.conf"))});
    if (squid_.waitForStarted(kStartMs) && WaitUntilListening(squid_, port_))
        return true;
    *error = QStringLiteral("squid did not come up: ") + QString::fromLocal8Bit(squid_.readAll()) +
             QString::fromLocal8Bit(CacheLog().right(2000));
    Stop(squid_);
    return false;
}

// Empty when there is no folder yet or the log cannot be read; opening a QFile with an empty name
// fails.
QByteArray SquidProxy::CacheLog() const {
    QFile log(folder_ ? folder_->filePath(QStringLiteral("cache.log")) : QString());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

namespace {
// The target prefix of Settle's marker requests, which Requests leaves out.
const QByteArray kSentinel = "quillora-lab-settle-";
}

// Rereads the whole access log on each call. Lines without exactly five space-separated fields are
// skipped, including the empty piece after the final newline. A "-" leaves the user or scheme
// empty. The scheme is the first word of the decoded header prefix, so "Basic%20Y" becomes
// "Basic".
QList<SquidProxy::Request> SquidProxy::Parse(bool withSentinels) const {
    QList<Request> requests;
    QFile log(folder_ ? folder_->filePath(QStringLiteral("access.log")) : QString());
    if (!log.open(QIODevice::ReadOnly))
        return requests;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 5)
            continue;
        Request request;
        request.status = fields[0].toInt();
        request.method = fields[1];
        request.url = fields[2];
        if (fields[3] != "-")
            request.user = QByteArray::fromPercentEncoding(fields[3]);
        if (fields[4] != "-")
            request.scheme = QByteArray::fromPercentEncoding(fields[4]).split(' ').first();
        if (withSentinels || !request.url.startsWith(kSentinel))
            requests << request;
    }
    return requests;
}

QList<SquidProxy::Request> SquidProxy::Requests() const {
    return Parse(false);
}

bool SquidProxy::Settle() {
    // Squid turns a request without a URL down itself (400) and logs it
    // under what it was sent as, once its earlier connections are done.
    const QByteArray mark = kSentinel + QByteArray::number(++settled_);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port_);
    if (!socket.waitForConnected(kStartMs))
        return false;
    socket.write("GET " + mark + " HTTP/1.1\r\n\r\n");
    socket.flush();
    // Polls the log, markers included, until this marker's line appears; false if it does not
    // appear within kStartMs.
    const bool logged = QTest::qWaitFor(
        [&] {
            const QList<Request> all = Parse(true);
            return std::any_of(all.begin(), all.end(),
                               [&](const Request& request) { return request.url == mark; });
        },
        kStartMs);
    socket.abort();
    return logged;
}

// Returns an empty string when `seen` matches `expected`; otherwise it returns the first broken
// rule followed by Describe's listing. There must be between 1 and atMost requests. The first
// request must carry no login, and every login must use expected.scheme. With acceptedAs empty,
// each login must get 407 and so must the last request. Otherwise the last request must get 200 as
// acceptedAs. For example, [407 without a login, 200 Basic as "u"] passes for atMost 2, scheme
// "Basic" and acceptedAs "u".
QString CheckPress(const QList<SquidProxy::Request>& seen, const PressAtProxy& expected) {
    const QString described = SquidProxy::Describe(seen);
    const auto wrong = [&described](const QString& what) {
        return what + QStringLiteral("; the proxy saw: ") + described;
    };
    if (seen.isEmpty() || seen.size() > expected.atMost) {
        return wrong(
            QStringLiteral("%1 requests, not 1 to %2").arg(seen.size()).arg(expected.atMost));
    }
    if (!seen.first().scheme.isEmpty()) {
        return wrong(QStringLiteral("a login before the proxy asked for one"));
    }
    for (const SquidProxy::Request& request : seen) {
        if (!request.scheme.isEmpty() && request.scheme != expected.scheme) {
            return wrong(QStringLiteral("a login in a scheme other than ") +
                         QString::fromLatin1(expected.scheme));
        }
        if (expected.acceptedAs.isEmpty() && !request.scheme.isEmpty() && request.status != 407) {
            return wrong(QStringLiteral("a refused login went through"));
        }
    }
    const SquidProxy::Request& last = seen.last();
    if (expected.acceptedAs.isEmpty()) {
        return last.status == 407 ? QString()
                                  : wrong(QStringLiteral("the last request was not refused"));
    }
    // A request logged without a user compares as "-", so acceptedAs "-" expects a 200 with no
    // name.
    const QString user = last.user.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(last.user);
    if (last.status != 200 || user != expected.acceptedAs) {
        return wrong(QStringLiteral("the last request was not accepted as ") + expected.acceptedAs);
    }
    return {};
}

} // namespace quillora::testsupport
