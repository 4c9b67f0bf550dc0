/*
 * Describes the main window as constant data: ten controls with form name, kind, id, position,
 * size and first text, in creation order. Each label also carries the id of the box or list on its
 * row, sharing its y. MainForm hands out the table.
 */
#include "quillora/window.h"
#include "quillora/wording.h"

namespace quillora::window {
namespace {

using form::ControlDescription;
using form::ControlKind;

// Creation order is also the tab order. Drop-down lists carry the height of
// the box and its open list together.
constexpr ControlDescription kControls[] = {
    {"编辑框_值", ControlKind::SingleLineEdit, kAmountBox, 78, 12, 130, 20, ""},
    {"组合框_源货币", ControlKind::DropDownList, kSourceList, 78, 36, 130, 160, ""},
    {"标签1", ControlKind::Label, kTargetLabel, 9, 58, 63, 20, wording::kTargetLabel.gbk,
     kTargetList},
    {"组合框_目标货币", ControlKind::DropDownList, kTargetList, 78, 58, 130, 160, ""},
    {"按钮_取查询结果", ControlKind::PushButton, kQueryButton, 133, 85, 78, 20,
     wording::kQueryButton.gbk},
    {"标签2", ControlKind::Label, kSourceLabel, 9, 36, 63, 20, wording::kSourceLabel.gbk,
     kSourceList},
    {"标签3", ControlKind::Label, kAmountLabel, 9, 12, 63, 20, wording::kAmountLabel.gbk,
     kAmountBox},
    {"编辑框_结果", ControlKind::MultiLineEdit, kResultBox, 13, 109, 219, 83,
     wording::kIntroduction.gbk},
    {"按钮_取兑换结果1", ControlKind::PushButton, kSwapButton, 66, 85, 49, 20,
     wording::kSwapButton.gbk},
    {"按钮_取查询结果1", ControlKind::PushButton, kHomePageButton, 64, 196, 120, 20,
     wording::kHomePageButton.gbk},
};

// At 255 by 245 the window holds the lowest control, the home-page button, whose bottom lies at
// 196 + 20 = 216.
constexpr form::WindowDescription kMainForm{kMainWindow, wording::kWindowCaption.gbk, 255, 245,
                                            kControls};

} // namespace

const form::WindowDescription& MainForm() {
    return kMainForm;
}

} // namespace quillora::window
