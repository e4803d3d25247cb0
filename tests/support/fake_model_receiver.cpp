/*
 * Registers handlers on the fake API that carry a model upload from creation through polling and
 * chunks to completion or abort. The handlers and the test's own calls work on one shared state
 * under one mutex. Chunk requests are numbered across all uploads, and those numbers select the
 * scripted failures and short answers. Upload records are never erased, so a test can inspect them
 * after the client is done.
 */
#include "support/fake_model_receiver.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace zelk::test {

using nlohmann::ordered_json;

struct FakeModelReceiver::State {
    std::mutex mu;
    ModelReceiverOptions o;
    std::map<std::string, ReceivedModelUpload> uploads;
    std::map<int, int> failures;
    std::set<int> short_;
    std::vector<std::pair<std::string, int64_t>> chunks;
    int started = 0;

    // Callers hold mu, since u is usually a live record in uploads.
    ordered_json json(const ReceivedModelUpload& u) const {
        ordered_json files = ordered_json::array();
        for (const auto& f : u.Files) files.push_back({{"path", f.Path}, {"size", f.Size}, {"uploaded_bytes", f.Held}});
        return {{"id", u.ID},         {"ai_model_id", u.ModelID}, {"knative_region_id", u.RegionID},
                {"status", u.Status}, {"chunk_size", o.ChunkSize}, {"files", files},
                {"expires_at", "2026-12-15T00:00:00Z"}};
    }
    // /models/{model}/uploads/{upload}[/...]
    ReceivedModelUpload* find(const std::string& path) {
        // The 9 skips "/uploads/": /models/m1/uploads/up1/chunk leaves up1/chunk, which is cut at
        // the slash to up1. The returned pointer is for use under mu only.
        std::string rest = path.substr(path.find("/uploads/") + 9);
        auto it = uploads.find(rest.substr(0, rest.find('/')));
        return it == uploads.end() ? nullptr : &it->second;
    }
};

namespace {
Reply missing() { return Reply::json(404, R"({"message":"upload not found"})"); }
}  // namespace

