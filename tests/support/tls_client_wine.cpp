// The HTTPS cases' queries, each made by the Windows program's client:
// tls_fetch_probe under Wine, one run per query, while the servers answer
// from this Linux process (Wine's Schannel cannot serve TLS from a loaded
// key). The Windows build's CTest gives the test these variables:
//   QUILLORA_TLS_PROBE      the built tls_fetch_probe.exe
//   QUILLORA_WINE_DLL_PATH  the folders its DLLs come from, ":"-separated
//   QUILLORA_WINE_PREFIX    the build's Wine prefix (scripts/wine/prefix.sh)
//   QUILLORA_WINE_SCRIPTS   scripts/wine

#include "support/tls_client.h"
#include "support/tls_server.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace quillora::testsupport {

QByteArray TlsClientQuery(const query::RateService& service) {
    for (const char* name : {"QUILLORA_TLS_PROBE", "QUILLORA_WINE_DLL_PATH", "QUILLORA_WINE_PREFIX",
                             "QUILLORA_WINE_SCRIPTS"}) {
        if (qEnvironmentVariableIsEmpty(name)) {
            return QByteArray("<") + name + " is not set>";
        }
    }
    // Only the prefix's Internet settings (direct) may decide the proxy.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY", "WINEPATH"}) {
        env.remove(QString::fromLatin1(name));
    }
    // The test CA in a file, named as the Windows program sees it on Wine's
    // Z: drive.
    QTemporaryDir folder;
    QFile ca(folder.filePath(QStringLiteral("ca.pem")));
    if (!folder.isValid() || !ca.open(QIODevice::WriteOnly) ||
        ca.write(TlsServer::TestCa().toPem()) <= 0 || !ca.flush()) {
        return "<cannot write the test CA to a file>";
    }
    const QString caFile = QStringLiteral("Z:") + ca.fileName();
    QProcess probe;
    probe.setProcessEnvironment(env);
    // Its errors show in the test's output. Each query there prints "GnuTLS
    // error: The requested data were not available.": Wine failing to take
    // the CA list, which the server's chain makes up for (tls_server.cpp).
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The probe keeps time limits of its own, longer than the service's:
    // a handshake through Schannel takes a while on a busy machine.
    probe.start(qEnvironmentVariable("QUILLORA_WINE_SCRIPTS") + QStringLiteral("/run.sh"),
                {QStringLiteral("--prefix"), qEnvironmentVariable("QUILLORA_WINE_PREFIX"),
                 QStringLiteral("--path"), qEnvironmentVariable("QUILLORA_WINE_DLL_PATH"),
                 qEnvironmentVariable("QUILLORA_TLS_PROBE"), caFile,
                 QString::fromStdString(service.prefix)});
    // The servers answer from this thread's event loop while it waits.
    const bool ended =
        probe.waitForStarted(10000) &&
        QTest::qWaitFor([&] { return probe.state() == QProcess::NotRunning; }, 60000);
    if (!ended) {
        probe.kill();
        probe.waitForFinished(5000);
        return "<the probe did not end within 60 s>";
    }
    const QByteArray output = probe.readAllStandardOutput();
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        return "<the probe ended with status " + QByteArray::number(probe.exitCode()) +
               ", output: " + output + ">";
    }
    return QByteArray::fromHex(output.trimmed());
}

bool TlsClientSeesSessionClose() {
    // Wine's Schannel hands on the server's close_notify as a record with no
    // data, never as the end of the session (SEC_I_CONTEXT_EXPIRED).
    return false;
}

} // namespace quillora::testsupport
