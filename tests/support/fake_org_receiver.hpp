// A stateful import receiver on the fake API: imports start "uploading", store each chunk at
// its offset, and after the complete request pass through "verifying" to "planned". Chunk
// answers can be scripted (a count behind, ahead of or beyond the bytes sent, an error status)
// to exercise resumes and retries.
//
//   test::FakeOrgReceiver rx(api, {.ChunkSize = api::MinChunkSize});
//   ... import a file ...
//   EXPECT_EQ(rx.Import("imp-1").Data, fileContent);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_api.hpp"

namespace zelk::test {

struct OrgReceiverOptions {
    int64_t ChunkSize = 0;   // announced chunk size; 0 leaves it to the client
    bool KeepBytes = true;   // store the chunks (off: count them only)
    int VerifyingPolls = 1;  // polls answered "verifying" before "planned"
    bool ListFails = false;  // the transfer list answers 500
    std::chrono::milliseconds ChunkDelay{0};  // before each chunk answer
    // The count a chunk answer reports: given the chunk's number (from 1), its offset, its length
    // and the count the receiver holds. None: the count held.
    std::function<int64_t(int n, int64_t offset, int64_t length, int64_t held)> Answer{};
};

struct ReceivedImport {
    std::string ID{}, Filename{}, SHA256{}, Status = "uploading";
    int64_t Size = 0;
    int64_t Uploaded = 0;
    int PollsLeft = 0;
    std::string Data{};  // the bytes at their offsets (with KeepBytes)
};

class FakeOrgReceiver {
public:
    FakeOrgReceiver(FakeAPI& api, OrgReceiverOptions o = {});

    // Answers the n-th chunk request (counted from 1) with this status once.
    void FailChunk(int n, int status);
    // Adds an import as if an earlier run had left it.
    void Add(ReceivedImport r);

    ReceivedImport Import(const std::string& id) const;
    std::vector<std::pair<int64_t, int64_t>> Chunks() const;  // offset and length, as received
    int Started() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

}  // namespace zelk::test
