// A stateful image-upload receiver on the fake API: uploads start as "preparing", turn "ready"
// after some polls, store each chunk at its offset, and after the complete request pass
// through "verifying" and "pushing" to "completed" (or to a failure status). Single chunk
// requests can be answered with an error status to exercise retries and resumes.
//
//   test::FakeReceiver rx(api, {.ChunkSize = 1024});
//   ... push a file ...
//   EXPECT_EQ(rx.Bytes("up1"), fileContent);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_api.hpp"

namespace zelk::test {

struct ReceiverOptions {
    int64_t ChunkSize = 0;          // announced chunk size; 0 leaves it to the client
    int PreparingPolls = 1;         // GETs answered "preparing" before "ready"
    bool KeepBytes = true;          // store the chunks (off: count them only)
    std::string FinalStatus = "completed";  // after verifying and pushing
    std::string FinalMessage{};
    bool WithImage = true;          // a completed upload carries its image
    std::string RegionName = "eu-1";
};

struct ReceivedUpload {
    std::string ID{}, Name{}, Region{}, Filename{}, Format{}, SHA256{}, Status{}, Message{};
    int64_t Size = 0;
    int64_t Uploaded = 0;
    int PollsLeft = 0;  // of the current status before it moves on
    std::string Data{};  // the bytes at their offsets (with KeepBytes)
};

class FakeReceiver {
public:
    FakeReceiver(FakeAPI& api, ReceiverOptions o = {});

    // Answers the n-th chunk request (counted from 1 over all uploads) with this status once.
    void FailChunk(int n, int status, std::string retryAfter = "");
    // Adds an upload as if an earlier push had left it.
    void Add(ReceivedUpload u);

    ReceivedUpload Upload(const std::string& id) const;
    std::string Bytes(const std::string& id) const { return Upload(id).Data; }
    std::vector<int64_t> ChunkOffsets() const;  // as received, failed ones included
    int Started() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

}  // namespace zelk::test
