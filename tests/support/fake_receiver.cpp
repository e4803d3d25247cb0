/*
 * Answers the upload routes of a FakeAPI from one State, which the handlers and the test-facing
 * methods share under its mutex. Requests drive an upload along: create stores it, each GET on it
 * may move its status one step, chunks are taken only while it is "ready", and complete sets the
 * status to "verifying" for the next GETs to carry on from. Scripted chunk failures go by request
 * number and are looked up before the upload itself, so they apply whatever the ID.
 */
#include "support/fake_receiver.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "util/json.hpp"

namespace zelk::test {

using nlohmann::ordered_json;

// Kept alive by the handlers' own shared_ptr copies. The helpers expect mu to be held by the
// caller.
struct FakeReceiver::State {
    std::mutex mu;
    ReceiverOptions o;
    std::map<std::string, ReceivedUpload> uploads;
    // Deleting an upload leaves its ID here, so readers of this list must look each ID up and
    // allow for a miss.
    std::vector<std::string> order;
    // Chunk number to status and Retry-After value; an empty value sends no such header.
    std::map<int, std::pair<int, std::string>> failures;
    std::vector<int64_t> offsets;
    int chunks = 0;
    int started = 0;

    ordered_json json(const ReceivedUpload& u) const {
        ordered_json j = {{"id", u.ID},           {"name", u.Name},
                          {"knative_region_id", u.Region}, {"filename", u.Filename},
                          {"format", u.Format},   {"size_bytes", u.Size},
                          {"sha256", u.SHA256},   {"uploaded_bytes", u.Uploaded},
                          {"chunk_size", o.ChunkSize}, {"status", u.Status},
                          {"message", u.Message}};
        // The image appears once the upload is completed. Its digest repeats the hash the client
        // announced; nothing is computed from the stored bytes.
        if (u.Status == "completed" && o.WithImage)
            j["image"] = {{"id", "img-" + u.ID},       {"name", u.Name},
                          {"knative_region_id", u.Region}, {"region_name", o.RegionName},
                          {"kind", u.Format == "wasm" ? "wasm" : "image"},
                          {"digest", "sha256:" + u.SHA256}, {"image_ref", "reg.local/" + u.Name},
                          {"size_bytes", u.Size},      {"platforms", {"linux/amd64"}}};
        return j;
    }
    Reply data(const ReceivedUpload& u, int status = 200) const {
        return Reply::json(status, ordered_json{{"data", json(u)}}.dump());
    }
    // The status a poll sees, moving on once its polls are used up.
    void advance(ReceivedUpload& u) {
        // Waiting polls are used up first; only a poll that finds none left moves the status, and
        // by one step.
        if (u.PollsLeft > 0) {
            u.PollsLeft--;
            return;
        }
        // "ready" has no branch, so polling alone never leaves it; the complete request does.
        // Other statuses without a branch stay as they are too.
        if (u.Status == "preparing") u.Status = "ready";
        else if (u.Status == "verifying") u.Status = "pushing";
        else if (u.Status == "pushing") {
            u.Status = o.FinalStatus;
            u.Message = o.FinalMessage;
        }
    }
    ReceivedUpload* find(const std::string& path) {
        // /images/uploads/{id}[/...]
        std::string rest = path.substr(std::string("/images/uploads/").size());
        // "/images/uploads/up1/chunk" has been cut to "up1/chunk" here, and the lookup uses "up1".
        // The pointer returned is good until the entry is erased.
        auto it = uploads.find(rest.substr(0, rest.find('/')));
        return it == uploads.end() ? nullptr : &it->second;
    }
};

namespace {
Reply missingReply() { return Reply::json(404, R"({"message":"upload not found"})"); }
}  // namespace

FakeReceiver::FakeReceiver(FakeAPI& api, ReceiverOptions o) : s_(std::make_shared<State>()) {
    s_->o = std::move(o);
    auto s = s_;
    api.OnFunc("GET", "/images/uploads", [s](const Recorded&) {
        std::lock_guard l(s->mu);
        ordered_json list = ordered_json::array();
        // Passes over deleted and completed uploads. One that ended in another status is still
        // listed, and listing does not advance any status.
        for (const auto& id : s->order)
            if (auto it = s->uploads.find(id); it != s->uploads.end() && it->second.Status != "completed")
                list.push_back(s->json(it->second));
        return Reply::json(200, ordered_json{{"data", list}}.dump());
    });
    api.OnFunc("POST", "/images/uploads", [s](const Recorded& r) {
        auto in = ordered_json::parse(r.Body);
        std::lock_guard l(s->mu);
        ReceivedUpload u;
        u.ID = "up" + std::to_string(++s->started);
        u.Name = in.value("name", "");
        u.Region = in.value("knative_region_id", "");
        u.Filename = in.value("filename", "");
        u.Format = in.value("format", "");
        u.SHA256 = in.value("sha256", "");
        u.Size = in.value("size", int64_t{0});
        u.Status = s->o.PreparingPolls > 0 ? "preparing" : "ready";
        // The create reply counts as the first "preparing". With PreparingPolls 3 this stores 2:
        // two GETs still say "preparing" and the third says "ready". The max keeps 0 from becoming
        // -1.
        u.PollsLeft = std::max(s->o.PreparingPolls - 1, 0);
        s->order.push_back(u.ID);
        // u is empty after the move, so the reply is built from the stored element.
        auto& stored = s->uploads[u.ID] = std::move(u);
        return s->data(stored, 201);
    });
    api.OnFunc("GET", "/images/uploads/*", [s](const Recorded& r) {
        std::lock_guard l(s->mu);
        ReceivedUpload* u = s->find(r.Path);
        if (!u) return missingReply();
        s->advance(*u);
        return s->data(*u);
    });
    api.OnFunc("PUT", "/images/uploads/*/chunk", [s](const Recorded& r) {
        std::lock_guard l(s->mu);
        int64_t offset = std::stoll(r.Params("offset").at(0));
        // Recorded before any check, so offsets of refused chunks show up in ChunkOffsets() as
        // well.
        s->offsets.push_back(offset);
        int n = ++s->chunks;
        // The entry can stay in the map: the chunk count only rises, so the same number does not
        // come up twice.
        if (auto f = s->failures.find(n); f != s->failures.end()) {
            Reply fail = Reply::json(f->second.first, R"({"message":"receiver busy"})");
            if (!f->second.second.empty()) fail.header("Retry-After", f->second.second);
            return fail;
        }
        ReceivedUpload* u = s->find(r.Path);
        if (!u) return missingReply();
        // Going back is allowed, jumping ahead is not: with 1024 bytes held, offsets 0 and 1024
        // pass and 2048 gets a 409. So does any chunk before "ready" or after the complete
        // request.
        if (u->Status != "ready" || offset > u->Uploaded)
            return Reply::json(409, R"({"message":"unexpected offset"})");
        int64_t end = offset + static_cast<int64_t>(r.Body.size());
        if (s->o.KeepBytes) {
            // An upload put in by Add() may have a byte count without data; the resize then fills
            // the part before this chunk with zero bytes.
            if (static_cast<int64_t>(u->Data.size()) < end) u->Data.resize(static_cast<size_t>(end));
            std::copy(r.Body.begin(), r.Body.end(), u->Data.begin() + offset);
        }
        u->Uploaded = std::max(u->Uploaded, end);
        return Reply::json(200, ordered_json{{"uploaded_bytes", u->Uploaded}, {"size_bytes", u->Size}}.dump());
    });
    api.OnFunc("POST", "/images/uploads/*/complete", [s](const Recorded& r) {
        std::lock_guard l(s->mu);
        ReceivedUpload* u = s->find(r.Path);
        if (!u) return missingReply();
        u->Status = "verifying";
        // With no waiting polls the first GET after this already says "pushing" and the second
        // gives FinalStatus.
        u->PollsLeft = 0;
        return s->data(*u, 202);
    });
    api.OnFunc("DELETE", "/images/uploads/*", [s](const Recorded& r) {
        std::lock_guard l(s->mu);
        ReceivedUpload* u = s->find(r.Path);
        if (!u) return missingReply();
        // u dangles after the erase, so the reply must not use it.
        s->uploads.erase(u->ID);
        return Reply::json(204, "");
    });
}

void FakeReceiver::FailChunk(int n, int status, std::string retryAfter) {
    std::lock_guard l(s_->mu);
    s_->failures[n] = {status, std::move(retryAfter)};
}

void FakeReceiver::Add(ReceivedUpload u) {
    std::lock_guard l(s_->mu);
    s_->order.push_back(u.ID);
    // An upload with the same ID is replaced, though its ID then stands twice in the order and is
    // listed twice.
    s_->uploads[u.ID] = std::move(u);
}

ReceivedUpload FakeReceiver::Upload(const std::string& id) const {
    std::lock_guard l(s_->mu);
    auto it = s_->uploads.find(id);
    if (it == s_->uploads.end()) throw std::runtime_error("fake receiver: no upload " + id);
    return it->second;
}

std::vector<int64_t> FakeReceiver::ChunkOffsets() const {
    std::lock_guard l(s_->mu);
    return s_->offsets;
}

int FakeReceiver::Started() const {
    std::lock_guard l(s_->mu);
    return s_->started;
}

}  // namespace zelk::test
