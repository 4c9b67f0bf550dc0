#pragma once

// A window described as data, and what its controls hold.
//
// A window is a WindowDescription: its size, caption and controls in
// creation order, each with its kind, place, size and first text. The form
// window (quillora/form_window.h) builds one from it, so a layout lives in one
// table instead of widget code. The properties below are where GBK Texts meet
// the toolkit's strings: handlers see and hand over GBK only.

#include "quillora/text.h"

#include <cstdint>
#include <span>
#include <string_view>

class QWidget;

namespace quillora::form {

using WindowId = std::uint32_t;
using ControlId = std::uint32_t;

enum class ControlKind {
    SingleLineEdit,
    MultiLineEdit,
    DropDownList,
    Label,
    PushButton,
};

struct ControlDescription {
    std::string_view name; // UTF-8; becomes the widget's objectName
    ControlKind kind;
    ControlId id;
    int x;
    int y;
    int width;
    int height;          // for a drop-down list: the box and its open list together
    text::TextView text; // GBK; the text at creation
    ControlId buddy = 0; // for a label: the input it names
};

struct WindowDescription {
    WindowId id;
    text::TextView caption; // GBK
    int outerWidth;
    int outerHeight;
    std::span<const ControlDescription> controls; // in creation order = tab order
};

// The event number of a button's click. Event numbers count within one kind
// of source, so a window's creation event is 0 as well.
inline constexpr int kClickedEvent = 0;

// Edit box: its whole text. Drop-down list: the selected item's text, empty
// when none is selected. Empty for any other control, or none.
text::Text ReadContent(const QWidget* control);
// Replaces an edit box's whole content (raising its content-change signal
// once); does nothing to any other control.
void WriteContent(QWidget* control, text::TextView value);

// 0-based position of a drop-down list's selected item, -1 for none (or for a
// control that is no list).
std::int32_t ReadSelection(const QWidget* control);
// Above n-1 becomes n-1, below -1 becomes -1; an empty list ends with none.
// Raises no signal the program listens to.
void WriteSelection(QWidget* control, std::int32_t value);

// Appends an item to a drop-down list without touching its selection;
// returns its position, or -1 when the control is no list.
std::int32_t AppendItem(QWidget* control, text::TextView item);

} // namespace quillora::form
