// What a command makes on the server and keeps as its product (a pool, a process, a run, a load
// test): owned from the answer that made it until standard output carried it, and otherwise
// named on standard error with the command that removes, cancels, stops or shows it.
//
//   auto p = api::CreateSandboxPool(c, ctx, in);
//   KeptOnServer kept(app, {"pool", p.ID, {"zelk", "sandbox", "pools", "rm", outside(p.ID), "--yes"}});
//   ... wait ...
//   kept.print([&] { printPool(app, p); });
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "api/owner.hpp"
#include "cmd/helpers/pasted_command.hpp"

namespace zelk::cmd {

struct App;

// The thing as it is named.
struct KeptThing {
    std::string what;       // "pool"
    std::string id;         // its id, or the name it goes by
    PastedCommand command;  // the command that removes, cancels, stops or shows it
    std::string does = "removes";
    std::string made = "created";
    // Its progress line carries its id; one that does not leaves it to be named on every way
    // out, not under --quiet alone.
    bool progressNamesIt = true;
    // printDone's text: "pool p1 was created (`zelk sandbox pools rm p1 --yes` removes it)".
    std::string done() const;
};

// Names what a failed or stopped command leaves on the server (an upload for a later run to
// continue, a sandbox, a pool): "Warning: the pool p1 is left on the server; `zelk sandbox pools
// rm p1 --yes` removes it".
void warnKeptOnServer(App& app, const std::string& what, const std::string& id, const PastedCommand& command,
                      std::string_view does = "removes");

// A way out before the print went out whole (an error, a failed or closed output), and any way out
// after a stop, names the thing under --quiet, whose progress named nothing; otherwise its
// progress line did, unless it carries no id.
class KeptOnServer {
public:
    KeptOnServer(App& app, KeptThing thing);
    KeptOnServer(const KeptOnServer&) = delete;
    KeptOnServer& operator=(const KeptOnServer&) = delete;

    // Prints it through printDone, whose error names it when the print fails.
    void print(const std::function<void()>& print);
    // Shows its last state while an error is about to end the command. A print error is dropped
    // (the command's error wins); the owner names it unless standard output took it whole.
    void show(const std::function<void()>& print);
    // Its state went out some other way (the package itself on standard output).
    void release() { owner_.release(); }

private:
    void releaseUnlessStopped();
    App& app_;
    KeptThing thing_;
    api::Owner owner_;
};

// The request that makes a thing went out and its answer was lost: the server may hold the thing,
// named nowhere. Warns "the {what} may have been {made}; `{lists}` shows whether it was" and
// rethrows; any other error passes as it is.
//   auto run = madeOnce(app, {"run of " + wf, "started", {"zelk", "workflows", "runs", …}}, [&] { … });
struct MaybeMade {
    std::string what;
    std::string made;
    PastedCommand lists;
};
void warnIfMaybeMade(App& app, const std::exception& e, const MaybeMade& thing);
// The listing narrowed by the flags the maker was given: each flag and its value, where given.
//   scopedListing({"zelk", "sandbox", "ls"}, {{"--region", f.region}})
PastedCommand scopedListing(PastedCommand listing, std::initializer_list<std::pair<const char*, std::string>> flags);
template <class F>
auto madeOnce(App& app, const MaybeMade& thing, F make) {
    try {
        return make();
    } catch (const std::exception& e) {
        warnIfMaybeMade(app, e, thing);
        throw;
    }
}

// For a view shared by commands that make what it shows and commands that do not (nullptr):
// prints through `kept` when there is one, else as it is.
void printKept(KeptOnServer* kept, const std::function<void()>& print);
// The same for a last state shown before an error ends the command: a print error is dropped.
void showKept(KeptOnServer* kept, const std::function<void()>& print);

}  // namespace zelk::cmd
