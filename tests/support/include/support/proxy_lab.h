#pragma once

// Real login servers on loopback for the end-to-end tests: a Squid proxy per
// login scheme in front of the tests' rate service, and an MIT Kerberos KDC
// with a realm of its own for the Negotiate proxy. Everything runs from the
// Debian packages (squid, winbind's ntlm_auth, krb5-kdc, krb5-admin-server,
// krb5-user, apache2-utils), on ports picked at run time, each instance in a
// temporary folder of its own, and ends with its object.
//
// Squid forwards every request, whatever host it names, to the rate service
// as its only parent and never goes direct, and its resolver points at
// loopback: nothing it does can reach past the machine. It caches nothing,
// so every query reaches the rate service. Its access log records, per
// request, the status, the name the login was accepted for and the first
// characters of Proxy-Authorization: the scheme word, never a secret.

#include "support/values.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace quillora::testsupport {

// The one account every proxy accepts.
inline constexpr const char* kLabUser = "quill";
inline constexpr const char* kLabPassword = "ledger-42";
// The domain an NTLM user names (any domain is accepted).
inline constexpr const char* kLabDomain = "COUNTING";

// What the result box shows through a proxy of the lab: kLabAccepted and
// kLabRefused, with the values README states (support/values.h).

// A refused login must end the query long before the program's own time
// limits could: half its longest quiet spell, in milliseconds.
qint64 RefusedWithinMs();

// A Kerberos realm of its own: the KDC on a loopback port, the user
// kLabUser@<realm> with kLabPassword, and the proxy's service principals
// HTTP/localhost and HTTP/127.0.0.1 in a keytab the proxy reads. Nothing
// reads the system's krb5.conf or asks a name server.
class KerberosRealm final {
public:
    KerberosRealm() = default;
    ~KerberosRealm();
    KerberosRealm(const KerberosRealm&) = delete;
    KerberosRealm& operator=(const KerberosRealm&) = delete;

    // Creates the database, the principals and the keytab, and starts the
    // KDC; false (with a message) when a tool is missing or the KDC does not
    // come up in time.
    bool Start(QString* error);

    static QString Realm();
    // The library's configuration (KRB5_CONFIG) for clients and the proxy.
    QString ConfigFile() const;
    QString Keytab() const;

    // A fresh credential cache ("FILE:<path>", for KRB5CCNAME) in this
    // realm's folder, holding the user's ticket from kinit; empty on failure
    // (with a message).
    QString Kinit(const QString& name, QString* error);
    // A credential cache that does not exist: a user without a ticket.
    QString EmptyCache(const QString& name) const;

private:
    QString Run(const QString& program, const QStringList& arguments, const QByteArray& input,
                bool* ok);
    QProcessEnvironment Environment() const;

    QTemporaryDir folder_;
    QProcess kdc_;
    quint16 port_ = 0;
};

enum class LoginScheme { None, Basic, Digest, Ntlm, Negotiate };
const char* SchemeWord(LoginScheme scheme);

// One Squid that asks every client to log in, offering `schemes` in their
// order (or lets every request through when they are only None), and
// forwards what it accepts to the rate service at 127.0.0.1:`originPort`.
class SquidProxy final {
public:
    // A Negotiate proxy needs the realm, which must outlive it.
    SquidProxy(QList<LoginScheme> schemes, quint16 originPort,
               const KerberosRealm* realm = nullptr);
    ~SquidProxy();
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;

    // Before Start: CONNECT is allowed too, to these names (and localhost)
    // at 127.0.0.1 on any port, through a hosts file of the proxy's own.
    // With `loginOnlyForTunnels`, a plain request needs no login at all.
    void AllowTunnels(const QStringList& loopbackHosts = {}, bool loginOnlyForTunnels = false) {
        tunnels_ = true;
        tunnelHosts_ = loopbackHosts;
        loginOnlyForTunnels_ = loginOnlyForTunnels;
    }

    // Writes the configuration and the password files, starts Squid and
    // waits until it takes connections; false (with a message) otherwise.
    bool Start(QString* error);

    quint16 Port() const { return port_; }

    // One request as the access log has it.
    struct Request {
        int status = 0;
        QByteArray method;
        QByteArray url;
        // Proxy-Authorization's scheme word ("Basic", "NTLM", ...) or empty
        // when the request carried none.
        QByteArray scheme;
        // The name the proxy accepted, or empty.
        QByteArray user;
    };
    // Every request logged so far.
    QList<Request> Requests() const;
    // Requests in one line each for a failure's message: status, method,
    // scheme and user.
    static QString Describe(const QList<Request>& requests);

    // Waits until the proxy has logged every request of connections that
    // have closed: it sends a request of its own that Squid refuses without
    // forwarding, and waits for its line. False when it did not come.
    bool Settle();

    // What Squid said in its own log, for a failure's message.
    QByteArray CacheLog() const;

private:
    bool StartOnce(QString* error);
    QList<Request> Parse(bool withSentinels) const;

    QList<LoginScheme> schemes_;
    bool tunnels_ = false;
    bool loginOnlyForTunnels_ = false;
    QStringList tunnelHosts_;
    quint16 originPort_;
    const KerberosRealm* realm_;
    std::unique_ptr<QTemporaryDir> folder_;
    QProcess squid_;
    quint16 port_ = 0;
    int settled_ = 0;
};

// What one press must have done at a lab proxy, as its access log shows.
struct PressAtProxy {
    // The only login scheme a request may carry ("Basic", "NTLM", ...);
    // empty: none may carry any.
    QByteArray scheme;
    // The user the proxy accepted for the press's last request ("-" where
    // it asked for no login); empty: the login was refused, and every
    // request that carried one was answered 407, the last one too.
    QString acceptedAs;
    // No more requests than this reached the proxy.
    int atMost = 0;
};

// Empty when the press's requests (in order, from the proxy's log once it
// has settled) are as `expected` says; otherwise what is wrong, with the
// requests described. The first request never carries a login: none was
// asked for yet.
QString CheckPress(const QList<SquidProxy::Request>& seen, const PressAtProxy& expected);

} // namespace quillora::testsupport
