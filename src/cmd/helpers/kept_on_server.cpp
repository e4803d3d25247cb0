/*
 * Ties a thing made on the server to the message that names it, so it isn't lost when the command
 * ends early. A KeptOnServer holds an owner whose callback prints the warning, and its print and
 * show methods release that owner once the output has taken over the naming. The free functions
 * cover the neighbouring cases: an answer lost after sending, and views that may have no kept
 * thing at all.
 */
#include "cmd/helpers/kept_on_server.hpp"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "api/errors.hpp"
#include "cmd/app/app.hpp"
#include "cmd/helpers/helpers.hpp"
#include "platform/platform.hpp"
#include "util/fileio.hpp"

namespace zelk::cmd {

std::string KeptThing::done() const {
    return fmt::format("{} {} was {} ({} {} it)", what, id, made, shellJoinQuoted(command), does);
}

void warnKeptOnServer(App& app, const std::string& what, const std::string& id, const PastedCommand& command,
                      std::string_view does) {
    app.Warn("the {} {} is left on the server; {} {} it", what, id, shellJoinQuoted(command), does);
}

// Returns silently for an error that is not a lost answer, so madeOnce can call it for each
// std::exception and then rethrow. Carried::Yes allows the firm wording "was"; otherwise the text
// says "may have been".
void warnIfMaybeMade(App& app, const std::exception& e, const MaybeMade& thing) {
    const auto lost = api::lostAfterSending(e);
    if (!lost) return;
    if (lost->Did == api::Carried::Yes)
        app.Warn("the {} was {}, but the answer naming it was lost; {} shows it", thing.what, thing.made,
                 shellJoinQuoted(thing.lists));
    else
        app.Warn("the {} may have been {}; {} shows whether it was", thing.what, thing.made,
                 shellJoinQuoted(thing.lists));
}

// Works on its own copy of the listing. With {"--region", "eu"} two words are appended, with
// {"--region", ""} none, so no flag is left without its value.
PastedCommand scopedListing(PastedCommand listing, std::initializer_list<std::pair<const char*, std::string>> flags) {
    for (const auto& [flag, value] : flags) {
        if (value.empty()) continue;
        listing += flag;
        // The value is marked as coming from outside, so one beginning with "-" makes the whole
        // command unprintable instead of being read as an option.
        listing += outside(value);
    }
    return listing;
}

// The callback captures this and reads thing_ later, which is why the object cannot be copied.
// thing_ must stay declared before owner_, since owner_ is initialised from thing_.id.
KeptOnServer::KeptOnServer(App& app, KeptThing thing)
    : app_(app), thing_(std::move(thing)),
      owner_(thing_.id, nullptr,
             api::OwnerReport{.Keep = true, .Left = [this](const std::string&, bool failed) {
                                  if (failed && (app_.Quiet || !thing_.progressNamesIt))
                                      warnKeptOnServer(app_, thing_.what, thing_.id, thing_.command, thing_.does);
                              }}) {}

// Ctrl+C reaches the whole foreground group: the script that reads our standard output is
// stopped with us, so after a stop what went there may be lost, and the owner names it as well.
void KeptOnServer::releaseUnlessStopped() {
    if (!app_.commandContext().stop_requested()) owner_.release();
}

void KeptOnServer::print(const std::function<void()>& print) {
    releaseUnlessStopped();  // printed below, or named by printDone when printing fails
    printDone(app_, thing_.done(), print);
}

void KeptOnServer::show(const std::function<void()>& print) {
    try {
        platform::PipeSignalHeld held;
        print();
        // An error while writing counts as a failed print too, so the owner is released only after
        // this check has passed.
        util::checkWritten(*app_.Out);
    } catch (const std::exception&) {
        return;
    }
    releaseUnlessStopped();
}

void printKept(KeptOnServer* kept, const std::function<void()>& print) {
    if (kept) return kept->print(print);
    print();
}

// Without a kept thing there is no owner to fall back on; the print error is simply dropped so
// that the command's own error stays the one reported.
void showKept(KeptOnServer* kept, const std::function<void()>& print) {
    if (kept) {
        kept->show(print);
        return;
    }
    try {
        print();
    } catch (const std::exception&) {
    }
}

}  // namespace zelk::cmd
