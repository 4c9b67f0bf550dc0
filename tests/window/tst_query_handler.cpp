// The query button as the user meets it: the real program's window, a press,
// and what the result box shows, with the service on a loopback server.

#include "quillora/query.h"
#include "quillora/runtime.h"
#include "quillora/window.h"
#include "support/compress.h"
#include "support/loopback_server.h"
#include "support/main_window.h"
#include "support/platform.h"
#include "support/running_program.h"
#include "support/values.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace quillora;
using quillora::testsupport::CannedReply;
using quillora::testsupport::DataFile;
using quillora::testsupport::kEqualsHowMuchEncoded;
using quillora::testsupport::kFailureShown;
using quillora::testsupport::kUsdToCny;
using quillora::testsupport::LoopbackServer;
using quillora::testsupport::RequestLine;
using quillora::testsupport::RunningProgram;
namespace main_window = quillora::testsupport::main_window;

namespace {

constexpr char kCloseDuringQuery[] = "--close-during-query";

// The main window's query button, once the program has shown it.
QPushButton* QueryButton() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* button =
                widget->findChild<QPushButton*>(QString::fromUtf8(main_window::kQueryButton))) {
            return button;
        }
    }
    return nullptr;
}

CannedReply Reply(const QByteArray& body, CannedReply::Fault fault = CannedReply::Fault::None) {
    CannedReply reply;
    reply.body = body;
    reply.fault = fault;
    return reply;
}

// Decoders differ in how many replacement characters one bad sequence gives.
QString OneReplacementPerRun(QString text) {
    static const QRegularExpression run(QStringLiteral("\uFFFD+"));
    return text.replace(run, QStringLiteral("\uFFFD"));
}

void Flush(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

// Child mode: the real program with its real message loop, the service on a
// loopback server that sends half a reply and then holds the line. Three more
// presses are made while the query waits, then the window is closed; the
// process must end at once, with status 0, with nothing written to the closed
// window and no request sent for the presses.
int RunCloseDuringQuery(int argc, char** argv) {
    QApplication application(argc, argv);
    window::SetUpApplication(application);
    LoopbackServer server;
    QByteArray half = DataFile("reply_figure.html");
    half += QByteArray(4096, ' ');
    server.Serve(testsupport::ServicePagePath(), Reply(half, CannedReply::Fault::StallMidBody));
    query::RateService service; // the production time limits: only the close can end it early
    service.prefix = server.ServicePrefix().toStdString();
    query::SetRateService(service);

    QObject::connect(&server, &LoopbackServer::requestReceived, [] {
        Flush("request received");
        QTimer::singleShot(0, [] {
            QPushButton* button = QueryButton();
            for (int press = 0; press < 3; ++press)
                QTest::mouseClick(button, Qt::LeftButton);
            button->window()->close();
        });
    });
    QTimer::singleShot(0, [] {
        QueryButton()->click();
        Flush(runtime::WindowExists(window::kMainWindow) ? "handler returned, window open"
                                                         : "handler returned, window gone");
    });
    const int status = runtime::StartProgram(window::QuilloraProgram());
    Flush("program ended");
    return status;
}

} // namespace

class TestQueryHandler final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pressShowsResult_data();
    void pressShowsResult();

    void codedRepliesShowWhatTheyHold_data();
    void codedRepliesShowWhatTheyHold();

    void everyPressReplacesTheResult();

    void busyCursorUntilWritten_data();
    void busyCursorUntilWritten();

    void inputDuringTheWaitWaitsItsTurn();

    void closingDuringQueryEndsTheProgram();

private:
    void Choose(const char* list, const QString& currency);
    void Press();

    std::unique_ptr<LoopbackServer> server_;
    std::unique_ptr<RunningProgram> program_;
    QLineEdit* amount_ = nullptr;
    QPlainTextEdit* result_ = nullptr;
};

