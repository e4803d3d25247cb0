// `zelk sandbox exec --ws` over a real WebSocket peer on loopback, against nc moving the same
// bytes: 500 MB of stdout frames written to /dev/null, and 200 MB of stdin read from a file
// and sent as stdin messages. Each side runs in a child process in turn, for as many pairs as
// the ratio's median needs to be known within 5 points; the medians count. Targets: at least 80% of nc's throughput each way, and a peak memory bounded by the frame
// limit, not by the volume.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/fake_api.hpp"
#include "support/spawn.hpp"
#include "support/ws_server.hpp"
#include "util/base64.hpp"

namespace {

constexpr int64_t kOutTotal = 500LL * 1000 * 1000;
constexpr int64_t kInTotal = 200LL * 1000 * 1000;
constexpr double kMaxPeakMB = 64;

using zelk::test::WSPeer;
using zelk::test::WSServer;

struct Figures {
    const char* what;
    double mb;
    bench::Compared c;
};

bool report(const Figures& f) {
    double ratio = 1 / f.c.ratio;
    double peakMB = f.c.ours.maxRssKB / 1024.0;
    std::printf("sandbox exec --ws: %s (%.0f MB, medians of %d runs in turn with nc, largest peak)\n", f.what, f.mb,
                f.c.rounds);
    std::printf("  nc   : %.2f s  %.0f MB/s  peak %.1f MB\n", f.c.peer.seconds, f.mb / f.c.peer.seconds,
                f.c.peer.maxRssKB / 1024.0);
    std::printf("  zelk : %.2f s  %.0f MB/s  peak %.1f MB\n", f.c.ours.seconds, f.mb / f.c.ours.seconds, peakMB);
    std::printf("  ratio %.0f%% of nc (target >= 80%%; median within %.1f points), peak %.1f MB (target < %.0f MB)\n",
                ratio * 100, f.c.spread, peakMB, kMaxPeakMB);
    return ratio >= 0.8 && peakMB < kMaxPeakMB;
}

}  // namespace

int main() {
    // Output: 32 KiB of bytes per stdout message, as an exec sends it.
    std::string chunk(32 * 1024, 'x');
    for (size_t i = 63; i < chunk.size(); i += 64) chunk[i] = '\n';
    const std::string frame =
        zelk::test::wsFrame(1, R"({"type":"stdout","data":")" + zelk::util::base64Encode(chunk) + "\"}");
    const int64_t frames = kOutTotal / static_cast<int64_t>(frame.size());
    std::string batch;
    for (int i = 0; i < 32; i++) batch += frame;
    auto sendOutput = [&](WSPeer& p) {
        int64_t left = frames;
        for (; left >= 32; left -= 32) p.sendRaw(batch);
        for (; left > 0; left--) p.sendRaw(frame);
    };

    WSServer outSrv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        p.send(1, R"({"type":"start"})");
        sendOutput(p);
        p.send(1, R"({"type":"exit","exit_code":0})");
        p.readFrame();
    });
    WSServer outRaw([&](WSPeer& p) {
        sendOutput(p);
        p.close();
    });
    WSServer inSrv([&](WSPeer& p) {
        p.readRequest();
        p.accept();
        p.send(1, R"({"type":"start"})");
        while (auto f = p.readFrame())
            if (f->Payload.size() < 64 && f->Payload.find("\"stdin_close\"") != std::string::npos) break;
        p.send(1, R"({"type":"exit","exit_code":0})");
        p.readFrame();
    });
    WSServer inRaw([&](WSPeer& p) { p.drain(); });

    const std::string input = "/tmp/zelk-bench-exec-stdin";
    {
        std::ofstream f(input, std::ios::binary);
        std::string block(1 << 20, 'i');
        for (int64_t n = 0; n < kInTotal; n += static_cast<int64_t>(block.size())) f << block;
    }

    zelk::test::FakeAPI api;
    api.On("POST", "/sandboxes/out/exec/ws",
           zelk::test::Reply::json(200, R"({"url":")" + outSrv.URL("/ws/sandbox-exec?token=t") + "\"}"));
    api.On("POST", "/sandboxes/in/exec/ws",
           zelk::test::Reply::json(200, R"({"url":")" + inSrv.URL("/ws/sandbox-exec?token=t") + "\"}"));

    std::string zelk = bench::selfExe();
    if (zelk.empty()) return 1;
    zelk = zelk.substr(0, zelk.rfind('/')) + "/zelk";
    const std::vector<std::string> env = {"ZELK_API_URL=" + api.URL(), "ZELK_TOKEN=tok",
                                          "ZELK_CONFIG=/nonexistent/zelk-bench.yaml"};
    Figures out{"stdout frames to /dev/null", frames * static_cast<double>(frame.size()) / 1e6,
                bench::compareSteady(
                    [&] {
                        return bench::spawn({"nc", "-d", "127.0.0.1", std::to_string(outRaw.Port())},
                                            {.in = "/dev/null"});
                    },
                    [&] {
                        return bench::spawn({zelk, "sandbox", "exec", "--ws", "out", "cat"},
                                            {.env = env, .in = "/dev/null"});
                    })};
    Figures in{"stdin from a file", kInTotal / 1e6,
               bench::compareSteady(
                   [&] {
                       return bench::spawn({"nc", "-N", "127.0.0.1", std::to_string(inRaw.Port())}, {.in = input});
                   },
                   [&] {
                       return bench::spawn({zelk, "sandbox", "exec", "--ws", "-i", "in", "cat"},
                                           {.env = env, .in = input});
                   })};
    std::remove(input.c_str());
    for (const auto& f : {out, in})
        if (!f.c.ok) {
            std::cerr << f.what << ": a run failed (nc " << f.c.peer.ok << ", zelk " << f.c.ours.ok << ")\n";
            return 1;
        }
    bool okOut = report(out), okIn = report(in);
    return okOut && okIn ? 0 : 1;
}
