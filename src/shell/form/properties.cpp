/*
 * Converts between widget contents and GBK texts by checking the widget's concrete class with
 * qobject_cast. A widget of any other class reads as empty text or -1, and writes to it do
 * nothing.
 */
#include "quillora/codepage.h"
#include "quillora/form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

namespace quillora::form {

text::Text ReadContent(const QWidget* widget) {
    if (auto* line = qobject_cast<const QLineEdit*>(widget))
        return codepage::FromUnicode(line->text());
    if (auto* box = qobject_cast<const QPlainTextEdit*>(widget))
        return codepage::FromUnicode(box->toPlainText());
    if (auto* list = qobject_cast<const QComboBox*>(widget))
        return list->currentIndex() < 0 ? text::Text{} : codepage::FromUnicode(list->currentText());
    return {};
}

void WriteContent(QWidget* widget, text::TextView value) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(codepage::ToUnicode(value));
        // setText leaves the caret at the end, so the caret is moved back to the start to show the
        // value's beginning.
        line->setCursorPosition(0);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        box->setPlainText(codepage::ToUnicode(value));
    }
}

std::int32_t ReadSelection(const QWidget* widget) {
    if (auto* list = qobject_cast<const QComboBox*>(widget))
        return list->currentIndex();
    return -1;
}

void WriteSelection(QWidget* widget, std::int32_t value) {
    auto* list = qobject_cast<QComboBox*>(widget);
    if (!list)
        return;
    // The clamp: with 3 items, 7 becomes 2 and -5 becomes -1. An empty list gives count - 1 = -1,
    // meaning no selection.
    const std::int32_t count = list->count();
    if (value > count - 1)
        value = count - 1;
    if (value < -1)
        value = -1;
    list->setCurrentIndex(value);
}

std::int32_t AppendItem(QWidget* widget, text::TextView item) {
    auto* list = qobject_cast<QComboBox*>(widget);
    if (!list)
        return -1;
    // The toolkit selects the first item added to an empty list; appending
    // must leave the selection alone.
    const int selected = list->currentIndex();
    // Blocks the signals from both addItem and the restoring setCurrentIndex, so listeners never
    // see the temporary selection.
    const QSignalBlocker quiet(list);
    list->addItem(codepage::ToUnicode(item));
    if (list->currentIndex() != selected)
        list->setCurrentIndex(selected);
    // addItem appends, so the new item is at the last position.
    return list->count() - 1;
}

} // namespace quillora::form
