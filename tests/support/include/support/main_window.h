#pragma once

// The main window as the user must meet it: its controls' form names (each
// control's objectName), places, sizes and texts, written out here from the
// window as it must look and never read from the program's own form table,
// so that a wrong number in the program shows as a difference.

#include <QRect>
#include <string_view>

namespace quillora::testsupport::main_window {

// The outer size: frame and title bar included.
inline constexpr int kOuterWidth = 255;
inline constexpr int kOuterHeight = 245;

inline constexpr char kAmountBox[] = "编辑框_值";
inline constexpr char kSourceList[] = "组合框_源货币";
inline constexpr char kTargetLabel[] = "标签1";
inline constexpr char kTargetList[] = "组合框_目标货币";
inline constexpr char kQueryButton[] = "按钮_取查询结果";
inline constexpr char kSourceLabel[] = "标签2";
inline constexpr char kAmountLabel[] = "标签3";
inline constexpr char kResultBox[] = "编辑框_结果";
inline constexpr char kSwapButton[] = "按钮_取兑换结果1";     // 互换
inline constexpr char kHomePageButton[] = "按钮_取查询结果1"; // Ostrevin

inline constexpr char kIntroduction[] =
    "   Quillora可以查询全球所有国家和地区的货币汇率，并进行迅速的换算。汇率按国际银行数据换汇牌价"
    "进行自动调整。使你不需登陆任何网站就可以在桌面进行最新查询结果。";

enum class Kind { LineEdit, MultiLineEdit, DropDownList, Label, PushButton };

struct Control {
    const char* name;
    Kind kind;
    int x; // in the client area
    int y;
    int width;
    int height;        // a drop-down list's closed box
    int openHeight;    // a drop-down list's box and open list together; else 0
    const char* shown; // UTF-8: the text once the window is up
    bool tabStop;

    QRect Place() const { return {x, y, width, height}; }
};

// In creation order. The lists show what the creation handler selects.
inline constexpr Control kControls[] = {
    {kAmountBox, Kind::LineEdit, 78, 12, 130, 20, 0, "", true},
    {kSourceList, Kind::DropDownList, 78, 36, 130, 20, 160, "人民币元", true},
    {kTargetLabel, Kind::Label, 9, 58, 63, 20, 0, "兑换为", false},
    {kTargetList, Kind::DropDownList, 78, 58, 130, 20, 160, "美元", true},
    {kQueryButton, Kind::PushButton, 133, 85, 78, 20, 0, "取查询结果", true},
    {kSourceLabel, Kind::Label, 9, 36, 63, 20, 0, "源货币", false},
    {kAmountLabel, Kind::Label, 9, 12, 63, 20, 0, "数目值", false},
    {kResultBox, Kind::MultiLineEdit, 13, 109, 219, 83, 0, kIntroduction, true},
    {kSwapButton, Kind::PushButton, 66, 85, 49, 20, 0, "互换", true},
    {kHomePageButton, Kind::PushButton, 64, 196, 120, 20, 0, "Ostrevin", true},
};

// The control named `name`; the test run ends when there is none.
const Control& Named(std::string_view name);

} // namespace quillora::testsupport::main_window
