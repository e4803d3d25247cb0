// The table views of runtime sources: one source, its detail with runtimes and patches, a test
// read, the problem lists, the cells of the listing, and the warnings after a change.
#pragma once

#include <string>
#include <vector>

namespace zelk::api {
struct RuntimeSource;
struct RuntimeSourceCredentials;
struct RuntimeSourceDetail;
struct RuntimeSourceProblem;
struct RuntimeSourceTest;
struct CatalogRuntime;
struct RuntimeVersion;
}  // namespace zelk::api
namespace zelk::output {
class TableWriter;
}

namespace zelk::cmd {

struct App;

void runtimeSourceKV(output::TableWriter& t, const api::RuntimeSource& s);
void runtimeSourceDetail(output::TableWriter& t, const api::RuntimeSourceDetail& d);
void runtimeSourceTestDetail(output::TableWriter& t, const api::RuntimeSourceTest& r);
void sourceProblems(output::TableWriter& t, const std::vector<api::RuntimeSourceProblem>& problems);

std::string sourceCredentialsLabel(const api::RuntimeSourceCredentials& c);
// The STATUS cell of the listing: the status in words, " (off)" when not read on its interval.
std::string sourceStatusLabel(const api::RuntimeSource& s);
// The URL cell of the listing: url, "@ref", " (path)".
std::string sourceLocation(const api::RuntimeSource& s);
// The VERSIONS cell of one runtime: each version with "*" for the default and its lifecycle.
std::string runtimeVersionsCell(const api::CatalogRuntime& r);

// Warns, also under --quiet and the machine formats, when the server could not read the source
// or refused some of its runtimes.
void sourceReadOutcome(App& app, const api::RuntimeSource& s);

}  // namespace zelk::cmd
