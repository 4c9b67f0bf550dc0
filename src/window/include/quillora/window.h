#pragma once

// The main window: its form, the identifiers by which the handlers name its
// controls, and the four handlers. The only code that knows control ids.

#include "quillora/form.h"
#include "quillora/runtime.h"
#include "quillora/text.h"

class QApplication;

namespace quillora::window {

inline constexpr form::WindowId kMainWindow = 0x52010001;

// The form names are inherited and two of them do not say what the control
// is for: 按钮_取兑换结果1 is the swap button (互换) and 按钮_取查询结果1
// the home-page button (Ostrevin).
inline constexpr form::ControlId kAmountBox = 0x16010003;      // 编辑框_值
inline constexpr form::ControlId kSourceList = 0x16010004;     // 组合框_源货币
inline constexpr form::ControlId kTargetLabel = 0x16010005;    // 标签1
inline constexpr form::ControlId kTargetList = 0x16010006;     // 组合框_目标货币
inline constexpr form::ControlId kQueryButton = 0x16010007;    // 按钮_取查询结果
inline constexpr form::ControlId kSourceLabel = 0x16010008;    // 标签2
inline constexpr form::ControlId kAmountLabel = 0x16010009;    // 标签3
inline constexpr form::ControlId kResultBox = 0x1601000a;      // 编辑框_结果
inline constexpr form::ControlId kSwapButton = 0x1601003e;     // 按钮_取兑换结果1
inline constexpr form::ControlId kHomePageButton = 0x16010043; // 按钮_取查询结果1

inline constexpr const char* kHomePageUrl = "http://www.ostrevin.com/";

// The window and its ten controls in creation order.
const form::WindowDescription& MainForm();

// The whole program as the shell runs it: the main window and its four
// bindings.
const runtime::Program& QuilloraProgram();

// Names, version and icon of the application object.
void SetUpApplication(QApplication& application);

// Creation handler of the main window: fills both lists from the built-in
// catalogue, then selects the first currency as source and the second as
// target.
void OnMainWindowCreated();
// The creation handler's work for any catalogue.
void StartCurrencyLists(text::TextView catalogue);
// Appends the full name of every catalogue entry to the source list and then
// to the target list, in catalogue order.
void FillCurrencyLists(form::WindowId window, form::ControlId sourceList,
                       form::ControlId targetList, text::TextView catalogue);

// 按钮_取查询结果: queries the rate and writes the line into the result box.
void OnQueryClicked();

// 按钮_取兑换结果1: exchanges the two lists' selection positions.
void OnSwapClicked();

// 按钮_取查询结果1: hands the maker's home page to the desktop's URL opener.
void OnHomePageClicked();

} // namespace quillora::window
