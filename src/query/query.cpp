/*
 * Answers a rate query by fetching a page from the shared rate service, extracting a figure from
 * the reply, and composing the result from that figure.
 */
#include "quillora/query.h"

#include "quillora/extract.h"

namespace quillora::query {
namespace {

RateService& Service() {
    static RateService service;
    return service;
}

} // namespace

text::Text QueryRate(text::TextView amount, text::TextView source, text::TextView target) {
    const text::Text reply = FetchRatePage(amount, source, target, CurrentRateService());
    return extract::ComposeResult(amount, source, target, extract::ExtractFigure(reply));
}

const RateService& CurrentRateService() {
    return Service();
}

void SetRateService(const RateService& service) {
    // Assigns in place, so any reference already returned by CurrentRateService sees the new
    // value.
    Service() = service;
}

} // namespace quillora::query