void TestQueryHandler::init() {
    server_ = std::make_unique<LoopbackServer>();
    query::SetRateService(testsupport::ServiceOn(*server_));
    program_ = std::make_unique<RunningProgram>();
    amount_ = program_->Control<QLineEdit>(main_window::kAmountBox);
    result_ = program_->Control<QPlainTextEdit>(main_window::kResultBox);
    QVERIFY(amount_ && result_);
}

void TestQueryHandler::cleanup() {
    program_.reset();
    query::SetRateService(query::RateService{});
    server_.reset();
}

void TestQueryHandler::Choose(const char* name, const QString& currency) {
    auto* list = program_->Control<QComboBox>(name);
    QVERIFY(list);
    const int index = list->findText(currency);
    QVERIFY2(index >= 0, qPrintable(currency));
    list->setCurrentIndex(index);
}

void TestQueryHandler::Press() {
    auto* button = program_->Control<QPushButton>(main_window::kQueryButton);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

void TestQueryHandler::pressShowsResult_data() {
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("wd");
    QTest::addColumn<QString>("shown");

    const QByteArray figure = DataFile("reply_figure.html");
    QTest::newRow("figure") << "100"
                            << "美元"
                            << "人民币元" << figure << "100" + kUsdToCny
                            << "100美元 = 688.5人民币元";
    QTest::newRow("empty amount") << ""
                                  << "美元"
                                  << "人民币元" << figure << kUsdToCny << "美元 = 688.5人民币元";
    // 欧元 and 日元
    QTest::newRow("delimiters typed into the amount")
        << "1 &#%+"
        << "欧元"
        << "日元" << figure
        << QByteArray("1%20%26%23%25%2B%C5%B7%D4%AA") + kEqualsHowMuchEncoded + "%C8%D5%D4%AA"
        << "1 &#%+欧元 = 688.5日元";
    QTest::newRow("no marker") << "100"
                               << "美元"
                               << "人民币元" << DataFile("reply_marker_other_case.html")
                               << "100" + kUsdToCny << kFailureShown;
    QTest::newRow("figure bytes that are not GBK")
        << "100"
        << "美元"
        << "人民币元" << DataFile("reply_figure_not_gbk.html") << "100" + kUsdToCny
        << "100美元 = \uFFFD人民币元";
}

void TestQueryHandler::pressShowsResult() {
    QFETCH(QString, amount);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, wd);
    QFETCH(QString, shown);
    server_->Serve(testsupport::ServicePagePath(), Reply(body));
    amount_->clear();
    QTest::keyClicks(amount_, amount);
    Choose(main_window::kSourceList, source);
    Choose(main_window::kTargetList, target);

    Press();

    QCOMPARE(server_->RequestLines(), QList<QByteArray>{RequestLine(wd)});
    QCOMPARE(OneReplacementPerRun(result_->toPlainText()), shown);
}

// What the window shows for replies whose body is compressed, or whose
// framing ends in a trailer, written out byte by byte as a server sends them.
void TestQueryHandler::codedRepliesShowWhatTheyHold_data() {
    using testsupport::Compress;
    using testsupport::Stream;
    QTest::addColumn<CannedReply>("reply");
    QTest::addColumn<QString>("shown");

    const QByteArray head = "<script>num2 = numFormat(";
    const QByteArray tail = "777.5);</script>";
    const QString figure = QStringLiteral("1人民币元 = 777.5美元");
    const auto coded = [](const QByteArray& coding, const QByteArray& body) {
        CannedReply reply = Reply(body);
        reply.headers = {"Content-Encoding: " + coding};
        return reply;
    };

    // A deflate body is one stream; gzip alone may come in several members,
    // and then only in gzip members.
    QTest::newRow("deflate: two zlib streams")
        << coded("deflate", Compress(head, Stream::Zlib) + Compress(tail, Stream::Zlib))
        << kFailureShown;
    QTest::newRow("gzip: a member, then a zlib stream")
        << coded("gzip", Compress(head, Stream::Gzip) + Compress(tail, Stream::Zlib))
        << kFailureShown;
    QTest::newRow("deflate: a zlib stream, then a gzip member")
        << coded("deflate", Compress(head, Stream::Zlib) + Compress(tail, Stream::Gzip))
        << kFailureShown;
    QTest::newRow("gzip: two members")
        << coded("gzip", Compress(head, Stream::Gzip) + Compress(tail, Stream::Gzip)) << figure;
    QTest::newRow("deflate: one zlib stream")
        << coded("deflate", Compress(head + tail, Stream::Zlib)) << figure;

    // Trailer fields are bounded like the head's: 100.
    const auto trailed = [&](int fields) {
        QByteArray raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                         QByteArray::number(head.size() + tail.size(), 16) + "\r\n" + head + tail +
                         "\r\n0\r\n";
        for (int field = 0; field < fields; ++field)
            raw += "X-Trailer-" + QByteArray::number(field) + ": " + QByteArray::number(field) +
                   "\r\n";
        return Reply(raw + "\r\n", CannedReply::Fault::Raw);
    };
    QTest::newRow("a trailer of 20 fields") << trailed(20) << figure;
    QTest::newRow("a trailer of 101 fields") << trailed(101) << kFailureShown;
    QTest::newRow("a trailer of 5000 fields") << trailed(5000) << kFailureShown;
}

