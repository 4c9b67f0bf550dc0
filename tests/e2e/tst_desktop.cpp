// What only a real desktop shows, on the built program: its own Xvfb with the
// openbox window manager, input through the X tools as a person makes it, the
// window manager's close, and the rate service played by a loopback HTTP
// proxy that the program reaches through http_proxy.

#include "support/accessibility_bus.h"
#include "support/desktop_session.h"
#include "support/main_window.h"
#include "support/rate_page_server.h"
#include "support/values.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>
#include <vector>

using namespace quillora;
using namespace quillora::testsupport::main_window;
using testsupport::RatePageServer;

namespace {

const QString kTitle = QStringLiteral("Quillora");
// DesktopSession's screen.
constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
// The client area must hold every control; they reach x = 232 and y = 216.
constexpr int kControlsRight = 233;
constexpr int kControlsBottom = 217;

using testsupport::kCnyToUsd;

int Scaled(double scale, int value) {
    return static_cast<int>(std::lround(value * scale));
}

// A control's place in the client area, the closed height for a list.
QRect FormRect(const char* name, double scale = 1.0) {
    const testsupport::main_window::Control& control = Named(name);
    return {Scaled(scale, control.x), Scaled(scale, control.y), Scaled(scale, control.width),
            Scaled(scale, control.height)};
}

QRect Centred(QSize outer) {
    return {QPoint((kScreenWidth - outer.width()) / 2, (kScreenHeight - outer.height()) / 2),
            outer};
}

// Both cores busy, as on a machine that builds or runs other programs: the
// load under which the window used to get its frame wrong.
class Load final {
public:
    explicit Load(int processes) {
        for (int i = 0; i < processes; ++i) {
            auto busy = std::make_unique<QProcess>();
            busy->setStandardOutputFile(QProcess::nullDevice());
            busy->start(QStringLiteral("yes"), {});
            busy_.push_back(std::move(busy));
        }
    }
    ~Load() {
        for (auto& busy : busy_) {
            busy->kill();
            busy->waitForFinished(5000);
        }
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> busy_;
};

// The box of the dark (text) pixels of `area` in `image`, leaving out a ring
// of `ring` pixels along its edges where a control draws its border.
QRect InkBox(const QImage& image, const QRect& area, int ring) {
    QRect ink;
    const QRect inner = area.adjusted(ring, ring, -ring, -ring);
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 96)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

} // namespace

class DesktopTest final : public QObject {
    Q_OBJECT

private:
    testsupport::DesktopSession desktop_;
    QTemporaryDir scratch_;

    // Without a proxy of the test's, queries go to a port nobody listens on.
    QProcessEnvironment Environment(const RatePageServer* proxy = nullptr) const {
        return desktop_.ProgramEnvironment(proxy ? proxy->Url()
                                                 : QStringLiteral("http://127.0.0.1:9"));
    }

    // Starts the program and waits for its window; the window's id.
    QString Launch(QProcess& program, const QProcessEnvironment& env) {
        return desktop_.Launch(program, QStringLiteral(QUILLORA_EXECUTABLE), env, kTitle);
    }

    // Closes the window through the window manager, as its close button
    // does; how long the program took to end, or -1 when it did not.
    qint64 CloseFromTheWindowManager(QProcess& program) {
        QElapsedTimer clock;
        clock.start();
        desktop_.Tool(QStringLiteral("wmctrl"), {QStringLiteral("-c"), kTitle});
        if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 10000)) {
            program.kill();
            program.waitForFinished(5000);
            return -1;
        }
        return clock.elapsed();
    }

    qint64 Terminate(QProcess& program) {
        QElapsedTimer clock;
        clock.start();
        program.terminate();
        if (!QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 10000)) {
            program.kill();
            program.waitForFinished(5000);
            return -1;
        }
        return clock.elapsed();
    }

    // After a first query (人民币元 to 美元) that input was made during: the
    // queries that input started ask for `queries`, in turn, each after the
    // answer to the one before, and nothing else goes out. One more click
    // once all is quiet shows that nothing was still waiting: it would reach
    // the service before that click's query.
    void CheckQueriesInTurn(RatePageServer& proxy, const QString& window,
                            const QList<QByteArray>& queries) {
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 1 + queries.size(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(proxy.AnsweredAt().last() >= 0, 10000);
        desktop_.ClickControl(window, kQueryButton);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 2 + queries.size(), 10000);
        proxy.Drain();

        QList<QByteArray> expected{testsupport::ProxyRequestLine(kCnyToUsd)};
        for (const QByteArray& wd : queries)
            expected << testsupport::ProxyRequestLine(wd);
        expected << expected.last();
        QCOMPARE(proxy.RequestLines(), expected);
        for (qsizetype i = 1; i < proxy.ArrivedAt().size(); ++i)
            QVERIFY2(proxy.ArrivedAt().at(i) >= proxy.AnsweredAt().at(i - 1),
                     "a query went out before the one before it was answered");
    }

    void Activate(const QString& window) {
        desktop_.Tool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }

