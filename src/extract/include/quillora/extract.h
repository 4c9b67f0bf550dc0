#pragma once

// What the rate page's reply means to the user: the figure picked out of it
// and the line the result box shows. Plain C++ over the text layer.

#include "quillora/text.h"
#include "quillora/wording.h"

namespace quillora::extract {

// 处理错误.
inline constexpr text::TextView kFailureText = wording::kFailure.gbk;

// The most bytes a figure may have. A figure is a number: even a
// double-precision value written out in full, every digit of its integer
// part (up to 309), group separators and decimals, stays under 420 bytes.
// Whatever longer stands between the marker and the terminator is no figure
// the service computed, and showing it would only cost the window its time.
inline constexpr std::size_t kLongestFigure = 512;

// The bytes between the first "num2 = numFormat(" and the next ");", or
// "处理错误." when there is no marker or those bytes are longer than
// kLongestFigure.
text::Text ExtractFigure(text::TextView reply);

// "<amount><source> = <figure><target>", or "处理错误." when the figure is
// the failure text.
text::Text ComposeResult(text::TextView amount, text::TextView source, text::TextView target,
                         text::TextView figure);

} // namespace quillora::extract