void TestQueryHandler::codedRepliesShowWhatTheyHold() {
    QFETCH(CannedReply, reply);
    QFETCH(QString, shown);
    server_->Serve(testsupport::ServicePagePath(), reply);
    amount_->setText(QStringLiteral("1"));
    Choose(main_window::kSourceList, QStringLiteral("人民币元"));
    Choose(main_window::kTargetList, QStringLiteral("美元"));

    Press();

    QCOMPARE(result_->toPlainText(), shown);
    QCOMPARE(server_->RequestLines().size(), 1);
}

void TestQueryHandler::everyPressReplacesTheResult() {
    amount_->setText(QStringLiteral("100"));
    Choose(main_window::kSourceList, QStringLiteral("美元"));
    Choose(main_window::kTargetList, QStringLiteral("人民币元"));

    server_->Serve(testsupport::ServicePagePath(), Reply(DataFile("reply_figure.html")));
    Press();
    QCOMPARE(result_->toPlainText(), QStringLiteral("100美元 = 688.5人民币元"));

    server_->Serve(testsupport::ServicePagePath(), Reply({}, CannedReply::Fault::Silent));
    Press();
    QCOMPARE(result_->toPlainText(), kFailureShown);

    server_->Serve(testsupport::ServicePagePath(), Reply(DataFile("reply_marker_twice.html")));
    Press();
    QCOMPARE(result_->toPlainText(), QStringLiteral("100美元 = 688.5人民币元"));

    const QByteArray line = RequestLine("100" + kUsdToCny);
    QCOMPARE(server_->RequestLines(), (QList<QByteArray>{line, line, line}));
}

void TestQueryHandler::busyCursorUntilWritten_data() {
    QTest::addColumn<CannedReply>("reply");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("shown");

    // A quick answer never flashes the busy cursor; a slow one shows it
    // until the result is written.
    QTest::newRow("answered at once") << Reply(DataFile("reply_figure.html")) << false
                                      << QStringLiteral("100美元 = 688.5人民币元");
    CannedReply slow = Reply(DataFile("reply_figure.html"));
    slow.delayMs = 600;
    QTest::newRow("answered slowly") << slow << true << QStringLiteral("100美元 = 688.5人民币元");
    QTest::newRow("timed out") << Reply({}, CannedReply::Fault::Silent) << true << kFailureShown;
}

void TestQueryHandler::busyCursorUntilWritten() {
    QFETCH(CannedReply, reply);
    QFETCH(bool, busy);
    QFETCH(QString, shown);
    query::RateService service = testsupport::ServiceOn(*server_);
    service.inactivityTimeout = std::chrono::milliseconds(1000);
    query::SetRateService(service);
    server_->Serve(testsupport::ServicePagePath(), reply);
    amount_->setText(QStringLiteral("100"));
    Choose(main_window::kSourceList, QStringLiteral("美元"));
    Choose(main_window::kTargetList, QStringLiteral("人民币元"));
    const QString before = result_->toPlainText();

    // Watched from inside the wait: whether the busy cursor ever showed, and
    // that the box kept its text until the handler wrote the result.
    bool busySeen = false;
    bool textKept = true;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        if (cursor && cursor->shape() == Qt::WaitCursor)
            busySeen = true;
        if (result_->toPlainText() != before)
            textKept = false;
    });
    watch.start(10);

    Press();
    watch.stop();

    QCOMPARE(busySeen, busy);
    QVERIFY(textKept);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(result_->toPlainText(), shown);
}

