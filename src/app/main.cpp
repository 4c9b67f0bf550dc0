#include "quillora/shell.h"
#include "quillora/window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quillora::window::SetUpApplication(application);
    return quillora::shell::StartProgram(quillora::window::QuilloraProgram());
}
