// ExtractFigure over three 1 MiB replies whose marker sits near the end, each
// next to a plain byte search (std::string_view::find) for the same marker over
// the same bytes. The double-byte aware search has to decide, for every place
// the marker could start, whether a character starts there; how much that costs
// depends on the text, so the replies differ in how much Chinese they hold and
// how often its bytes look like the marker's first byte:
//
//   mixed    ASCII markup with 20 % double-byte text in runs of at most four
//            characters, many "n" bytes and a few ASCII-range trail bytes.
//   chinese  a page that is 90 % Chinese text in long runs (paragraphs of
//            150 to 650 characters with a link in each) inside ordinary
//            markup. The characters are drawn evenly from the whole GBK code
//            space, so about a third of them have a trail byte in the ASCII
//            range and one in 190 has the marker's first byte "n" as its trail
//            byte. (Text from the common GB2312 area alone never has such trail
//            bytes and measures faster; this is the harder page.)
//   adverse  nothing but double-byte characters whose trail byte is "n": every
//            other byte is a candidate that turns out to be no character start.
//
// The ratio is find's time over ExtractFigure's (1.0: as fast as find). It is
// taken within each round, the two alternating, and the median of the rounds
// is printed with the lowest and highest, so a busy machine slowing one round
// does not decide the figure. Aim: at least 0.6 on the Chinese page and no
// reply below 0.5.
//
// Run: build-rel/bench/bench_extract (Release build; prints one table).

#include "quillora/extract.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReplySize = 1 << 20;
constexpr int kRounds = 41;
constexpr std::string_view kMarker = "num2 = numFormat(";
constexpr std::string_view kExpectedFigure = "688.5";
const std::string kTail = "<script>var num2 = numFormat(688.5);</script>\n</body></html>\n";

// Fills `body` up to the reply size less the tail with `piece` repeated (the
// last one cut short with spaces), then appends the tail.
std::string Finish(std::string body) {
    if (body.size() > kReplySize - kTail.size()) {
        body.resize(kReplySize - kTail.size());
    }
    body.append(kReplySize - kTail.size() - body.size(), ' ');
    return body + kTail;
}

std::string MakeMixedReply() {
    // <td class="name">人民币元</td><td>汇率 num1 = numFormat(100) 乗|亅\</td>
    const std::string row =
        "<tr><td class=\"name\">\xc8\xcb\xc3\xf1\xb1\xd2\xd4\xaa</td><td>"
        "\xbb\xe3\xc2\xca num1 = numFormat(100) \x81\x5c|\x81\x7c\\</td></tr>\n";
    std::string body;
    body.reserve(kReplySize);
    while (body.size() + row.size() + kTail.size() <= kReplySize) {
        body += row;
    }
    return Finish(std::move(body));
}

// A fixed-seed generator, so every run measures the same bytes.
class Random {
public:
    std::uint32_t Next(std::uint32_t bound) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ % bound);
    }

private:
    std::uint64_t state_ = 0x9e3779b97f4a7c15ULL;
};

// One GBK character: lead 0x81-0xFE, trail 0x40-0xFE without 0x7F.
void AppendGbkCharacter(std::string& out, Random& random) {
    out += static_cast<char>(0x81 + random.Next(0xFE - 0x81 + 1));
    std::uint32_t trail = 0x40 + random.Next(0xFE - 0x40);
    if (trail >= 0x7F) {
        ++trail;
    }
    out += static_cast<char>(trail);
}

std::string MakeChineseReply() {
    Random random;
    std::string body = "<html><head><meta charset=\"gbk\"><title>";
    for (int i = 0; i < 12; ++i) {
        AppendGbkCharacter(body, random);
    }
    body += "</title></head>\n<body><div class=\"content\">\n";
    while (body.size() + kTail.size() < kReplySize) {
        // A paragraph with a link in the middle of its text, as on a news or
        // encyclopaedia page.
        body += "<p class=\"text\">";
        const std::uint32_t before = 100 + random.Next(300);
        for (std::uint32_t i = 0; i < before; ++i) {
            AppendGbkCharacter(body, random);
        }
        body += "<a href=\"/item/" + std::to_string(random.Next(1000000)) +
                "\" target=\"_blank\" rel=\"nofollow\">";
        for (std::uint32_t i = 0, n = 2 + random.Next(6); i < n; ++i) {
            AppendGbkCharacter(body, random);
        }
        body += "</a>";
        const std::uint32_t after = 50 + random.Next(200);
        for (std::uint32_t i = 0; i < after; ++i) {
            AppendGbkCharacter(body, random);
        }
        body += "</p>\n";
    }
    return Finish(std::move(body));
}

