// `zelk sandbox run` reading 500 MB of stdout events from the scripted API server into
// /dev/null, against `curl -N` reading the same event stream. Each side runs in a child
// process so its peak memory is its own; the two run in turn and the medians count. Targets:
// at least 80% of curl's throughput, and a peak memory that stays small (it must not grow with
// the stream).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "support/fake_api.hpp"
#include "support/spawn.hpp"

namespace {

constexpr int64_t kEventData = 32 * 1024;
constexpr int64_t kTotal = 500LL * 1000 * 1000;

}  // namespace

int main() {
    std::string text(kEventData, 'x');
    for (size_t i = 63; i < text.size(); i += 64) text[i] = 'y';
    const std::string event = "event: stdout\ndata: {\"data\":\"" + text + "\"}\n\n";
    const int64_t repeat = kTotal / static_cast<int64_t>(event.size());

    zelk::test::FakeAPI api;
    api.On("POST", "/sandboxes/sb1/run",
           zelk::test::Reply::pieces({{event, std::chrono::milliseconds(0), repeat},
                                      {"event: exit\ndata: {\"exit_code\":0}\n\n"}}));

    std::string zelk = bench::selfExe();
    if (zelk.empty()) return 1;
    zelk = zelk.substr(0, zelk.rfind('/')) + "/zelk";
    const std::vector<std::string> env = {"ZELK_API_URL=" + api.URL(), "ZELK_TOKEN=tok",
                                          "ZELK_CONFIG=/nonexistent/zelk-bench.yaml"};

    constexpr int kPairs = 5;
    bench::Compared c = bench::compare(
        kPairs,
        [&] {
            return bench::spawn({"curl", "-s", "-f", "-N", "-d", "{}", "-H", "Accept: text/event-stream", "-o",
                                 "/dev/null", api.APIURL() + "/sandboxes/sb1/run"});
        },
        [&] { return bench::spawn({zelk, "sandbox", "run", "--sandbox", "sb1", "--code", "x"}, {.env = env}); });
    if (!c.ok) {
        std::cerr << "stream failed (curl " << c.peer.ok << ", zelk " << c.ours.ok << ")\n";
        return 1;
    }

    double mb = static_cast<double>(repeat * static_cast<int64_t>(event.size())) / 1e6;
    double ratio = 1 / c.ratio;  // throughput: the inverse of the time ratio
    double peakMB = c.ours.maxRssKB / 1024.0;
    std::printf("sandbox run: %.0f MB of stdout events to /dev/null (medians of %d runs in turn with curl, largest peak)\n",
                mb, kPairs);
    std::printf("  curl -N : %.2f s  %.0f MB/s  peak %.1f MB\n", c.peer.seconds, mb / c.peer.seconds,
                c.peer.maxRssKB / 1024.0);
    std::printf("  zelk    : %.2f s  %.0f MB/s  peak %.1f MB\n", c.ours.seconds, mb / c.ours.seconds, peakMB);
    std::printf("  ratio %.0f%% of curl (target >= 80%%), peak %.1f MB (target < 30 MB)\n", ratio * 100, peakMB);
    return ratio >= 0.8 && peakMB < 30 ? 0 : 1;
}
