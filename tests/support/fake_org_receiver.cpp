/*
 * Plays the server side of a chunked import through routes registered on a FakeAPI. The handlers
 * and the test-facing methods work on one shared State and lock its mutex first. A create request
 * stores an import under a counted ID, chunk requests raise its byte count, and complete sets the
 * number of polls that later GETs count down. Tests script failures or leftover imports beforehand
 * and read back copies of what arrived.
 */
#include "support/fake_org_receiver.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace zelk::test {

using nlohmann::ordered_json;

// The helpers in here take no lock themselves. Callers hold mu while using them and while using
// what find() returns; std::mutex is not recursive, so a helper that locked again would hang.
struct FakeOrgReceiver::State {
    std::mutex mu;
    OrgReceiverOptions o;
    std::map<std::string, ReceivedImport> imports;
    // Keeps creation order for the list reply, since the map sorts by text and would put "imp-10"
    // before "imp-2".
    std::vector<std::string> order;
    std::map<int, int> failures;
    std::vector<std::pair<int64_t, int64_t>> chunks;
    int chunkCount = 0;
    int started = 0;

    ordered_json json(const ReceivedImport& r) const {
        ordered_json upload = {{"size_bytes", r.Size}, {"uploaded_bytes", r.Uploaded}, {"chunk_size", o.ChunkSize}};
        if (!r.SHA256.empty()) upload["sha256"] = r.SHA256;
        // Progress is a whole percentage: 512 of 2048 bytes gives 25. A size of 0 reports 0
        // instead of dividing by zero.
        ordered_json j = {{"id", r.ID},
                          {"kind", "import"},
                          {"status", r.Status},
                          {"progress", r.Size ? r.Uploaded * 100 / r.Size : 0},
                          {"package", {{"filename", r.Filename}, {"size_bytes", r.Size}}},
                          {"upload", upload}};
        if (r.Status == "planned")
            j["plan"] = {{"source", {{"organization", "Acme"}}}, {"regions", ordered_json::array()},
                         {"projects", ordered_json::array()}, {"bindings", ordered_json::array()},
                         {"manual_steps", ordered_json::array()}, {"blocking", 0}, {"warnings", 0},
                         {"can_apply", true}};
        return j;
    }
    Reply data(const ReceivedImport& r, int status = 200) const {
        return Reply::json(status, ordered_json{{"data", json(r)}}.dump());
    }
    // "/org-transfers/imp-1/chunk" leaves "imp-1/chunk", cut at the slash to "imp-1"; without a
    // further slash the whole rest is the ID.
    ReceivedImport* find(const std::string& path) {
        std::string rest = path.substr(std::string("/org-transfers/").size());
        auto it = imports.find(rest.substr(0, rest.find('/')));
        return it == imports.end() ? nullptr : &it->second;
    }
};

