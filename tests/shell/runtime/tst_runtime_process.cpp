// The process-level promises: how the program ends after a close and after a
// fatal error, and what the fatal-error box says.

#include "support/platform.h"

#include <QProcess>
#include <QtTest>

using quillora::testsupport::AsChildOutput;
using quillora::testsupport::kChildNewline;
using quillora::testsupport::kSigtermExitStatus;
using quillora::testsupport::kSigtermReachesProgram;

class RuntimeProcessTest final : public QObject {
    Q_OBJECT

private:
    struct Outcome {
        int status = -1;
        QString output;
    };

    static Outcome Run(const QString& mode) {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(QUILLORA_RUNTIME_PROBE), {mode});
        if (!probe.waitForFinished(30000)) {
            probe.kill();
            probe.waitForFinished();
            return {};
        }
        Outcome outcome;
        outcome.status = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -2;
        outcome.output = QString::fromUtf8(probe.readAllStandardOutput());
        return outcome;
    }

private slots:
    // Closing the window, or being asked to end by SIGTERM where the platform
    // has that, is a normal end.
    void closingTheWindowEndsWithStatusZeroAndRunsTheEndStepOnce_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("endRuns");
        QTest::newRow("window closed") << QStringLiteral("close") << 0 << 1;
        QTest::newRow("SIGTERM") << QStringLiteral("terminate") << kSigtermExitStatus
                                 << (kSigtermReachesProgram ? 1 : 0);
    }

    void closingTheWindowEndsWithStatusZeroAndRunsTheEndStepOnce() {
        QFETCH(QString, mode);
        QFETCH(int, status);
        QFETCH(int, endRuns);
        const Outcome outcome = Run(mode);
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.output.count(QStringLiteral("END")), endRuns);
        QVERIFY(!outcome.output.contains(QStringLiteral("BOX")));
    }

    // -1, as the platform reports it.
    void fatalErrorShowsTheBoxAndEndsWithTheFatalStatus_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("boxText");
        // The click that raised the error runs its handler once; the click
        // the box raises while it is up runs none. A start-up failure comes
        // before any handler.
        QTest::addColumn<int>("handlerRuns");

        const QString head = QStringLiteral("运行时出错!\r\n\r\n");
        QTest::newRow("index above count")
            << QStringLiteral("index-above-count")
            << head +
                   QStringLiteral("错误代码：1\r\n\r\n错误信息：数组成员引用下标超出定义范围\r\n")
            << 1;
        QTest::newRow("index below one")
            << QStringLiteral("index-below-one")
            << head +
                   QStringLiteral("错误代码：4\r\n\r\n错误信息：数组成员引用下标必须大于等于1\r\n")
            << 1;
        QTest::newRow("memory exhausted")
            << QStringLiteral("out-of-memory")
            << head + QStringLiteral("错误信息：分配 123456 字节内存失败!\r\n") << 1;
        QTest::newRow("start window missing")
            << QStringLiteral("missing-window")
            << head + QStringLiteral("错误信息：载入启动窗口失败\r\n") << 0;
        QTest::newRow("form unreadable")
            << QStringLiteral("no-form")
            << head + QStringLiteral("错误信息：载入窗口模板数据段出错!\r\n") << 0;
    }

    void fatalErrorShowsTheBoxAndEndsWithTheFatalStatus() {
        QFETCH(QString, mode);
        QFETCH(QString, boxText);
        QFETCH(int, handlerRuns);

        const Outcome outcome = Run(mode);
        QCOMPARE(outcome.status, quillora::testsupport::kFatalExitStatus);
        const QString expected = QString::fromUtf8(AsChildOutput(
            (QStringLiteral("BOX 错误\n") + boxText + QStringLiteral("\nBOX END\n")).toUtf8()));
        QVERIFY2(outcome.output.contains(expected), qPrintable(outcome.output));
        QVERIFY2(outcome.output.contains(
                     QString::fromUtf8(AsChildOutput("BOX error icon, OK only, no owner\n"))),
                 qPrintable(outcome.output));
        // No normal end after a fatal error, and the gate stayed shut while
        // the box was up: the click the box raised reached no handler.
        const QStringList lines = outcome.output.split(QLatin1String(kChildNewline));
        QVERIFY(!lines.contains(QStringLiteral("END")));
        QCOMPARE(lines.count(QStringLiteral("HANDLER")), handlerRuns);
    }
};

QTEST_GUILESS_MAIN(RuntimeProcessTest)
#include "tst_runtime_process.moc"