FakeModelReceiver::FakeModelReceiver(FakeAPI& api, ModelReceiverOptions o) : s_(std::make_shared<State>()) {
    s_->o = o;
    // The handlers capture the shared pointer rather than this, so the state lives as long as the
    // routes do, even if the receiver object goes first.
    auto s = s_;
    api.OnFunc("POST", "/models/*/uploads", [s](const Recorded& r) {
        auto in = ordered_json::parse(r.Body);
        std::lock_guard l(s->mu);
        ReceivedModelUpload u;
        u.ID = "up" + std::to_string(++s->started);
        // The 8 is the length of "/models/": in /models/m1/uploads the next slash is at 10, so 10
        // - 8 = 2 characters give m1.
        u.ModelID = r.Path.substr(8, r.Path.find("/uploads") - 8);
        u.RegionID = in.value("knative_region_id", "");
        for (const auto& f : in.at("files"))
            u.Files.push_back({.Path = f.at("path"), .Size = f.at("size"), .SHA256 = f.value("sha256", "")});
        u.Status = s->o.PreparingPolls > 0 ? "preparing" : "ready";
        // The creation answer uses up one poll. With PreparingPolls 2, PollsLeft is 1: the first
        // GET lowers it to 0 and says preparing, the second switches to ready.
        u.PollsLeft = std::max(s->o.PreparingPolls - 1, 0);
        auto& stored = s->uploads[u.ID] = std::move(u);
        return Reply::json(201, s->json(stored).dump());
    });
    api.OnFunc("GET", "/models/*/uploads/*", [s](const Recorded& r) {
        std::lock_guard l(s->mu);
        ReceivedModelUpload* u = s->find(r.Path);
        if (!u) return missing();
        if (u->PollsLeft > 0) u->PollsLeft--;
        else if (u->Status == "preparing") u->Status = "ready";
        return Reply::json(200, s->json(*u).dump());
    });
    api.OnFunc("PUT", "/models/*/uploads/*/chunk", [s](const Recorded& r) {
        std::lock_guard l(s->mu);
        const std::string path = r.Params("path").at(0);
        const int64_t offset = std::stoll(r.Params("offset").at(0));
        // Recorded before any check, so refused chunks count too. A retry after a scripted failure
        // therefore has the next number and is not failed again by the same entry.
        s->chunks.emplace_back(path, offset);
        int n = static_cast<int>(s->chunks.size());
        if (auto f = s->failures.find(n); f != s->failures.end()) {
            int status = f->second;
            s->failures.erase(f);
            return Reply::json(status, R"({"message":"receiver hiccup"})");
        }
        ReceivedModelUpload* u = s->find(r.Path);
        if (!u) return missing();
        auto file = std::find_if(u->Files.begin(), u->Files.end(), [&](const auto& f) { return f.Path == path; });
        // An offset below Held is a resend and is accepted; one above it would leave a gap. With
        // Held 4, offsets 0 and 4 pass and 6 gets 409.
        if (u->Status != "ready" || file == u->Files.end() || offset > file->Held)
            return Reply::json(409, R"({"message":"unexpected chunk"})");
        const int64_t end = offset + static_cast<int64_t>(r.Body.size());
        if (end > file->Size) return Reply::json(422, R"({"message":"chunk past the end of the file"})");
        const int64_t before = file->Held;
        if (s->o.KeepBytes) {
            // Data only grows, so resending an early chunk does not cut off later bytes.
            if (static_cast<int64_t>(file->Data.size()) < end) file->Data.resize(static_cast<size_t>(end));
            std::copy(r.Body.begin(), r.Body.end(), file->Data.begin() + offset);
        }
        file->Held = std::max(file->Held, end);
        // A short answer understates what was stored: with Held 4 and a 4-byte chunk at 4, Held
        // becomes 8 but the client reads 4. Its resend from 4 is still accepted.
        const int64_t answer = s->short_.erase(n) ? before : file->Held;
        return Reply::json(200, ordered_json{{"path", path}, {"uploaded_bytes", answer}}.dump());
    });
    api.OnFunc("POST", "/models/*/uploads/*/complete", [s](const Recorded& r) {
        std::lock_guard l(s->mu);
        ReceivedModelUpload* u = s->find(r.Path);
        if (!u) return missing();
        u->Status = "completed";
        int64_t size = 0;
        // Sums the announced sizes, so the total does not depend on KeepBytes.
        for (const auto& f : u->Files) size += f.Size;
        ordered_json snap = {{"id", "snap-" + u->ID},  {"ai_model_id", u->ModelID}, {"knative_region_id", u->RegionID},
                             {"region_name", "eu-1"}, {"source", "upload"},       {"status", "ready"},
                             {"size_bytes", size},     {"files_count", u->Files.size()}};
        return Reply::json(200, ordered_json{{"upload", s->json(*u)}, {"snapshot", snap}}.dump());
    });
    api.OnFunc("DELETE", "/models/*/uploads/*", [s](const Recorded& r) {
        std::lock_guard l(s->mu);
        ReceivedModelUpload* u = s->find(r.Path);
        if (!u) return missing();
        // The record stays for Upload to return, and a later chunk gets 409 because the status is
        // no longer ready.
        u->Aborted = true;
        u->Status = "aborted";
        return Reply::json(204, "");
    });
}

void FakeModelReceiver::FailChunk(int n, int status) {
    std::lock_guard l(s_->mu);
    s_->failures[n] = status;
}

void FakeModelReceiver::ShortChunk(int n) {
    std::lock_guard l(s_->mu);
    s_->short_.insert(n);
}

// Replaces a record with the same ID. The started counter does not move, so an added up1 would be
// overwritten by the first upload created.
void FakeModelReceiver::Add(ReceivedModelUpload u) {
    std::lock_guard l(s_->mu);
    s_->uploads[u.ID] = std::move(u);
}

ReceivedModelUpload FakeModelReceiver::Upload(const std::string& id) const {
    std::lock_guard l(s_->mu);
    auto it = s_->uploads.find(id);
    if (it == s_->uploads.end()) throw std::runtime_error("fake model receiver: no upload " + id);
    return it->second;
}

std::string FakeModelReceiver::Bytes(const std::string& id, const std::string& path) const {
    // Upload takes the lock, so locking here as well would deadlock. Binding the loop to a member
    // of the returned copy keeps that copy alive until the loop ends.
    for (const auto& f : Upload(id).Files)
        if (f.Path == path) return f.Data;
    throw std::runtime_error("fake model receiver: no file " + path + " in " + id);
}

std::vector<std::pair<std::string, int64_t>> FakeModelReceiver::Chunks() const {
    std::lock_guard l(s_->mu);
    return s_->chunks;
}

}  // namespace zelk::test
