#include "error_box.h"

#include "quillora/codepage.h"
#include "quillora/runtime.h"
#include "quillora/wording.h"

#include <QMessageBox>
#include <string>

namespace quillora::runtime {

text::Text ComposeRuntimeErrorText(text::TextView message, std::int32_t code) {
    // 运行时出错!\r\n\r\n
    text::Text composed = text::Join({wording::kErrorHeading.gbk, "\r\n\r\n"});
    if (code != 0) {
        // 错误代码：
        composed += wording::kErrorCodeLabel.gbk;
        composed += std::to_string(code);
        composed += "\r\n\r\n";
    }
    if (!message.empty()) {
        // 错误信息：
        composed += wording::kErrorMessageLabel.gbk;
        composed += message;
        composed += "\r\n";
    }
    return composed;
}

void detail::ShowErrorBox(const QString& text) {
    // 错误
    const QString caption = codepage::ToUnicode(wording::kErrorCaption.gbk);
    // No owner window: the box stands on its own, whatever became of the
    // program's windows.
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, nullptr);
    box.exec();
}

} // namespace quillora::runtime
