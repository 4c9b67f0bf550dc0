// The built program on a real desktop against a rate service that answers
// with more than any rate: the window has to answer again within a second of
// the reply's last byte, show what the reply comes to, and close as usual.
// The program reaches the loopback service through http_proxy.

#include "support/desktop_session.h"
#include "support/main_window.h"
#include "support/rate_page_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace quillora;
using testsupport::RatePageServer;
namespace main_window = testsupport::main_window;

namespace {

// The reply's end to the window answering again.
constexpr qint64 kAnswerBoundMs = 1000;

// CPU time the process has used, in clock ticks.
qint64 CpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong(); // utime + stime
}

} // namespace

class HostileServerTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;
    QProcess program_;

    // When, on `clock`, the process next spends a quarter of a second
    // without using more than two clock ticks of CPU; -1 if not before
    // `giveUpAt`.
    static qint64 IdleFrom(qint64 pid, const RatePageServer& clock, qint64 giveUpAt) {
        constexpr qint64 kWindowMs = 250;
        qint64 windowStart = clock.Elapsed();
        qint64 ticksAtStart = CpuTicks(pid);
        while (clock.Elapsed() < giveUpAt) {
            QTest::qWait(25);
            const qint64 ticks = CpuTicks(pid);
            if (ticks < 0)
                return -1;
            if (ticks - ticksAtStart > 2) {
                windowStart = clock.Elapsed();
                ticksAtStart = ticks;
            } else if (clock.Elapsed() - windowStart >= kWindowMs) {
                return windowStart;
            }
        }
        return -1;
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(desktop_.Start(&error), qPrintable(error));
    }

    void cleanup() {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished(5000);
        }
    }

    void windowAnswersAfterTheReply_data() {
        QTest::addColumn<int>("amountLength"); // pasted; 0: "100" typed
        QTest::addColumn<QByteArray>("figure");
        QTest::addColumn<QString>("shown"); // empty: the amount, names and figure

        QTest::newRow("a million-digit figure")
            << 0 << QByteArray(1000000, '7') << QStringLiteral("处理错误.");
        // The longest line the program writes: the longest amount the field
        // takes and the longest figure a reply may hold, neither with a
        // place to break.
        QTest::newRow("the longest amount and figure")
            << 32767 << QByteArray(512, '7') << QString();
    }

    void windowAnswersAfterTheReply() {
        QFETCH(int, amountLength);
        QFETCH(QByteArray, figure);
        QFETCH(QString, shown);

        RatePageServer proxy;
        QVERIFY(proxy.Port() != 0);
        proxy.plan = {RatePageServer::Answer{figure}};
        const QString window =
            desktop_.Launch(program_, QStringLiteral(QUILLORA_EXECUTABLE),
                            desktop_.ProgramEnvironment(proxy.Url()), QStringLiteral("Quillora"));
        QVERIFY(!window.isEmpty());
        desktop_.Tool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        QString amount = QStringLiteral("100");
        if (amountLength > 0) {
            // Pasted, as nobody types that much.
            amount = QString(amountLength, QLatin1Char('9'));
            QProcess clip;
            clip.setProcessEnvironment(desktop_.Environment());
            clip.start(
                QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
            QVERIFY(clip.waitForStarted(5000));
            clip.write(amount.toLatin1());
            clip.closeWriteChannel();
            QVERIFY(clip.waitForFinished(10000));
            desktop_.ClickControl(window, main_window::kAmountBox);
            desktop_.Key(QStringLiteral("ctrl+v"));
        } else {
            desktop_.Type(amount);
        }
        if (shown.isEmpty())
            shown = amount + QStringLiteral("人民币元 = ") + QString::fromLatin1(figure) +
                    QStringLiteral("美元");

        desktop_.ClickControl(window, main_window::kQueryButton);
        QTRY_VERIFY_WITH_TIMEOUT(!proxy.AnsweredAt().isEmpty() && proxy.AnsweredAt().first() >= 0,
                                 15000);
        const qint64 sentAt = proxy.AnsweredAt().first();

        // A window that is still laying out keeps a core busy; one that
        // answers goes quiet.
        const qint64 idleAt = IdleFrom(program_.processId(), proxy, sentAt + 5000);
        QVERIFY2(idleAt >= 0, "the program was still busy 5 s after the reply");
        qInfo("quiet %lld ms after the reply's last byte", idleAt - sentAt);
        QVERIFY2(idleAt - sentAt < kAnswerBoundMs,
                 qPrintable(QStringLiteral("busy for %1 ms after the reply").arg(idleAt - sentAt)));

        QCOMPARE(desktop_.ResultBoxText(window), shown);
        QCOMPARE(proxy.RequestLines().size(), 1);
        desktop_.Screenshot(window,
                            QDir::current().absoluteFilePath(
                                QStringLiteral("quillora-%1.png")
                                    .arg(QString::fromLatin1(QTest::currentDataTag())
                                             .replace(QLatin1Char(' '), QLatin1Char('-')))));

        desktop_.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-c"), QStringLiteral("Quillora")});
        QTRY_VERIFY_WITH_TIMEOUT(program_.state() == QProcess::NotRunning, 10000);
        QCOMPARE(program_.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program_.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(HostileServerTest)
#include "tst_hostile_server.moc"
