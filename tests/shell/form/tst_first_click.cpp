// What a button's first click draws: the looks it paints between the press
// and its handler must have been drawn off screen once the window was shown,
// so the click finds them ready. The style under test records every look it
// is asked to draw for the button; the oracle is what a real click, delivered
// through the window as the window system delivers it, then paints.

#include "quillora/form_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtTest>
#include <memory>

namespace {

using namespace quillora;

// An amount box that has the focus when the window shows, then the button,
// in the places of the main window's.
constexpr form::ControlDescription kControls[] = {
    {"amount", form::ControlKind::SingleLineEdit, 1, 78, 12, 130, 20, "1"},
    {"button", form::ControlKind::PushButton, 2, 133, 85, 78, 20, "Query"},
};
constexpr form::WindowDescription kDescription{0x52010002, "Test", 255, 245, kControls};

// What a style may key a look it keeps on.
struct Look {
    QStyle::State state;
    QSize size;
    qreal ratio;
    qint64 palette;
    bool operator==(const Look&) const = default;
};

QString Describe(const Look& look) {
    return QStringLiteral("state 0x%1, %2x%3 at %4, palette %5")
        .arg(uint(look.state), 0, 16)
        .arg(look.size.width())
        .arg(look.size.height())
        .arg(look.ratio)
        .arg(look.palette);
}

class RecordingStyle final : public QProxyStyle {
public:
    RecordingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_PushButton && widget != nullptr && widget == watched) {
            looks.append({option->state, option->rect.size(),
                          painter->device()->devicePixelRatioF(),
                          static_cast<qint64>(option->palette.cacheKey())});
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    const QWidget* watched = nullptr;
    mutable QList<Look> looks;
};

} // namespace

class FirstClickTest final : public QObject {
    Q_OBJECT

private:
    RecordingStyle* style_ = nullptr;

private slots:
    void initTestCase() {
        style_ = new RecordingStyle;
        QApplication::setStyle(style_); // the application takes it
    }

    void firstClickFindsItsLooksDrawn() {
        form::FormWindow window(kDescription);
        window.ShowCentred();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* button = window.findChild<QPushButton*>(QStringLiteral("button"));
        auto* amount = window.findChild<QLineEdit*>(QStringLiteral("amount"));
        QVERIFY(button && amount);
        QTRY_VERIFY(amount->hasFocus());
        QSignalSpy pressed(button, &QPushButton::pressed);
        QSignalSpy clicked(button, &QPushButton::clicked);

        style_->watched = button;
        style_->looks.clear();
        window.PrepareFirstUse();
        const QList<Look> prepared = style_->looks;
        // Off screen only: nothing pressed, the focus where it was.
        QCOMPARE(pressed.count(), 0);
        QVERIFY(!button->isDown());
        QVERIFY(amount->hasFocus());

        // The pointer comes to rest on the button before the click, and its
        // highlight is drawn. The window system tells the toolkit which
        // widget the pointer is over; on the offscreen platform nobody does,
        // so the test says it.
        QWindow* handle = window.windowHandle();
        const QPoint centre = button->mapTo(&window, button->rect().center());
        QTest::mouseMove(handle, centre);
        if (!button->underMouse())
            button->setAttribute(Qt::WA_UnderMouse);
        button->repaint();

        style_->looks.clear();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, centre);
        QTRY_COMPARE(clicked.count(), 1);
        QCoreApplication::processEvents();
        const QList<Look> painted = style_->looks;
        style_->watched = nullptr;

        // The click drew its pressed look, and each look it drew was ready.
        QVERIFY(std::any_of(painted.begin(), painted.end(), [](const Look& look) {
            return look.state.testFlag(QStyle::State_Sunken);
        }));
        for (const Look& look : painted)
            QVERIFY2(prepared.contains(look), qPrintable(Describe(look)));
    }
};

QTEST_MAIN(FirstClickTest)
#include "tst_first_click.moc"
