#include "quillora/query.h"
#include "quillora/window.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

// The icon lives in a static library's resources, which the linker would
// otherwise drop as unreferenced.
static void InitialiseResources() {
    Q_INIT_RESOURCE(quillora);
}

namespace quillora::window {
namespace {

// What the first query would otherwise set up on the user's click: the
// network side, and the reading of the three controls it asks about (the
// conversion of their Chinese text to GBK included). Nothing is sent.
void WarmUp() {
    query::Prepare();
    for (const form::ControlId control : {kAmountBox, kSourceList, kTargetList}) {
        static_cast<void>(runtime::ReadProperty(kMainWindow, control, runtime::Content));
    }
}

} // namespace

const runtime::Program& QuilloraProgram() {
    static const runtime::Binding kBindings[] = {
        {kMainWindow, runtime::kCreatedEvent, &OnMainWindowCreated},
        {kQueryButton, runtime::kClickedEvent, &OnQueryClicked},
        {kSwapButton, runtime::kClickedEvent, &OnSwapClicked},
        {kHomePageButton, runtime::kClickedEvent, &OnHomePageClicked},
    };
    static const form::WindowDescription kWindows[] = {MainForm()};
    static runtime::Program program{kWindows, kMainWindow, kBindings};
    // The network set-up waits until the window has been drawn: the user sees
    // the window first, and the first query costs no more than the later ones.
    program.warmUp = &WarmUp;
    return program;
}

void SetUpApplication(QApplication& application) {
    InitialiseResources();
    QApplication::setApplicationName(QStringLiteral("Quillora"));
    QApplication::setOrganizationName(QStringLiteral("Ostrevin"));
    QApplication::setOrganizationDomain(QStringLiteral("ostrevin.com"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLORA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.ostrevin.quillora"));
    // The shell ends the program itself when its last window is gone.
    QApplication::setQuitOnLastWindowClosed(false);
    // A title-bar-sized image read as PNG and nothing else: a reader left to
    // guess the format loads every image plugin to ask each one.
    QImageReader reader(QStringLiteral(":/quillora/quillora-48.png"), "png");
    reader.setAutoDetectImageFormat(false);
    application.setWindowIcon(QIcon(QPixmap::fromImage(reader.read())));
}

} // namespace quillora::window
