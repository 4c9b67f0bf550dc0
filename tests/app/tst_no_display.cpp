// The built program where no window can be shown: not an abort with a core
// dump, but one line on standard error that says what to set, and the exit
// status of a fatal error (-1, as the platform reports it).

#include "support/platform.h"

#include <QProcess>
#include <QtTest>

class NoDisplayTest final : public QObject {
    Q_OBJECT

private slots:
    void endsWithOneLineAndTheFatalStatus_data() {
        QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM; empty: unset
        QTest::addColumn<QString>("display");   // DISPLAY; empty: unset
        QTest::addColumn<QStringList>("named"); // what the line must name

#ifndef Q_OS_WIN
        // Windows always has its desktop.
        QTest::newRow("no display at all")
            << QString() << QString()
            << QStringList{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")};
        // No X server answers on this display.
        QTest::newRow("display nobody serves")
            << QString() << QStringLiteral(":4242")
            << QStringList{QStringLiteral("DISPLAY"), QStringLiteral(":4242")};
        const QString platformShipped = QStringLiteral("xcb");
#else
        const QString platformShipped = QStringLiteral("windows");
#endif
        QTest::newRow("platform plugin that is not installed")
            << QStringLiteral("nosuchplatform") << QString()
            << QStringList{QStringLiteral("\"nosuchplatform\""), QStringLiteral("QT_QPA_PLATFORM"),
                           platformShipped};
    }

    void endsWithOneLineAndTheFatalStatus() {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QStringList, named);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET",
                                 "XDG_SESSION_TYPE"}) {
            env.remove(QString::fromLatin1(name));
        }
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);

        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUILLORA_EXECUTABLE), {});
        QVERIFY(program.waitForStarted(5000));
        QVERIFY2(program.waitForFinished(30000), "the program did not end");

        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), quillora::testsupport::kFatalExitStatus);
        QVERIFY2(program.readAllStandardOutput().isEmpty(), "nothing goes to standard output");
        const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 1, qPrintable(errors));
        for (const QString& name : named)
            QVERIFY2(lines.front().contains(name), qPrintable(lines.front()));
    }
};

QTEST_GUILESS_MAIN(NoDisplayTest)
#include "tst_no_display.moc"
