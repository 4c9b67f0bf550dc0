// The four handlers of the main window. Each reads controls through the
// runtime, calls the logic with values and writes the outcome back.

#include "quillora/catalogue.h"
#include "quillora/query.h"
#include "quillora/window.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <cstdint>

namespace quillora::window {
namespace {

// How long a query may run before the busy cursor shows: an answer that
// comes sooner never flashes it, and loading the cursor theme's animated
// "wait" image costs more than such a query takes.
constexpr int kBusyCursorDelayMs = 180;

// The busy cursor for as long as the handler holds the window, once it has
// held it for more than a moment, whichever way the handler leaves.
class BusyCursor final {
public:
    BusyCursor() {
        timer_.setSingleShot(true);
        timer_.setInterval(kBusyCursorDelayMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            shown_ = true;
        });
        timer_.start();
    }
    ~BusyCursor() {
        timer_.stop();
        if (shown_) {
            QGuiApplication::restoreOverrideCursor();
        }
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    QTimer timer_;
    bool shown_ = false;
};

} // namespace

void OnMainWindowCreated() {
    StartCurrencyLists(catalogue::CurrencyCatalogue());
}

void StartCurrencyLists(text::TextView catalogue) {
    FillCurrencyLists(kMainWindow, kSourceList, kTargetList, catalogue);
    // Source first, then target: with fewer than two items the target's write
    // is clamped onto whatever the list has.
    runtime::WriteProperty(kMainWindow, kSourceList, runtime::CurrentSelection, 0);
    runtime::WriteProperty(kMainWindow, kTargetList, runtime::CurrentSelection, 1);
}

void FillCurrencyLists(form::WindowId window, form::ControlId sourceList,
                       form::ControlId targetList, text::TextView catalogue) {
    const text::TextArray names = catalogue::FullNames(catalogue);
    for (std::int64_t i = 1; i <= names.Count(); ++i) {
        // A list that refuses an item simply lacks it; there is nobody to tell.
        runtime::AppendListItem(window, sourceList, names.At(i));
        runtime::AppendListItem(window, targetList, names.At(i));
    }
}

void OnQueryClicked() {
    const BusyCursor busy;
    const text::Text amount = runtime::ReadProperty(kMainWindow, kAmountBox, runtime::Content);
    const text::Text source = runtime::ReadProperty(kMainWindow, kSourceList, runtime::Content);
    const text::Text target = runtime::ReadProperty(kMainWindow, kTargetList, runtime::Content);
    const text::Text result = query::QueryRate(amount, source, target);
    // The window may have been closed while the query was under way.
    if (runtime::WindowExists(kMainWindow)) {
        runtime::WriteProperty(kMainWindow, kResultBox, runtime::Content, result);
    }
}

void OnSwapClicked() {
    // Positions, not texts: both lists hold the same items in the same order,
    // so swapping positions swaps currencies. -1 passes through and clears the
    // receiving list.
    const std::int32_t source =
        runtime::ReadProperty(kMainWindow, kSourceList, runtime::CurrentSelection);
    runtime::WriteProperty(
        kMainWindow, kSourceList, runtime::CurrentSelection,
        runtime::ReadProperty(kMainWindow, kTargetList, runtime::CurrentSelection));
    runtime::WriteProperty(kMainWindow, kTargetList, runtime::CurrentSelection, source);
}

void OnHomePageClicked() {
    // Fire and forget: whether a browser shows up is the desktop's business,
    // and nothing in the window changes either way.
    static_cast<void>(QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHomePageUrl))));
}

} // namespace quillora::window
