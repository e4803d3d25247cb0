// A stateful model-folder receiver on the fake API: uploads start "preparing" or "ready",
// keep each file's bytes at their offsets, answer each chunk with what they hold of the file,
// and complete into an offline copy. Single chunk requests can fail, or answer that the
// receiver kept less than it was sent; an aborted upload is remembered.
//
//   test::FakeModelReceiver rx(api, {.ChunkSize = 4});
//   ... upload a folder ...
//   EXPECT_EQ(rx.Bytes("up1", "a/b.bin"), content);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_api.hpp"

namespace zelk::test {

struct ModelReceiverOptions {
    int64_t ChunkSize = 0;   // announced chunk size; 0 leaves it to the client
    int PreparingPolls = 0;  // GETs answered "preparing" before "ready"; 0 starts "ready"
    bool KeepBytes = true;   // store the bytes (off: count them only)
};

struct ReceivedModelFile {
    std::string Path{};
    int64_t Size = 0;
    std::string SHA256{};
    int64_t Held = 0;    // bytes received from the start of the file without a gap
    std::string Data{};  // with KeepBytes
};

struct ReceivedModelUpload {
    std::string ID{}, ModelID{}, RegionID{}, Status{};
    std::vector<ReceivedModelFile> Files{};
    int PollsLeft = 0;
    bool Aborted = false;
};

class FakeModelReceiver {
public:
    FakeModelReceiver(FakeAPI& api, ModelReceiverOptions o = {});

    // Answers the n-th chunk request (counted from 1 over all uploads) with this status once.
    void FailChunk(int n, int status);
    // The n-th chunk request is stored but answered with the bytes held before it.
    void ShortChunk(int n);
    // Adds an upload as if an earlier run had left it.
    void Add(ReceivedModelUpload u);

    ReceivedModelUpload Upload(const std::string& id) const;
    std::string Bytes(const std::string& id, const std::string& path) const;
    // path and offset of every chunk request, failed ones included.
    std::vector<std::pair<std::string, int64_t>> Chunks() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

}  // namespace zelk::test
