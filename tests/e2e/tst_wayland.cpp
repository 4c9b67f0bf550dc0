// The built program on Wayland: a headless weston compositor started by the
// test, the program on Qt's wayland platform. Nothing can type or click there,
// so the window is watched through the protocol messages the program sends
// (WAYLAND_DEBUG=client), and ended as a session ends it, with SIGTERM.

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kAppId = QStringLiteral("com.ostrevin.quillora");

// The last match of `pattern` in `log`, its numbers.
QList<int> LastNumbers(const QString& log, const QRegularExpression& pattern) {
    QList<int> numbers;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(log);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        numbers.clear();
        for (int group = 1; group <= pattern.captureCount(); ++group)
            numbers << match.captured(group).toInt();
    }
    return numbers;
}

} // namespace

class WaylandTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir runtime_;
    QTemporaryDir config_;
    QProcess compositor_;
    QString socket_;

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        return env;
    }

private slots:
    void initTestCase() {
#ifndef Q_OS_LINUX
        QSKIP("needs a Wayland compositor (Linux)");
#endif
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty(),
                 "weston is missing (scripts/test.sh installs it)");
        QVERIFY(runtime_.isValid() && config_.isValid());
        // The compositor's socket lives in the runtime folder, which must
        // be private to its user.
        QVERIFY(QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner |
                                                           QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner));
        socket_ = QStringLiteral("quillora-%1").arg(QCoreApplication::applicationPid());
        compositor_.setProcessEnvironment(Environment());
        compositor_.setProcessChannelMode(QProcess::MergedChannels);
        compositor_.start(QStringLiteral("weston"),
                          {QStringLiteral("--backend=headless-backend.so"),
                           QStringLiteral("--socket=") + socket_, QStringLiteral("--idle-time=0")});
        QVERIFY(compositor_.waitForStarted(5000));
        const QString socketPath = runtime_.filePath(socket_);
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(socketPath); }, 15000),
                 compositor_.readAll().constData());
    }

    void cleanupTestCase() {
        compositor_.terminate();
        if (!compositor_.waitForFinished(5000))
            compositor_.kill();
    }

    // The window opens at the form's outer size, decorations included, with
    // the program's app id, and a SIGTERM ends the program at once with
    // status 0, as closing the window does.
    void windowOpensAtItsSizeAndEndsWithStatusZero() {
        QProcess program;
        QProcessEnvironment env = Environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
        env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QStringLiteral(QUILLORA_EXECUTABLE), {});
        QVERIFY(program.waitForStarted(5000));

        QString log;
        const auto read = [&] {
            log += QString::fromUtf8(program.readAllStandardError());
            return log;
        };
        static const QRegularExpression geometry(
            QStringLiteral(R"(set_window_geometry\(0, 0, (\d+), (\d+)\))"));
        static const QRegularExpression minimum(QStringLiteral(R"(set_min_size\((\d+), (\d+)\))"));
        // Shown: the compositor configured the window and got a frame drawn
        // after it, and the outer width is the form's.
        const bool shown = QTest::qWaitFor(
            [&] {
                read();
                const qsizetype acked = log.indexOf(QStringLiteral("ack_configure"));
                return acked >= 0 && log.indexOf(QStringLiteral(".attach(wl_buffer"), acked) > 0 &&
                       LastNumbers(log, geometry).value(0) == 255;
            },
            15000);
        QVERIFY2(shown, qPrintable(log.right(2000)));
        QVERIFY(log.contains(QStringLiteral("set_app_id(\"%1\")").arg(kAppId)));

        // The outer size is the form's; it grows taller only where the
        // compositor's decorations leave the client less than the controls
        // need (they reach x = 232 and y = 216).
        const QList<int> outer = LastNumbers(log, geometry);
        const QList<int> client = LastNumbers(log, minimum);
        QCOMPARE(outer.size(), 2);
        QCOMPARE(client.size(), 2);
        qInfo("outer %dx%d, client %dx%d", outer[0], outer[1], client[0], client[1]);
        QCOMPARE(outer[0], 255);
        QVERIFY(client[0] >= 233 && client[1] >= 217);
        QVERIFY(outer[1] == 245 || (outer[1] > 245 && client[1] == 217));

        QElapsedTimer clock;
        clock.start();
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        qInfo("ended %lld ms after SIGTERM", static_cast<long long>(clock.elapsed()));
        QVERIFY(clock.elapsed() < 1000);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(WaylandTest)
#include "tst_wayland.moc"