FakeOrgReceiver::FakeOrgReceiver(FakeAPI& api, OrgReceiverOptions o) : s_(std::make_shared<State>()) {
    s_->o = std::move(o);
    // The handlers capture this pointer and not `this`, so the state lives on in the FakeAPI even
    // after the receiver is gone.
    auto s = s_;
    auto missing = [] { return Reply::json(404, R"({"message":"no such transfer"})"); };

    api.OnFunc("GET", "/org-transfers", [s](const Recorded&) {
        std::lock_guard l(s->mu);
        if (s->o.ListFails) return Reply::json(500, R"({"message":"list failed"})");
        ordered_json list = ordered_json::array();
        for (const auto& id : s->order) list.push_back(s->json(s->imports[id]));
        return Reply::json(200, ordered_json{{"data", list}}.dump());
    });
    api.OnFunc("POST", "/org-transfers/import", [s](const Recorded& r) {
        auto in = ordered_json::parse(r.Body);
        std::lock_guard l(s->mu);
        ReceivedImport imp;
        // Add() does not move this counter, so Started() counts create requests alone and the
        // first one is "imp-1".
        imp.ID = "imp-" + std::to_string(++s->started);
        imp.Filename = in.value("filename", "");
        imp.Size = in.value("size", int64_t{0});
        imp.SHA256 = in.value("sha256", "");
        s->order.push_back(imp.ID);
        s->imports[imp.ID] = imp;
        return s->data(imp, 201);
    });
    api.OnFunc("PUT", "/org-transfers/*/chunk", [s, missing](const Recorded& r) {
        std::lock_guard l(s->mu);
        ReceivedImport* imp = s->find(r.DecodedPath);
        if (!imp) return missing();
        // Counts across all imports, refused requests included: after FailChunk(2, 503) the second
        // request fails and its retry is number 3.
        const int n = ++s->chunkCount;
        const int64_t offset = std::stoll(r.Params("offset").at(0));
        const auto len = static_cast<int64_t>(r.Body.size());
        // Noted before the scripted failure is looked up, so Chunks() lists refused chunks too.
        s->chunks.emplace_back(offset, len);
        if (auto f = s->failures.find(n); f != s->failures.end()) {
            int status = f->second;
            s->failures.erase(f);
            return Reply::json(status, R"({"message":"try again"})");
        }
        if (s->o.KeepBytes) {
            // Only grows: 4 bytes at offset 4 make the data 8 long, and a chunk sent again
            // overwrites its own range in place.
            if (static_cast<int64_t>(imp->Data.size()) < offset + len) imp->Data.resize(static_cast<size_t>(offset + len));
            std::copy(r.Body.begin(), r.Body.end(), imp->Data.begin() + offset);
        }
        // Sending an early range again must not lower the count: with 8 held, 4 bytes at offset 0
        // leave it at 8.
        imp->Uploaded = std::max(imp->Uploaded, offset + len);
        // A scripted answer changes the reply alone; the held count stays as it is for the next
        // chunk.
        int64_t answer = s->o.Answer ? s->o.Answer(n, offset, len, imp->Uploaded) : imp->Uploaded;
        return Reply::json(200, ordered_json{{"uploaded_bytes", answer}, {"size_bytes", imp->Size}}.dump())
            .delay(s->o.ChunkDelay);
    });
    api.OnFunc("POST", "/org-transfers/*/complete", [s, missing](const Recorded& r) {
        std::lock_guard l(s->mu);
        ReceivedImport* imp = s->find(r.DecodedPath);
        if (!imp) return missing();
        imp->Status = s->o.VerifyingPolls > 0 ? "verifying" : "planned";
        imp->PollsLeft = s->o.VerifyingPolls;
        return s->data(*imp, 202);
    });
    api.OnFunc("GET", "/org-transfers/*", [s, missing](const Recorded& r) {
        std::lock_guard l(s->mu);
        ReceivedImport* imp = s->find(r.DecodedPath);
        if (!imp) return missing();
        // With VerifyingPolls 1 the first GET lowers PollsLeft to 0 and still says "verifying";
        // the second takes it to -1 and says "planned".
        if (imp->Status == "verifying" && --imp->PollsLeft < 0) imp->Status = "planned";
        return s->data(*imp);
    });
}

void FakeOrgReceiver::FailChunk(int n, int status) {
    std::lock_guard l(s_->mu);
    s_->failures[n] = status;
}

void FakeOrgReceiver::Add(ReceivedImport r) {
    std::lock_guard l(s_->mu);
    // The ID is copied into the order before the record is moved into the map.
    s_->order.push_back(r.ID);
    s_->imports[r.ID] = std::move(r);
}

ReceivedImport FakeOrgReceiver::Import(const std::string& id) const {
    std::lock_guard l(s_->mu);
    auto it = s_->imports.find(id);
    // Throwing keeps a missing import from looking like an empty one. The result is a copy, so
    // later requests do not change it.
    if (it == s_->imports.end()) throw std::runtime_error("no import " + id);
    return it->second;
}

std::vector<std::pair<int64_t, int64_t>> FakeOrgReceiver::Chunks() const {
    std::lock_guard l(s_->mu);
    return s_->chunks;
}

int FakeOrgReceiver::Started() const {
    std::lock_guard l(s_->mu);
    return s_->started;
}

}  // namespace zelk::test
