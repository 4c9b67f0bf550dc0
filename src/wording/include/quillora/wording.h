#pragma once

// The program's own wording: every fixed text it shows or sends, each once.
//
// The program works in GBK bytes (code page 936), so each text is kept as
// the bytes it uses, written out as escapes, beside the same text as readable
// UTF-8. Nothing at run time reads the readable form; a check converts every
// GBK literal here through the code page and compares it with its readable
// form, so a wrong byte anywhere fails by the phrase's name. Add a phrase to
// EveryPhrase() as well, or the check fails for that.
//
// Plain C++ and below the text layer, which raises two of these itself.

#include <span>
#include <string_view>

namespace quillora::wording {

struct Phrase {
    std::string_view readable; // UTF-8, for the reader and the check
    std::string_view gbk;      // what the program uses
};

// The main window: caption, labels, buttons and the result box's first text.
inline constexpr Phrase kWindowCaption{"Quillora", "Quillora"};
inline constexpr Phrase kAmountLabel{"数目值", "\xca\xfd\xc4\xbf\xd6\xb5"};
inline constexpr Phrase kSourceLabel{"源货币", "\xd4\xb4\xbb\xf5\xb1\xd2"};
inline constexpr Phrase kTargetLabel{"兑换为", "\xb6\xd2\xbb\xbb\xce\xaa"};
inline constexpr Phrase kQueryButton{"取查询结果", "\xc8\xa1\xb2\xe9\xd1\xaf\xbd\xe1\xb9\xfb"};
inline constexpr Phrase kSwapButton{"互换", "\xbb\xa5\xbb\xbb"};
inline constexpr Phrase kHomePageButton{"Ostrevin", "Ostrevin"};
inline constexpr Phrase kIntroduction{
    "   Quillora可以查询全球所有国家和地区的货币汇率，并进行迅速的换算。汇率按国际银行数据换汇"
    "牌价进行自动调整。使你不需登陆任何网站就可以在桌面进行最新查询结果。",
    "   Quillora"
    "\xbf\xc9\xd2\xd4\xb2\xe9\xd1\xaf\xc8\xab\xc7\xf2\xcb\xf9\xd3\xd0\xb9\xfa\xbc\xd2\xba\xcd"
    "\xb5\xd8\xc7\xf8\xb5\xc4\xbb\xf5\xb1\xd2\xbb\xe3\xc2\xca\xa3\xac\xb2\xa2\xbd\xf8\xd0\xd0"
    "\xd1\xb8\xcb\xd9\xb5\xc4\xbb\xbb\xcb\xe3\xa1\xa3\xbb\xe3\xc2\xca\xb0\xb4\xb9\xfa\xbc\xca"
    "\xd2\xf8\xd0\xd0\xca\xfd\xbe\xdd\xbb\xbb\xbb\xe3\xc5\xc6\xbc\xdb\xbd\xf8\xd0\xd0\xd7\xd4"
    "\xb6\xaf\xb5\xf7\xd5\xfb\xa1\xa3\xca\xb9\xc4\xe3\xb2\xbb\xd0\xe8\xb5\xc7\xc2\xbd\xc8\xce"
    "\xba\xce\xcd\xf8\xd5\xbe\xbe\xcd\xbf\xc9\xd2\xd4\xd4\xda\xd7\xc0\xc3\xe6\xbd\xf8\xd0\xd0"
    "\xd7\xee\xd0\xc2\xb2\xe9\xd1\xaf\xbd\xe1\xb9\xfb\xa1\xa3"};

// The rate query: what joins the two currencies in the question, and what
// the result box shows when there is no figure.
inline constexpr Phrase kEqualsHowMuch{"等于多少", "\xb5\xc8\xd3\xda\xb6\xe0\xc9\xd9"};
inline constexpr Phrase kFailure{"处理错误.", "\xb4\xa6\xc0\xed\xb4\xed\xce\xf3."};

// The runtime-error box: its caption and the parts its text is made of.
inline constexpr Phrase kErrorCaption{"错误", "\xb4\xed\xce\xf3"};
inline constexpr Phrase kErrorHeading{"运行时出错!", "\xd4\xcb\xd0\xd0\xca\xb1\xb3\xf6\xb4\xed!"};
inline constexpr Phrase kErrorCodeLabel{"错误代码：", "\xb4\xed\xce\xf3\xb4\xfa\xc2\xeb\xa3\xba"};
inline constexpr Phrase kErrorMessageLabel{"错误信息：",
                                           "\xb4\xed\xce\xf3\xd0\xc5\xcf\xa2\xa3\xba"};

// The fatal messages.
inline constexpr Phrase kFormUnreadable{
    "载入窗口模板数据段出错!",
    "\xd4\xd8\xc8\xeb\xb4\xb0\xbf\xda\xc4\xa3\xb0\xe5\xca\xfd\xbe\xdd\xb6\xce\xb3\xf6\xb4\xed!"};
inline constexpr Phrase kStartWindowFailed{
    "载入启动窗口失败", "\xd4\xd8\xc8\xeb\xc6\xf4\xb6\xaf\xb4\xb0\xbf\xda\xca\xa7\xb0\xdc"};
inline constexpr Phrase kIndexAboveCount{
    "数组成员引用下标超出定义范围",
    "\xca\xfd\xd7\xe9\xb3\xc9\xd4\xb1\xd2\xfd\xd3\xc3\xcf\xc2\xb1\xea\xb3\xac\xb3\xf6\xb6\xa8\xd2"
    "\xe5\xb7\xb6\xce\xa7"};
inline constexpr Phrase kIndexBelowOne{
    "数组成员引用下标必须大于等于1",
    "\xca\xfd\xd7\xe9\xb3\xc9\xd4\xb1\xd2\xfd\xd3\xc3\xcf\xc2\xb1\xea\xb1\xd8\xd0\xeb\xb4\xf3\xd3"
    "\xda\xb5\xc8\xd3\xda"
    "1"};
// "分配 <bytes> 字节内存失败!" is made of these two around the number.
inline constexpr Phrase kAllocateBefore{"分配 ", "\xb7\xd6\xc5\xe4 "};
inline constexpr Phrase kAllocateAfter{" 字节内存失败!",
                                       " \xd7\xd6\xbd\xda\xc4\xda\xb4\xe6\xca\xa7\xb0\xdc!"};

// The 41 currencies, each "short name|code|full name", in the order the lists
// show them.
std::span<const Phrase> CurrencyEntries();

struct NamedPhrase {
    std::string_view name; // as declared above
    Phrase phrase;
};

// Every phrase declared above, by name.
std::span<const NamedPhrase> EveryPhrase();

} // namespace quillora::wording