private slots:
    void initTestCase() {
#ifndef Q_OS_LINUX
        QSKIP("needs an X server with a window manager (Linux)");
#endif
        QVERIFY(scratch_.isValid());
        QString error;
        QVERIFY2(desktop_.Start(&error), qPrintable(error));
    }

    // The window manager's frame comes around the client once the window is
    // managed; the outer size is fitted to it on every launch, loaded or not.
    void outerFrameIsTheFormsSizeCentredOnEveryLaunch() {
        const QRect expected = Centred(QSize(255, 245));
        for (int launch = 0; launch < 12; ++launch) {
            std::unique_ptr<Load> load;
            if (launch % 2 == 1)
                load = std::make_unique<Load>(2);
            QProcess program;
            program.setProcessChannelMode(QProcess::SeparateChannels);
            const QString window = Launch(program, Environment());
            QVERIFY2(!window.isEmpty(), "no window");

            QRect frame = desktop_.FrameGeometry(window);
            const QRect firstSeen = frame;
            QVERIFY(QTest::qWaitFor(
                [&] { return (frame = desktop_.FrameGeometry(window)) == expected; }, 5000));
            QCOMPARE(frame, expected);
            const QRect client = desktop_.ClientGeometry(window);
            QVERIFY(frame.contains(client));
            QVERIFY(client.width() >= kControlsRight && client.height() >= kControlsBottom);
            if (firstSeen != expected)
                qWarning("launch %d first showed a frame of %dx%d+%d+%d", launch, firstSeen.width(),
                         firstSeen.height(), firstSeen.x(), firstSeen.y());

            QVERIFY(CloseFromTheWindowManager(program) >= 0);
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            // With a Chinese font installed there is nothing to say.
            QVERIFY(!program.readAllStandardError().contains("Chinese"));
        }
    }

    // Scaled for a high-density screen or a larger desktop font, the window
    // keeps the form's proportions: the outer size grows by the factor (to a
    // device pixel) and stays centred, and the client still holds every
    // control.
    void scaledWindowKeepsItsFrame_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("scale");
        QTest::newRow("QT_SCALE_FACTOR 1.5") << "QT_SCALE_FACTOR"
                                             << "1.5" << 1.5;
        QTest::newRow("QT_SCALE_FACTOR 2") << "QT_SCALE_FACTOR"
                                           << "2" << 2.0;
        QTest::newRow("12 pt desktop font") << "font"
                                            << "12" << 16.0 / 12.0;
    }

    void scaledWindowKeepsItsFrame() {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(double, scale);
        QProcessEnvironment env = Environment();
        if (variable == QLatin1String("font")) {
            // The desktop's general font, as a Qt settings tool sets it.
            QDir(scratch_.path()).mkpath(QStringLiteral("qt6ct"));
            QFile settings(scratch_.filePath(QStringLiteral("qt6ct/qt6ct.conf")));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("[Fonts]\ngeneral=\"Sans Serif," + value.toLatin1() +
                           ",-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n");
            settings.close();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch_.path());
            env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("qt6ct"));
        } else {
            env.insert(variable, value);
        }
        QProcess program;
        const QString window = Launch(program, env);
        QVERIFY2(!window.isEmpty(), "no window");

        const QSize outer(Scaled(scale, 255), Scaled(scale, 245));
        const QRect expected = Centred(outer);
        // Within a device pixel or two where the factor splits a pixel.
        const int slack = scale == std::floor(scale) ? 1 : 2;
        const auto close = [slack](const QRect& a, const QRect& b) {
            return std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack &&
                   std::abs(a.width() - b.width()) <= slack &&
                   std::abs(a.height() - b.height()) <= slack;
        };
        QRect frame;
        QVERIFY2(QTest::qWaitFor(
                     [&] { return close(frame = desktop_.FrameGeometry(window), expected); }, 5000),
                 qPrintable(QStringLiteral("frame %1x%2+%3+%4")
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(frame.x())
                                .arg(frame.y())));
        const QRect client = desktop_.ClientGeometry(window);
        QVERIFY(client.width() >= Scaled(scale, kControlsRight) - 1);
        QVERIFY(client.height() >= Scaled(scale, kControlsBottom) - 1);

        if (variable == QLatin1String("font")) {
            // Nothing is clipped: every caption lies inside its button, with
            // room to spare on both sides, and every label's text inside its
            // label.
            Activate(window);
            const QImage shown = desktop_.Grab(window);
            QVERIFY(!shown.isNull());
            shown.save(QDir::current().absoluteFilePath(QStringLiteral("quillora-large-font.png")));
            for (const char* name : {kQueryButton, kSwapButton, kHomePageButton, kAmountLabel,
                                     kSourceLabel, kTargetLabel}) {
                const bool button = Named(name).kind == Kind::PushButton;
                const QRect area = FormRect(name, scale);
                const QRect ink = InkBox(shown, area, button ? 3 : 0);
                QVERIFY2(!ink.isEmpty(), name);
                // A label's text is flush with its right edge and would be
                // cut off on its left.
                const int roomLeft = button ? 5 : 1;
                const int roomRight = button ? 5 : 0;
                QVERIFY2(ink.left() - area.left() >= roomLeft &&
                             area.right() - ink.right() >= roomRight &&
                             ink.top() - area.top() >= 1 && area.bottom() - ink.bottom() >= 1,
                         name);
            }
        }
        QVERIFY(CloseFromTheWindowManager(program) >= 0);
        QCOMPARE(program.exitCode(), 0);
    }

    // The window manager's close while a query waits for a slow or silent
    // service ends the program at once, with status 0; presses waiting
    // behind the query are dropped, so nothing is sent after the close.
    void closeFromTheWindowManagerDuringASlowQuery_data() {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("never");
        QTest::addColumn<int>("pressesWaiting");
        QTest::addColumn<bool>("terminated");
        QTest::newRow("service answers after 6 s") << 6000 << false << 0 << false;
        QTest::newRow("service never answers") << 0 << true << 0 << false;
        QTest::newRow("three presses waiting") << 6000 << false << 3 << false;
        // A session ending asks with SIGTERM instead of a close.
        QTest::newRow("SIGTERM, presses waiting") << 0 << true << 3 << true;
    }

    void closeFromTheWindowManagerDuringASlowQuery() {
        QFETCH(int, delayMs);
        QFETCH(bool, never);
        QFETCH(int, pressesWaiting);
        QFETCH(bool, terminated);
        RatePageServer proxy;
        QVERIFY(proxy.Port() != 0);
        RatePageServer::Answer answer;
        answer.delayMs = delayMs;
        answer.never = never;
        proxy.plan = {answer};
        QProcess program;
        const QString window = Launch(program, Environment(&proxy));
        QVERIFY2(!window.isEmpty(), "no window");
        Activate(window);

        desktop_.ClickControl(window, kQueryButton);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 1, 10000);
        for (int press = 0; press < pressesWaiting; ++press)
            desktop_.ClickControl(window, kQueryButton);

        const qint64 took = terminated ? Terminate(program) : CloseFromTheWindowManager(program);
        QVERIFY2(took >= 0, "the program did not end");
        qInfo("closed during the query: the program ended %lld ms after the close",
              static_cast<long long>(took));
        QVERIFY2(took < 1000, qPrintable(QStringLiteral("took %1 ms").arg(took)));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        proxy.Drain();
        QCOMPARE(proxy.RequestLines(), QList<QByteArray>{testsupport::ProxyRequestLine(kCnyToUsd)});
    }

    // A click on the query button while a query waits is not lost and does
    // not run inside the first: its GET goes out once the first answer is in
    // and shown.
    void clickDuringASlowQueryWaitsForTheFirst() {
        RatePageServer proxy;
        RatePageServer::Answer slow;
        slow.figure = "14.52";
        slow.delayMs = 1500;
        RatePageServer::Answer quick;
        quick.figure = "15.01";
        proxy.plan = {slow, quick};
        QProcess program;
        const QString window = Launch(program, Environment(&proxy));
        QVERIFY2(!window.isEmpty(), "no window");
        Activate(window);
        desktop_.Type(QStringLiteral("100"));

        desktop_.ClickControl(window, kQueryButton);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 1, 10000);
        desktop_.ClickControl(window, kQueryButton);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 2, 10000);
        QVERIFY(proxy.AnsweredAt().at(0) >= 0);
        QVERIFY2(proxy.ArrivedAt().at(1) >= proxy.AnsweredAt().at(0),
                 "the second GET went out before the first answer");
        QString shown;
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (shown = desktop_.ResultBoxText(window)) ==
                       QStringLiteral("100人民币元 = 15.01美元");
            },
            10000));
        QCOMPARE(proxy.RequestLines().size(), 2);
        QVERIFY(CloseFromTheWindowManager(program) >= 0);
        QCOMPARE(program.exitCode(), 0);
    }

    // Quick clicks and key presses made while a query waits, each press and
    // its release together as a touchpad tap, a touch screen or a quick hand
    // sends them, several in a row on different controls: once the answer is
    // in, each acts exactly once, in the order made. The requests the
    // service gets show it: the currencies each query sends are those the
    // swaps before it left.
    void quickInputDuringAQueryActsOnceInOrder_data() {
        QTest::addColumn<QStringList>("gestures");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<QList<QByteArray>>("queries"); // what each query after the first asks
        const QString swap = QString::fromUtf8(kSwapButton);
        const QString query = QString::fromUtf8(kQueryButton);
        const QByteArray cnyToShilling =
            testsupport::kCnyEncoded + testsupport::kEqualsHowMuchEncoded +
            "%B0%C2%B5%D8%C0%FB%CF%C8%C1%EE"; // 人民币元 等于多少 奥地利先令
        QTest::newRow("clicks on two buttons, back to back")
            << QStringList{swap, query, swap, query} << 0
            << QList<QByteArray>{testsupport::kUsdToCny, kCnyToUsd};
        QTest::newRow("clicks on two buttons, 110 ms apart")
            << QStringList{swap, query, swap, query} << 110
            << QList<QByteArray>{testsupport::kUsdToCny, kCnyToUsd};
        // The second click on the same place is a double click.
        QTest::newRow("double click on the swap button, then more")
            << QStringList{swap, swap, query, swap, query} << 0
            << QList<QByteArray>{kCnyToUsd, testsupport::kUsdToCny};
        // The focus is on the query button the first query was started with;
        // a click moves it to the button clicked.
        QTest::newRow("keys: a query, the next target currency, a query")
            << QStringList{QStringLiteral("key:space"), QStringLiteral("key:shift+Tab"),
                           QStringLiteral("key:Down"), QStringLiteral("key:Tab"),
                           QStringLiteral("key:space")}
            << 0 << QList<QByteArray>{kCnyToUsd, cnyToShilling};
        QTest::newRow("clicks and keys mixed")
            << QStringList{swap, QStringLiteral("key:space"), QStringLiteral("key:space"), query,
                           QStringLiteral("key:space")}
            << 0 << QList<QByteArray>{testsupport::kUsdToCny, testsupport::kUsdToCny};
    }

    void quickInputDuringAQueryActsOnceInOrder() {
        QFETCH(QStringList, gestures);
        QFETCH(int, pauseMs);
        QFETCH(QList<QByteArray>, queries);
        RatePageServer proxy;
        RatePageServer::Answer slow;
        slow.delayMs = 3000;
        proxy.plan = {slow, RatePageServer::Answer{}};
        QProcess program;
        const QString window = Launch(program, Environment(&proxy));
        QVERIFY2(!window.isEmpty(), "no window");
        Activate(window);

        desktop_.ClickControl(window, kQueryButton);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 1, 10000);
        desktop_.InOneGo(window, gestures, pauseMs);
        QVERIFY2(proxy.AnsweredAt().at(0) < 0, "the input came after the answer");
        CheckQueriesInTurn(proxy, window, queries);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(CloseFromTheWindowManager(program) >= 0);
        QCOMPARE(program.exitCode(), 0);
    }

    // A screen reader's press on a button while a query waits, sent over the
    // accessibility bus as a screen reader sends it, acts once, after the
    // answer: the toolkit carries the press out from a timer, which the wait
    // lets run.
    void accessibilityPressDuringAQueryActsOnceAfterTheAnswer() {
        testsupport::AccessibilityBus bus;
        QString error;
        QVERIFY2(bus.Start(desktop_.Environment(), &error), qPrintable(error));
        RatePageServer proxy;
        RatePageServer::Answer slow;
        slow.delayMs = 3000;
        proxy.plan = {slow, RatePageServer::Answer{}};
        QProcess program;
        const QString window = Launch(program, bus.ProgramEnvironment(Environment(&proxy)));
        QVERIFY2(!window.isEmpty(), "no window");
        const auto swap = bus.Find(program.processId(), QStringLiteral("互换"));
        const auto query = bus.Find(program.processId(), QStringLiteral("取查询结果"));
        QVERIFY2(swap.Found() && query.Found(), "the buttons are not on the accessibility bus");
        Activate(window);

        desktop_.ClickControl(window, kQueryButton);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 1, 10000);
        QVERIFY(bus.Press(swap));
        QVERIFY(bus.Press(query));
        QVERIFY2(proxy.AnsweredAt().at(0) < 0, "the presses came after the answer");
        CheckQueriesInTurn(proxy, window, {testsupport::kUsdToCny});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(CloseFromTheWindowManager(program) >= 0);
        QCOMPARE(program.exitCode(), 0);
    }

    // Opened by keyboard or by mouse, a drop-down list shows its items right
    // under the box, as wide as the box, and the pick reaches the query.
    void dropDownListsOpenWhereTheyAre() {
        RatePageServer proxy;
        QProcess program;
        const QString window = Launch(program, Environment(&proxy));
        QVERIFY2(!window.isEmpty(), "no window");
        Activate(window);
        const QRect client = desktop_.ClientGeometry(window);
        const auto openList = [&](const char* name) {
            const QRect box = FormRect(name).translated(client.topLeft());
            const int openHeight = Named(name).openHeight;
            return QRect(box.left(), box.bottom() + 1, box.width(), openHeight - box.height());
        };
        const auto showsItemsAt = [&](const QRect& place) {
            if (!QTest::qWaitFor([&] { return desktop_.MappedTopLevels().contains(place); }, 5000))
                return false;
            const QImage screen = desktop_.Grab(QStringLiteral("root"));
            return !InkBox(screen, place, 2).isEmpty();
        };

        // Keyboard: the focus starts in the amount box; Tab reaches the
        // source list, Alt+Down opens it, Down and Return pick the next item.
        desktop_.Type(QStringLiteral("7"));
        desktop_.Key(QStringLiteral("Tab"));
        desktop_.Key(QStringLiteral("alt+Down"));
        QVERIFY2(showsItemsAt(openList(kSourceList)), "source list by keyboard");
        desktop_.Key(QStringLiteral("Down"));
        desktop_.Key(QStringLiteral("Return"));
        QVERIFY(QTest::qWaitFor(
            [&] { return !desktop_.MappedTopLevels().contains(openList(kSourceList)); }, 5000));

        // Mouse: a click on the target list opens it; the keys pick again.
        desktop_.ClickControl(window, kTargetList);
        QVERIFY2(showsItemsAt(openList(kTargetList)), "target list by mouse");
        desktop_.Key(QStringLiteral("Down"));
        desktop_.Key(QStringLiteral("Return"));
        QVERIFY(QTest::qWaitFor(
            [&] { return !desktop_.MappedTopLevels().contains(openList(kTargetList)); }, 5000));

        // 美元 (the second item) 等于多少 奥地利先令 (the third).
        desktop_.ClickControl(window, kQueryButton);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.RequestLines().size(), 1, 10000);
        QCOMPARE(proxy.RequestLines().at(0),
                 testsupport::ProxyRequestLine("7%C3%C0%D4%AA%B5%C8%D3%DA%B6%E0%C9%D9"
                                               "%B0%C2%B5%D8%C0%FB%CF%C8%C1%EE"));
        QVERIFY(CloseFromTheWindowManager(program) >= 0);
        QCOMPARE(program.exitCode(), 0);
    }

    // Without any font that has Chinese characters the window can only show
    // boxes; the program says so on standard error, once, and runs on.
    void withoutAChineseFontItSaysSoOnce() {
        QFile config(scratch_.filePath(QStringLiteral("fonts.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                     "<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>" +
                     scratch_.filePath(QStringLiteral("font-cache")).toUtf8() +
                     "</cachedir></fontconfig>\n");
        config.close();
        QProcessEnvironment env = Environment();
        env.insert(QStringLiteral("FONTCONFIG_FILE"), config.fileName());
        QProcess program;
        program.setProcessChannelMode(QProcess::SeparateChannels);
        const QString window = Launch(program, env);
        QVERIFY2(!window.isEmpty(), "no window");
        QVERIFY(CloseFromTheWindowManager(program) >= 0);
        QCOMPARE(program.exitCode(), 0);
        const QByteArray said = program.readAllStandardError();
        QCOMPARE(said.count("no font with Chinese characters"), 1);
    }
};

QTEST_GUILESS_MAIN(DesktopTest)
#include "tst_desktop.moc"
