// Time to print 10,000 project-like records with -o json and -o yaml.
#include <chrono>
#include <cstdio>
#include <ostream>
#include <streambuf>

#include "output/json_writer.hpp"
#include "output/printer.hpp"
#include "output/yaml_writer.hpp"
#include "util/json.hpp"

namespace {

// Builds 10,000 records in memory and times how long they take to become JSON and YAML text. The
// conversion to a Json value and each encoder are first timed once on their own, sharing one value
// that the first of these steps fills. Then the whole printer path runs five times per format and
// the fastest run is reported. The printer writes into a stream buffer that only counts bytes, so
// no terminal or disk time enters the figures.
struct Resources {
    std::string cpu;
    int64_t memory_mb = 0;
};
ZELK_RECORD(Resources, F("cpu", &Resources::cpu), F("memory_mb", &Resources::memory_mb))

struct Project {
    std::string id, name, slug, runtime, region, status, url, created_at, updated_at, description;
    int64_t replicas = 0;
    double cpu_avg = 0;
    bool public_access = false;
    std::vector<std::string> regions;
    std::map<std::string, std::string> labels;
    Resources resources;
};
ZELK_RECORD(Project, F("id", &Project::id), F("name", &Project::name), F("slug", &Project::slug),
            F("runtime", &Project::runtime), F("region", &Project::region),
            F("status", &Project::status), F("url", &Project::url),
            F("created_at", &Project::created_at), F("updated_at", &Project::updated_at),
            F("description", &Project::description, OmitEmpty), F("replicas", &Project::replicas),
            F("cpuAvg1h", &Project::cpu_avg), F("public", &Project::public_access),
            F("regions", &Project::regions), F("labels", &Project::labels),
            F("resources", &Project::resources))

struct CountingBuf : std::streambuf {
    size_t count = 0;
    // Returning the full n tells the stream the write succeeded; a smaller value would set its
    // badbit and stop later output.
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<size_t>(n);
        return n;
    }
    // No put area is ever set, so a character put singly arrives here. not_eof keeps the result
    // from reading as a failure.
    int_type overflow(int_type c) override {
        count++;
        return traits_type::not_eof(c);
    }
};

template <class F>
double timeMs(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    std::vector<Project> list;
    list.reserve(10000);
    for (int i = 0; i < 10000; i++) {
        std::string n = std::to_string(i);
        // The values are positional and must follow the member order of Project; two swapped
        // strings would still compile. Record 4 is active, has an empty description, 4 replicas,
        // an average of 0.5 and public access.
        list.push_back(Project{"prj_" + n + "a8f3c2d1", "project-" + n, "project-" + n, "node20",
                               "eu-west-1", i % 7 ? "active" : "stopped",
                               "https://project-" + n + ".zelk.app", "2026-10-01T12:00:00Z",
                               "2026-10-02T08:30:15Z", i % 3 ? "" : "An API <v2> & friends\nsecond line",
                               i % 5, 0.125 * i, i % 2 == 0, {"eu-west-1", "us-east-1"},
                               {{"team", "core"}, {"tier", "1"}}, Resources{"500m", 512}});
    }
    // Lives outside the timed lambdas because both encoders below read what the first timing
    // assigns.
    zelk::Json j;
    // Where the time goes, one cold run each.
    std::printf("records to Json: %.1f ms\n", timeMs([&] { j = zelk::Json(list); }));
    std::printf("EncodeJSON: %.1f ms\n", timeMs([&] { zelk::output::EncodeJSON(j); }));
    std::printf("EncodeYAML: %.1f ms\n", timeMs([&] { zelk::output::EncodeYAML(j); }));
    size_t bytes = 0;
    for (const char* format : {"json", "yaml"}) {
        double best = 1e9;
        for (int run = 0; run < 5; run++) {
            // Standard output stands in as a stream that only counts what it is given.
            CountingBuf buf;
            std::ostream out(&buf);
            best = std::min(best, timeMs([&] { zelk::output::Printer(&out, format).Print(list); }));
            // The buffer is new in each run, so this is the size of one output, not the sum of
            // five.
            bytes = buf.count;
        }
        std::printf("-o %s: 10000 records, %zu bytes, %.1f ms (best of 5)\n", format, bytes, best);
    }
}