// A click and keys made while a slow query waits: the keys reach the amount
// box and the click starts the next query only after the first handler has
// written its result, in the order they were made, and one GET per press.
void TestQueryHandler::inputDuringTheWaitWaitsItsTurn() {
    query::RateService service = testsupport::ServiceOn(*server_);
    service.inactivityTimeout = std::chrono::milliseconds(1000);
    query::SetRateService(service);
    CannedReply slow = Reply(DataFile("reply_figure.html"));
    slow.delayMs = 300;
    server_->Serve(testsupport::ServicePagePath(), slow);
    amount_->setText(QStringLiteral("100"));
    Choose(main_window::kSourceList, QStringLiteral("美元"));
    Choose(main_window::kTargetList, QStringLiteral("人民币元"));
    auto* button = program_->Control<QPushButton>(main_window::kQueryButton);

    QStringList shownAtRequest;
    QStringList amountAtRequest;
    int pressesMadeInsideTheWait = 0;
    connect(server_.get(), &LoopbackServer::requestReceived, this, [&] {
        shownAtRequest << result_->toPlainText();
        amountAtRequest << amount_->text();
        if (server_->RequestLines().size() > 1)
            return;
        // From inside the first query's wait, as a user at the keyboard and
        // mouse would: a key into the amount box, then the query button.
        QTimer::singleShot(0, this, [&] {
            QTest::keyClick(amount_, Qt::Key_5);
            QTest::mouseClick(button, Qt::LeftButton);
            ++pressesMadeInsideTheWait;
            // Still the first handler's wait: nothing of it has acted yet.
            QCOMPARE(server_->RequestLines().size(), 1);
            QCOMPARE(amount_->text(), QStringLiteral("100"));
        });
    });
    const QString introduction = result_->toPlainText();

    Press();
    // The first handler has returned with its own result; the press made
    // inside its wait has not run inside it.
    QCOMPARE(pressesMadeInsideTheWait, 1);
    QCOMPARE(server_->RequestLines().size(), 1);
    QCOMPARE(result_->toPlainText(), QStringLiteral("100美元 = 688.5人民币元"));

    QTRY_COMPARE(result_->toPlainText(), QStringLiteral("1005美元 = 688.5人民币元"));
    const QByteArray tail = kUsdToCny;
    QCOMPARE(server_->RequestLines(),
             (QList<QByteArray>{RequestLine("100" + tail), RequestLine("1005" + tail)}));
    QCOMPARE(shownAtRequest,
             (QStringList{introduction, QStringLiteral("100美元 = 688.5人民币元")}));
    QCOMPARE(amountAtRequest, (QStringList{QStringLiteral("100"), QStringLiteral("1005")}));
}

void TestQueryHandler::closingDuringQueryEndsTheProgram() {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kCloseDuringQuery)});
    QVERIFY(child.waitForStarted());

    // Far below the 15 s the stalled reply could otherwise hold the query.
    QVERIFY2(child.waitForFinished(10000), "the program did not end after its window was closed");

    const QByteArray output = child.readAllStandardOutput();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(output, testsupport::AsChildOutput("request received\n"
                                                "handler returned, window gone\n"
                                                "program ended\n"));
}

int main(int argc, char* argv[]) {
    if (argc > 1 && qstrcmp(argv[1], kCloseDuringQuery) == 0) {
        return RunCloseDuringQuery(argc, argv);
    }
    QApplication application(argc, argv);
    TestQueryHandler test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_query_handler.moc"
