// How long the main window's result box takes to take in and lay out the
// longest texts it can hold: the longest line the program writes (the
// longest amount the field takes and the longest figure, neither with a
// place to break) and the worst a user can paste into the box itself, next
// to a plain box that wraps at word boundaries.

#include "quillora/codepage.h"
#include "quillora/runtime.h"
#include "quillora/window.h"
#include "support/main_window.h"
#include "support/running_program.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace quillora;

namespace {

constexpr int kRounds = 9;

double Median(std::vector<double> values) {
    std::nth_element(values.begin(),
                     values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Milliseconds from `write` to the box laid out and painted.
double Timed(QPlainTextEdit* box, const std::function<void()>& write) {
    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round) {
        box->clear();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        write();
        box->repaint();
        QCoreApplication::processEvents();
        rounds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return Median(rounds);
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    window::SetUpApplication(application);
    std::optional<testsupport::RunningProgram> program(std::in_place);
    auto* box = program->Control<QPlainTextEdit>(testsupport::main_window::kResultBox);

    const QString longest = QString(32767, QLatin1Char('9')) + QStringLiteral("人民币元 = ") +
                            QString(512, QLatin1Char('7')) + QStringLiteral("美元");
    const text::Text longestGbk = codepage::FromUnicode(longest);
    const double written = Timed(box, [&] {
        runtime::WriteProperty(window::kMainWindow, window::kResultBox, runtime::Content,
                               longestGbk);
    });

    // Pasted: the clipboard holds far more than the box takes.
    const auto pasted = [box](const QString& clip) {
        return Timed(box, [box, clip] {
            QGuiApplication::clipboard()->setText(clip);
            box->setFocus();
            QTest::keySequence(box, QKeySequence::Paste);
        });
    };
    const double digits = pasted(QString(1'000'000, QLatin1Char('7')));
    // GBK's user-defined area, which the toolkit never breaks.
    const double privateUse = pasted(QString(1'000'000, QChar(0xe000)));
    // One character with a mark on it after another: every one a cluster.
    QString marked;
    for (int i = 0; i < 500'000; ++i)
        marked += QStringLiteral("e\u0301");
    const double clusters = pasted(marked);
    // A single cluster of combining marks, the slowest text to shape.
    const double combining = pasted(QStringLiteral("e") + QString(999'999, QChar(0x0301)));

    // A plain box wrapping at word boundaries, as the box did before.
    QPlainTextEdit plain;
    plain.setGeometry(box->geometry());
    plain.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    plain.show();
    const double before = Timed(&plain, [&] { plain.setPlainText(longest); });

    program.reset();
    std::printf("result box, median of %d rounds, write or paste to painted:\n", kRounds);
    std::printf("  longest program line (%lld chars): %8.1f ms (aim: well under 100 ms)\n",
                static_cast<long long>(longest.size()), written);
    std::printf("  paste of 1,000,000 digits:           %8.1f ms\n", digits);
    std::printf("  paste of 1,000,000 private-use:      %8.1f ms\n", privateUse);
    std::printf("  paste of 500,000 marked letters:     %8.1f ms\n", clusters);
    std::printf("  paste of one 1,000,000-mark cluster: %8.1f ms\n", combining);
    std::printf("  longest line, word-boundary wrapping: %7.1f ms (for comparison)\n", before);
    return 0;
}