std::string MakeAdverseReply() {
    std::string body;
    body.reserve(kReplySize);
    Random random;
    while (body.size() + 2 + kTail.size() <= kReplySize) {
        body += static_cast<char>(0x81 + random.Next(0xFE - 0x81 + 1));
        body += 'n';
    }
    return body + kTail; // even length so far, so the marker starts a character
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double extractSeconds; // median per call
    double findSeconds;
    // find's time over ExtractFigure's, round by round: quartiles and range.
    double ratioMin;
    double ratioLowQuartile;
    double ratioMedian;
    double ratioHighQuartile;
    double ratioMax;
};

template <typename Work> double SecondsPerCall(Work& work, int repeats) {
    const auto start = Clock::now();
    for (int repeat = 0; repeat < repeats; ++repeat) {
        work();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / repeats;
}

Figures Measure(std::string_view reply) {
    volatile std::size_t sink = 0;
    auto extractWork = [&] { sink = sink + quillora::extract::ExtractFigure(reply).size(); };
    auto findWork = [&] { sink = sink + reply.find(kMarker); };
    // Enough repeats that one round of the faster of the two lasts about 4 ms.
    const double once = std::min(SecondsPerCall(extractWork, 1), SecondsPerCall(findWork, 1));
    const int repeats = std::clamp(static_cast<int>(4e-3 / std::max(once, 1e-9)), 1, 1000);
    std::vector<double> extracts;
    std::vector<double> finds;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        // Which one goes first alternates too (ABBA), so neither always runs
        // on caches the other has warmed.
        double extract;
        double find;
        if (round % 2 == 0) {
            extract = SecondsPerCall(extractWork, repeats);
            find = SecondsPerCall(findWork, repeats);
        } else {
            find = SecondsPerCall(findWork, repeats);
            extract = SecondsPerCall(extractWork, repeats);
        }
        extracts.push_back(extract);
        finds.push_back(find);
        ratios.push_back(find / extract);
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t last = ratios.size() - 1;
    return {Median(extracts), Median(finds),           ratios[0],   ratios[last / 4],
            ratios[last / 2], ratios[last - last / 4], ratios[last]};
}

// Share of the reply's bytes that belong to double-byte characters.
double DoubleByteShare(std::string_view reply) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < reply.size();) {
        if (static_cast<unsigned char>(reply[at]) >= 0x80 && at + 1 < reply.size()) {
            count += 2;
            at += 2;
        } else {
            ++at;
        }
    }
    return static_cast<double>(count) / static_cast<double>(reply.size());
}

} // namespace

int main() {
    struct Case {
        const char* name;
        std::string reply;
    };
    const Case cases[] = {
        {"mixed", MakeMixedReply()},
        {"chinese", MakeChineseReply()},
        {"adverse", MakeAdverseReply()},
    };

    for (const Case& c : cases) {
        const quillora::text::Text figure = quillora::extract::ExtractFigure(c.reply);
        if (figure != kExpectedFigure) {
            std::fprintf(stderr, "%s: unexpected figure \"%s\"\n", c.name, figure.c_str());
            return 1;
        }
    }

    std::printf("ExtractFigure against string_view::find for \"%.*s\", 1 MiB replies, "
                "%d rounds each\n",
                static_cast<int>(kMarker.size()), kMarker.data(), kRounds);
    std::printf("%-8s %9s %8s  %16s %16s  %s\n", "reply", "2-byte %", "marker@", "ExtractFigure",
                "find", "ratio find/Extract: median [quartiles] (min-max)");
    bool met = true;
    for (const Case& c : cases) {
        const Figures f = Measure(c.reply);
        const double mib = static_cast<double>(c.reply.size()) / (1024.0 * 1024.0);
        std::printf("%-8s %8.1f%% %8zu  %7.0f us %5.2f GiB/s %5.0f us %5.2f GiB/s  %.2f "
                    "[%.2f-%.2f] (%.2f-%.2f)\n",
                    c.name, 100.0 * DoubleByteShare(c.reply), c.reply.find(kMarker),
                    f.extractSeconds * 1e6, mib / 1024.0 / f.extractSeconds, f.findSeconds * 1e6,
                    mib / 1024.0 / f.findSeconds, f.ratioMedian, f.ratioLowQuartile,
                    f.ratioHighQuartile, f.ratioMin, f.ratioMax);
        const double aim = std::string_view(c.name) == "chinese" ? 0.6 : 0.5;
        met = met && f.ratioMedian >= aim;
    }
    std::printf("aim (median ratio >= 0.6 on chinese, >= 0.5 on every reply): %s\n",
                met ? "met" : "not met");
    return 0;
}
