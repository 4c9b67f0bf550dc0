#pragma once

#include "quillora/text.h"

namespace quillora::catalogue {

// The 41 currencies as GBK: "short name|code|full name" entries in double
// quotes, joined by ",".
text::TextView CurrencyCatalogue();

// The full name of every entry with at least three fields, in catalogue
// order: what both currency lists show.
text::TextArray FullNames(text::TextView catalogue = CurrencyCatalogue());

} // namespace quillora::catalogue
