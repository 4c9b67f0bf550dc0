#pragma once

// A network of the test's own, for tests that need the rate service's real
// host name: the whole test process moves into a new network namespace
// (holding only a loopback interface, brought up) and a private mount
// namespace, where a hosts file of the test's own, bind-mounted over
// /etc/hosts, maps the named hosts to 127.0.0.1. Every process the test
// starts (the program, a proxy, Xvfb, Wine) inherits both. Nothing can leave
// the machine or ask a name server: there is no route out, and the hosts
// file answers the names first.
//
// A server on 127.0.0.1:80 then stands in for the service's host and counts
// every request that went direct (RatePageServer(kDirectPort)).
//
// Needs root (CAP_SYS_ADMIN); anywhere else the test skips, with the reason
// from Entered().

#include <QString>
#include <QStringList>
#include <QtTest>

namespace quillora::testsupport {

// Where a request that went straight to the rate service's host lands.
inline constexpr quint16 kDirectPort = 80;

class IsolatedNetwork final {
public:
    // Moves this process into new network and mount namespaces. Must run
    // first in main, while the process has one thread: a namespace is
    // changed for the calling thread only, and threads started later take
    // it from theirs. Failing is no error here; Entered() says why.
    static void EnterFromMain();

    // Whether EnterFromMain moved the process; otherwise false with the
    // reason (not root, no namespaces in this kernel or container).
    static bool Entered(QString* why);

    // Writes a hosts file mapping `hosts` to 127.0.0.1 (and localhost as
    // usual) and binds it over /etc/hosts for this namespace only; false
    // with a message when not entered or the mount fails. Call again to
    // change the mapping.
    static bool MapToLoopback(const QStringList& hosts, QString* error);
};

} // namespace quillora::testsupport

// QTEST_GUILESS_MAIN in a network of the test's own.
#define QUILLORA_ISOLATED_TEST_MAIN(TestObject)                                                    \
    int main(int argc, char* argv[]) {                                                             \
        quillora::testsupport::IsolatedNetwork::EnterFromMain();                                   \
        QCoreApplication app(argc, argv);                                                          \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
