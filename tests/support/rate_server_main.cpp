// The rate page server as a program of its own, for the query benchmark
// (bench/query.py): the same server the end-to-end tests run in-process,
// answering every request at once with the figure 688.5 and keeping the
// connection for the next one.
//
// On standard output: "port <n>" once it listens, then "request <ns> <request
// line>" for each request, <ns> being CLOCK_MONOTONIC in nanoseconds when the
// request's head was in, the clock the benchmark stamps its clicks with. It
// ends when its standard input closes.

#include "support/rate_page_server.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    quillora::testsupport::RatePageServer server;
    server.keepAlive = true;
    if (server.Port() == 0) {
        std::fputs("rate server: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    QObject::connect(&server, &quillora::testsupport::RatePageServer::requestReceived,
                     [](const QByteArray& line) {
                         std::printf("request %lld %s\n", MonotonicNs(), line.constData());
                         std::fflush(stdout);
                     });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char bytes[4096];
        if (::read(STDIN_FILENO, bytes, sizeof bytes) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });

    std::printf("port %u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
