#include "quillora/catalogue.h"

#include "quillora/wording.h"

#include <cstdint>
#include <string_view>

namespace quillora::catalogue {

namespace {

constexpr text::TextView kQuote = "\"";
constexpr text::TextView kEntrySeparator = ",";
constexpr text::TextView kFieldSeparator = "|";
constexpr std::int64_t kFullNameField = 3;

} // namespace

text::TextView CurrencyCatalogue() {
    // Each entry in double quotes, joined by ",": the form the lists' filling
    // takes apart.
    static const text::Text catalogue = [] {
        text::Text joined;
        for (const wording::Phrase& entry : wording::CurrencyEntries()) {
            if (!joined.empty())
                joined += kEntrySeparator;
            joined += kQuote;
            joined += entry.gbk;
            joined += kQuote;
        }
        return joined;
    }();
    return catalogue;
}

text::TextArray FullNames(text::TextView catalogue) {
    // The quotes go before any split, so a "," or "|" inside quotes still
    // separates: the quotes are decoration, not quoting.
    const text::Text working = text::DeleteCharacter(catalogue, kQuote.front());
    const text::TextArray entries = text::Split(working, kEntrySeparator);

    text::TextArray names;
    const std::int64_t count = entries.Count();
    for (std::int64_t i = 1; i <= count; ++i) {
        const text::TextArray fields = text::Split(entries.At(i), kFieldSeparator);
        if (fields.Count() < kFullNameField) {
            continue;
        }
        names.Append(fields.At(kFullNameField));
    }
    return names;
}

} // namespace quillora::catalogue
