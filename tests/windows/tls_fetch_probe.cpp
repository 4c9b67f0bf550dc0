// The rate query of the Windows program over HTTPS, for a test that runs it
// under Wine against servers outside Wine (tst_rate_query_tls, built as the
// Linux program tst_wine_tls):
//
//   tls_fetch_probe CA-FILE SERVICE-PREFIX
//
// The process trusts the CA in CA-FILE (PEM) alone, holds the user's input
// as the window does, asks the service at SERVICE-PREFIX for 100 美元 in
// 人民币元, and writes the line the result box would show to standard output
// as hex digits and a newline: bytes that are GBK reach the test unchanged.

#include "quillora/hold.h"
#include "quillora/query.h"
#include "support/values.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <chrono>
#include <cstdio>

using namespace quillora;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: tls_fetch_probe CA-FILE SERVICE-PREFIX\n", stderr);
        return 2;
    }
    QFile caFile(arguments.at(1));
    if (!caFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments.at(1)));
        return 2;
    }
    const QList<QSslCertificate> ca = QSslCertificate::fromData(caFile.readAll(), QSsl::Pem);
    if (ca.isEmpty()) {
        std::fprintf(stderr, "no certificate in %s\n", qPrintable(arguments.at(1)));
        return 2;
    }
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.setCaCertificates(ca);
    QSslConfiguration::setDefaultConfiguration(trusting);

    // Longer than the Linux test's limits: a TLS handshake through Wine's
    // Schannel takes a while on a busy machine. They only bound a client
    // that would never end.
    query::RateService service;
    service.prefix = arguments.at(2).toStdString();
    service.inactivityTimeout = std::chrono::milliseconds(5000);
    service.deadline = std::chrono::milliseconds(10000);
    query::SetRateService(service);

    const hold::InputHeld held;
    const QByteArray line =
        testsupport::Bytes(query::QueryRate("100", testsupport::View(testsupport::GbkBytes("美元")),
                                            testsupport::View(testsupport::GbkBytes("人民币元"))));
    std::fputs(line.toHex().append('\n').constData(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
