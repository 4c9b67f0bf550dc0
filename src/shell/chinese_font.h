#pragma once

// Every text of the window is Chinese. Where fonts are packages of their own
// (fontconfig desktops), a system may have none with the glyphs, and the
// toolkit then draws each character as an empty box without a word.

namespace quillora::shell::detail {

// Says once, on standard error, when no installed font has Chinese
// characters. Does nothing where the system always has one (Windows).
void WarnWithoutChineseFont();

} // namespace quillora::shell::detail
