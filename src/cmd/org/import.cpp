// `zelk org import [FILE]`: the package reaches the server (uploaded with resume, or read by the
// server from a binding or bucket), the user's choices shape the plan, and once confirmed the
// plan is applied and followed to its report.
#include <cstdlib>
#include <filesystem>

#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/owner.hpp"
#include "api/org/transfers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/org/org.hpp"
#include "output/printer.hpp"
#include "platform/utf8_paths.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

namespace fs = std::filesystem;

// Goes to readPassphrase next to the --passphrase-file path. The help text in newOrgImportCmd
// spells the same variable out in its own literals, so a rename has to be made there too.
const char* const importPassphraseVar = "ZELK_IMPORT_PASSPHRASE";

// Holds the flags of one run. The flag set in newOrgImportCmd writes into these fields through
// pointers, and runOrgImport reads them as const once parsing is done. Defaults stand both here
// and at the flag registration and have to agree.
struct OrgImportOptions {
    std::vector<std::string> regionMap;
    std::vector<std::string> renames;
    std::string passphraseFile;
    bool planOnly = false;
    bool deploy = false;
    bool inviteMembers = false;
    bool noData = false;
    bool noImages = false;
    bool noHistory = false;
    std::vector<std::string> skipData;
    std::string from;
    std::string key;
    std::string s3Endpoint;
    std::string s3Region;
    bool s3PathStyle = false;
    // Three states: empty when --s3-path-style was not on the command line, otherwise the value
    // given. The Run lambda fills it from s3PathStyle, which by itself cannot tell an absent flag
    // from an explicit false.
    std::optional<bool> pathStyleGiven;
    std::string sha256;
    std::string resume;
    bool yes = false;
    Duration timeout = std::chrono::hours(6);
};

// Shared by the upload and the --from path, so that both point to `zelk org transfers` when it is
// unclear whether the server started an import.
MaybeMade importMaybeMade() { return {"import", "started", {"zelk", "org", "transfers"}}; }

// The package reaches the server and is planned there.
api::OrgTransfer bringPackage(std::stop_token ctx, App& app, const api::Client& c, const OrgImportOptions& o,
                              const std::string& file) {
    // One set of options serves all three ways in. Started is added for an upload alone, since
    // that path alone needs the id before the call returns.
    api::ImportPackageOptions io{.PollInterval = app.PollInterval, .Progress = uploadProgress(app, file)};
    // runOrgImport has checked that exactly one source is given, so the branches need no check of
    // their own: a FILE, then --resume, and what is left must be --from.
    if (!file.empty()) {
        // An upload that fails or is stopped stays for the next import of the file to resume.
        std::string started;
        // The callback holds a reference to a local of this block while io lives outside it. That
        // works because each path through the block returns or throws, so io is not used again
        // once `started` is gone.
        io.Started = [&](const std::string& id) { started = id; };
        try {
            return api::ImportPackage(c, ctx, file, io);
        } catch (const std::exception& e) {
            // With an id the import surely exists, and the warning can name the exact command that
            // cancels it. Without one the failure may have come before or after the server created
            // it, so the vaguer hint is used.
            if (!started.empty())
                warnKeptOnServer(app, "import", started, {"zelk", "org", "transfer", "cancel", outside(started), "--yes"});
            else
                warnIfMaybeMade(app, e, importMaybeMade());
            // A bare throw keeps the exception's dynamic type for callers that tell errors apart.
            throw;
        }
    }
    // A resumed read sends the import's id and the two AWS variables, read from the environment
    // again. The bucket and key flags are not consulted on this path.
    if (!o.resume.empty())
        return api::ResumeImportFromSource(c, ctx, o.resume, envValue("AWS_ACCESS_KEY_ID"), envValue("AWS_SECRET_ACCESS_KEY"), io);
    // Built before madeOnce is entered, so a bad flag or a failed binding lookup is not taken for
    // an import that may have started. The request that creates the import is what runs inside it.
    api::OrgImportSource source = orgImportSource(ctx, c, o.from, o.key, o.s3Endpoint, o.pathStyleGiven, o.s3Region);
    return madeOnce(app, importMaybeMade(),
                    [&] { return api::ImportFromSource(c, ctx, source, util::asciiLower(o.sha256), io); });
}

// Runs the stages in order: check the source, read the passphrase, bring the package, plan with
// the choices, confirm, apply, wait. Local checks come first so that a usage error costs no
// upload. From the moment `planned` exists until it is released, a throw also tells the user which
// import stays on the server.
void runOrgImport(std::stop_token ctx, App& app, const OrgImportOptions& o, const std::string& file) {
    // The bools add up as integers: a FILE together with --from gives 2, nothing at all gives 0,
    // and both are refused.
    int given = !file.empty() + !o.from.empty() + !o.resume.empty();
    if (given != 1)
        throw usageErrorf("give the package: a FILE to upload, --from binding:<name> | s3://bucket/key, or --resume ID");
    if (!file.empty()) {
        // The error_code overload reports through ec instead of throwing. It follows symbolic
        // links, so a link to a package file passes the checks below.
        std::error_code ec;
        auto st = fs::status(platform::utf8Path(file), ec);
        // A missing file can show as an error code or as a not-found status with ec clear. ENOENT
        // stands in for the second case, so the message has a reason either way.
        if (ec || !fs::exists(st))
            throw usageErrorf("{}", util::PathError("stat", file, ec ? ec.value() : ENOENT).what());
        if (fs::is_directory(st)) throw usageErrorf("{} is a directory, not a package file", file);
        // The package is read by offset, chunk after chunk and again on a resume: only a file
        // on disk serves, and a pipe would hold the command before any check.
        if (!fs::is_regular_file(st)) {
            // Names the kinds a user is likely to pass by mistake. Another type gets an empty
            // suffix and the plain message.
            const auto type = st.type();
            const char* kind = type == fs::file_type::fifo    ? " (a named pipe)"
                               : type == fs::file_type::socket ? " (a socket)"
                               : type == fs::file_type::block || type == fs::file_type::character ? " (a device)"
                                                                                                   : "";
            throw usageErrorf("{} is not a regular file{}", file, kind);
        }
    }
    // Read before the client is made and the package travels, so a failure here leaves nothing on
    // the server.
    const std::string passphrase = readPassphrase(ctx, o.passphraseFile, importPassphraseVar);
    auto c = app.Client();

    api::OrgTransfer t = bringPackage(ctx, app, *c, o, file);
    // The package is on the server and planned: a way out before the apply (a choice refused, a
    // blocked plan, no confirmation, a stop) names the import, which a new upload would not find.
    api::Owner planned(t.ID, {}, {.Keep = true, .Left = [&app](const std::string& id, bool failed) {
                                      // Leaving without a failure needs no word, and release()
                                      // covers the two paths where the import is meant to stay:
                                      // --plan-only and a successful apply.
                                      if (!failed) return;
                                      app.Warn("the import {} is left on the server with its plan: {} shows it, {} removes it", id,
                                               shellJoinQuoted({"zelk", "org", "transfer", outside(id)}),
                                               shellJoinQuoted({"zelk", "org", "transfer", "cancel", outside(id), "--yes"}));
                                  }});
    // The plan is dereferenced from here on. The check sits after `planned` is set up, so this
    // error also comes with the warning that names the import.
    if (!t.Plan) throw Error("import " + t.ID + " has no plan");

    // Names in the flags are resolved against the first plan, because region, project and binding
    // ids of the package are not known before it.
    api::OrgImportChoices choices = importChoices(ctx, *c, *t.Plan, o.regionMap, o.renames);
    choices.Passphrase = passphrase;
    choices.SkipBindingData = planBindingRefs(*t.Plan, o.skipData);
    // Set for --no-history alone; otherwise the field keeps the default of its type.
    if (o.noHistory) choices.History = false;
    // Without choices the first plan still holds and the extra request is saved. Flags such as
    // --deploy or --no-data do not count here, as they are sent with the apply and not with the
    // plan.
    if (!choices.RegionMap.empty() || !choices.Renames.empty() || !passphrase.empty() ||
        !choices.SkipBindingData.empty() || o.noHistory) {
        // The answer replaces t as a whole, so the plan has to be checked again, and what is
        // printed and confirmed below is the plan with the choices in it.
        t = api::PlanOrgImport(*c, ctx, t.ID, choices);
        if (!t.Plan) throw Error("import " + t.ID + " has no plan");
    }

    auto printer = app.Printer();
    // Comes before the blocking check, so a dry run prints a blocked plan and returns normally
    // instead of throwing PlanBlockedError.
    if (o.planOnly) {
        printer.Print(t, [&](output::TableWriter& tw) { planTable(tw, t); });
        // Has to precede release(): if the output could not be written and this throws, the user
        // has not seen the id, and the warning from `planned` still gives it.
        util::checkWritten(*app.Out);
        planned.release();  // the plan printed names it
        return;
    }
    // People see the plan before they are asked. Machine output skips it, so that the final
    // transfer printed at the end is the one document written.
    if (!printer.Machine()) printer.Print(Json(nullptr), [&](output::TableWriter& tw) { planTable(tw, t); });
    // A reference into t. It must not be used after t is assigned again by the wait below.
    const api::OrgImportPlan& plan = *t.Plan;
    // Either sign stops the import: a count of blocking findings, or CanApply being false. In the
    // second case the error may carry a count of 0.
    if (plan.Blocking >= 1 || !plan.CanApply) throw api::PlanBlockedError(static_cast<int>(plan.Blocking));

    // Counts what this run still has to do. Of three projects, one "skip" and one "imported", the
    // prompt says 1, so a repeated import does not announce finished work again.
    int64_t projects = 0;
    for (const auto& p : plan.Projects)
        if (p.Status != "skip" && p.Status != "imported") projects++;
    std::string org = util::trimSpace(plan.Source.Organization).empty() ? "-" : plan.Source.Organization;
    app.confirm("Import " + countLabel(projects, "project") + " from " + org + " into this organization", o.yes);

    // The --no-... flags are turned round into what to include. The choices, passphrase included,
    // go along again although the plan was made with them.
    api::OrgImportApply apply{.Choices = choices,
                              .RestoreData = !o.noData,
                              .Images = !o.noImages,
                              .InviteMembers = o.inviteMembers,
                              .Deploy = o.deploy};
    // If this throws, `planned` is still held and the user learns that the import remains on the
    // server.
    api::OrgTransfer applied = api::ApplyOrgImport(*c, ctx, t.ID, apply);
    planned.release();  // applied: it goes on on the server, and the lines below follow it
    const std::string id = applied.ID.empty() ? t.ID : applied.ID;
    app.Progress("Importing ({})…", id);

    // Filled through the pointer while waiting. When the wait throws, t is not assigned, so this
    // is where the catch block finds the latest report.
    std::optional<api::OrgTransfer> last;
    try {
        t = api::WaitOrgTransfer(*c, ctx, id, {"completed"},
                                 {.Timeout = o.timeout, .Interval = app.PollInterval, .Progress = orgProgress(app, "Import")},
                                 &last);
    } catch (const std::exception& e) {
        // The search goes down the chain of nested exceptions, as the failure may be wrapped. A
        // stop by the user or a lost connection matches neither type and is rethrown without the
        // item list.
        bool ended = find_in_chain<api::FailedError>(e) || find_in_chain<api::TimeoutError>(e);
        // Each condition matters: the wait may end before a transfer was seen, a transfer may have
        // no report yet, and machine output gets no extra lines.
        if (ended && last && last->Report && !printer.Machine()) {
            for (const auto& item : last->Report->Items)
                if (item.Status == "failed")
                    app.Warn("{} {}: {}", item.Section, util::trimSpace(item.Name).empty() ? "-" : item.Name,
                             item.Message);
            app.Warn("run the same `zelk org import` again to continue where the import stopped");
        }
        throw;
    }
    printer.Print(t, [&](output::TableWriter& tw) { reportTable(tw, t); });
}

}  // namespace

// Turns the --from flags into the source the server reads. The binding form looks the binding up
// and sends its id; the s3 form sends endpoint, place and credentials. Prefixes are matched
// case-sensitively, and a value of spaces alone, which passes the count in runOrgImport, ends in
// the "unknown --from" error.
api::OrgImportSource orgImportSource(std::stop_token ctx, const api::Client& c, const std::string& fromFlag,
                                     const std::string& keyFlag, const std::string& endpoint,
                                     std::optional<bool> pathStyle, const std::string& region) {
    const std::string from = util::trimmed(fromFlag);
    std::string key = util::trimmed(keyFlag);
    // Leading slashes are dropped: "//zelk/a.zelkpkg" becomes "zelk/a.zelkpkg". A key of slashes
    // alone becomes empty and is then treated as not given.
    key.erase(0, key.find_first_not_of('/') == std::string::npos ? key.size() : key.find_first_not_of('/'));
    api::OrgImportSource s;
    // rfind with position 0 tests for a prefix, and 8 is the length of "binding:".
    if (from.rfind("binding:", 0) == 0) {
        const std::string name = from.substr(8);
        if (name.empty()) throw usageErrorf("--from binding:<name> needs the name of an object binding");
        // Checked before the lookup, so a missing key costs no request.
        if (key.empty()) throw usageErrorf("--from binding:… needs --key (the package's object key)");
        api::Binding b = api::FindBinding(c, ctx, name);
        if (b.Type != "object")
            throw usageErrorf("binding {} is a {} binding; the package is read from an object binding", b.Name, b.Type);
        s.Type = "binding";
        s.BindingID = b.ID;
        s.Key = key;
        return s;
    }
    if (from.rfind("s3://", 0) == 0) {
        // The callback gets the place by reference, so it can complete the path as well as refuse
        // it. The key sent below is read from the resulting Path.
        S3Place s3 = s3Place("--from", from.substr(5), region, [&](S3Place& p) {
            if (p.Bucket.empty()) throw usageErrorf("--from s3://bucket/key needs a bucket");
            if (!key.empty()) {
                // Joins both parts with one slash: Path "zelk/" and key "a.zelkpkg" give
                // "zelk/a.zelkpkg", and an empty Path gives the key alone. One trailing slash is
                // removed, no more, since further slashes are part of an object key.
                if (!p.Path.empty() && p.Path.back() == '/') p.Path.pop_back();
                p.Path = p.Path.empty() ? key : p.Path + "/" + key;
            }
            // Runs after the join, so it judges the final path. A trailing slash names a
            // folder-like prefix and not an object, even when it came from --key.
            if (p.Path.empty() || p.Path.back() == '/')
                throw usageErrorf("--from s3://bucket/key needs the package's key (in the URL or --key)");
            if (endpoint.empty()) throw usageErrorf("--from s3://… needs --s3-endpoint");
        });
        s.Type = "s3";
        s.Endpoint = endpoint;
        s.Bucket = s3.Bucket;
        s.Region = s3.Region;
        s.Key = s3.Path;
        s.AccessKeyID = s3.AccessKeyID;
        s.SecretAccessKey = s3.SecretAccessKey;
        // Stays empty when the flag was not given, so the source carries no decision about the
        // addressing style.
        s.PathStyle = pathStyle;
        return s;
    }
    throw usageErrorf("unknown --from {} (binding:<name> or s3://bucket/key)", util::quote(from));
}

// Resolves what the user typed into the package's own ids and fills RegionMap and Renames. The
// caller adds the passphrase, skipped bindings and history. Both maps are keyed by SourceID, so
// naming one region by id and again by name leaves one entry, with the pair handled last.
api::OrgImportChoices importChoices(std::stop_token ctx, const api::Client& c, const api::OrgImportPlan& plan,
                                    const std::vector<std::string>& regionMap,
                                    const std::vector<std::string>& renames) {
    api::OrgImportChoices ch;
    for (const auto& [key, value] : parseKeyValues("--region-map", regionMap)) {
        const api::OrgPlanRegion* found = nullptr;
        // The first region in plan order whose id or name equals the key wins. The pointer stays
        // valid because the plan is not changed here.
        for (const auto& r : plan.Regions)
            if (r.SourceID == key || r.SourceName == key) {
                found = &r;
                break;
            }
        // Lists the regions the package does have, such as "eu-1, us-1", or "-" when the plan has
        // none.
        if (!found) {
            std::vector<std::string> names;
            for (const auto& r : plan.Regions) names.push_back(r.SourceName);
            std::string list;
            for (size_t i = 0; i < names.size(); i++) list += (i ? ", " : "") + names[i];
            throw usageErrorf("--region-map: the package has no region {} (it has: {})", util::quote(key),
                              names.empty() ? "-" : list);
        }
        // The left side is a region of the package, the right side one of this installation, hence
        // the lookup on the server for each pair.
        ch.RegionMap[found->SourceID] = api::FindRegion(c, ctx, value).ID;
    }
    for (const auto& [key, value] : parseKeyValues("--rename", renames)) {
        const api::OrgPlanProject* found = nullptr;
        for (const auto& p : plan.Projects)
            if (p.SourceID == key || p.Name == key) {
                found = &p;
                break;
            }
        if (!found) throw usageErrorf("--rename: the package has no project {}", util::quote(key));
        std::string name = util::trimmed(value);
        // Tested after trimming, so "shop= " is refused like "shop=". Whether the new name
        // collides with an existing project is not checked here; that is left to the plan made
        // with these choices.
        if (name.empty()) throw usageErrorf("--rename {}= needs a new name", key);
        ch.Renames[found->SourceID] = name;
    }
    return ch;
}

// Turns --skip-data values, each a name or an id, into source ids in the order given. Duplicates
// stay: a binding named once by name and once by id appears twice.
std::vector<std::string> planBindingRefs(const api::OrgImportPlan& plan, const std::vector<std::string>& refs) {
    std::vector<std::string> out;
    for (const auto& ref : refs) {
        const api::OrgPlanBinding* found = nullptr;
        for (const auto& b : plan.Bindings)
            if (b.SourceID == ref || b.Name == ref) {
                found = &b;
                break;
            }
        // An entry without a source id counts as not found, because the id is what gets sent and
        // an empty one would identify no binding.
        if (!found || found->SourceID.empty())
            throw usageErrorf("--skip-data: the package has no binding {}", util::quote(ref));
        out.push_back(found->SourceID);
    }
    return out;
}

// Makes the callback that reports upload, read and verify phases without flooding the terminal.
// The last line or phase shown sits behind a shared_ptr, so copies of the std::function share it.
// app is held by reference and must outlive the callback.
std::function<void(const std::string&, int64_t, int64_t)> uploadProgress(App& app, const std::string& file) {
    auto remembered = std::make_shared<std::string>();
    return [&app, file, remembered](const std::string& phase, int64_t done, int64_t total) {
        if (phase == "resume") {
            app.Progress("Resuming an earlier upload of {} at {}", file, bytesText(done));
            return;
        }
        if (phase == "uploading" || phase == "fetching") {
            const bool reading = phase == "fetching";
            const std::string verb = reading ? "Reading" : "Uploading";
            const std::string subject = reading ? "the package" : file;
            // A total of zero or less means the size is unknown. No percentage is computed then,
            // which also avoids a division by zero, and the phase is announced once.
            if (total > 0) {
                // Integer division rounds down: 999 of 1000 bytes is 99%, so 100% appears when
                // everything is done and not before.
                const int64_t pct = done * 100 / total;
                std::string line = fmt::format("{} {}: {}% ({} / {})", verb, subject, pct, bytesText(done), bytesText(total));
                // Prints at multiples of ten and at the end: 50 of 200 bytes is 25% and stays
                // silent, 60 of 200 is 30% and is shown. Comparing the whole line drops repeats of
                // the same text.
                if (line != *remembered && (pct % 10 == 0 || done == total)) {
                    *remembered = line;
                    app.Progress("{}", line);
                }
            } else if (phase != *remembered) {
                *remembered = phase;
                app.Progress("{} {}…", verb, subject);
            }
            return;
        }
        // Announced once, however often the phase is reported. A phase not named in this callback
        // is ignored.
        if (phase == "verifying" && *remembered != "verifying") {
            *remembered = "verifying";
            app.Progress("Verifying the package…");
        }
    };
}

// Builds the command around one shared options object. The flags keep raw pointers into it, and
// the Run lambda's copy of the shared_ptr keeps it alive as long as the command can run.
std::unique_ptr<cli::Command> newOrgImportCmd(App& app) {
    auto o = std::make_shared<OrgImportOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "import [FILE]";
    c->ArgForm = cli::BytesArgs();  // file names, as given
    c->Short = "Import a package into the organization: upload (or read from a bucket), plan (dry run), then apply";
    c->Long =
        "Import an organization package written by `zelk org export`. The package is uploaded (an\n"
        "interrupted upload of the same file resumes), the platform verifies it and shows the plan: where\n"
        "each project lands, name collisions, missing runtimes, quota and residency checks, and what is\n"
        "left to do by hand, such as the DNS of domains and secrets to enter again.\n\n"
        "--region-map maps a region of the package onto one of this installation (package region=region\n"
        "here) and --rename gives a project of the package a new name. Applying creates everything,\n"
        "pushes the code, restores binding data and images and, with --deploy, deploys the projects. A\n"
        "failed import continues where it stopped when run again.\n\n"
        "--from reads the package where an export wrote it instead of uploading a FILE: binding:<name>\n"
        "(an object binding of the organization, with --key naming the object) or s3://bucket[/key]\n"
        "(with --s3-endpoint; credentials from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, used for\n"
        "this import only). The platform reads it in the background and resumes after the bytes it\n"
        "already has; --resume ID continues a read that failed.\n\n"
        "Run history in the package (zelk org export --history) is imported unless --no-history.\n"
        "--skip-data BINDING leaves one binding's data out, for example key-value data that a region\n"
        "with an older Redis cannot take. The passphrase of the package's secrets comes from\n"
        "--passphrase-file or $ZELK_IMPORT_PASSPHRASE.\n\n"
        "Needs org.transfer.";
    c->Example =
        "  zelk org import acme.zelkpkg --plan-only\n"
        "  zelk org import acme.zelkpkg --region-map eu-1=fra-1 --rename shop=shop-old --yes\n"
        "  ZELK_IMPORT_PASSPHRASE=... zelk org import acme.zelkpkg --deploy --yes\n"
        "  zelk org import --from binding:backups --key zelk-exports/acme.zelkpkg\n"
        "  zelk org import --from s3://backups/zelk/acme.zelkpkg --s3-endpoint https://s3.example.com --plan-only\n"
        "  zelk org import --resume 01J... --yes";
    // Zero arguments must pass for --from and --resume. That exactly one source is given is
    // checked in runOrgImport.
    c->Args = cli::MaximumNArgs(1);
    auto& f = c->Flags();
    f.StringArrayVar(&o->regionMap, "region-map", "", {},
                     "map a region of the package onto one here: PACKAGE_REGION=REGION (repeat)");
    f.StringArrayVar(&o->renames, "rename", "", {}, "give a project of the package a new name: PROJECT=NEW_NAME (repeat)");
    // Taken as bytes like the FILE argument, since it is a path too.
    f.StringVar(&o->passphraseFile, "passphrase-file", "", "",
                "file holding the passphrase of the package's secrets (default $ZELK_IMPORT_PASSPHRASE)")
        .form = cli::ValueForm::Bytes;
    f.BoolVar(&o->planOnly, "plan-only", "", false, "upload and print the plan (dry run) without importing");
    f.BoolVar(&o->deploy, "deploy", "", false, "deploy the imported projects");
    f.BoolVar(&o->inviteMembers, "invite-members", "", false,
              "invite the members listed in the package (multi-tenant installations; else a manual step)");
    f.BoolVar(&o->noData, "no-data", "", false, "do not restore the binding data of the package");
    f.BoolVar(&o->noImages, "no-images", "", false,
              "do not import prebuilt images (versions are built again when deployed)");
    f.BoolVar(&o->noHistory, "no-history", "", false, "do not import the run history of the package");
    f.StringArrayVar(&o->skipData, "skip-data", "", {},
                     "do not restore the data of this binding of the package (name or id; repeat)");
    f.StringVar(&o->from, "from", "", "",
                "read the package from binding:<name> or s3://bucket[/key] instead of uploading a FILE");
    f.StringVar(&o->key, "key", "", "", "object key of the package (--from binding:…; or the rest of s3://bucket/key)");
    f.StringVar(&o->s3Endpoint, "s3-endpoint", "", "", "S3 endpoint URL (--from s3://…)");
    f.StringVar(&o->s3Region, "s3-region", "", "", "S3 region (default $AWS_REGION, else us-east-1)");
    f.BoolVar(&o->s3PathStyle, "s3-path-style", "", false,
              "address the bucket in the URL path (S3-compatible stores that need it)");
    f.StringVar(&o->sha256, "sha256", "", "", "the package's SHA-256, checked once Zelk read it (--from)");
    f.StringVar(&o->resume, "resume", "", "", "continue reading the package of this import (one that failed reading it)");
    f.BoolVar(&o->yes, "yes", "y", false, "do not ask for confirmation");
    f.DurationVar(&o->timeout, "timeout", "", std::chrono::hours(6), "how long to wait for the import (0: no limit)");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>& args) {
        // Has to happen before runOrgImport reads the options. With --s3-path-style=false the
        // value false is passed on; without the flag pathStyleGiven stays empty.
        if (cmd.Flags().Changed("s3-path-style")) o->pathStyleGiven = o->s3PathStyle;
        // A missing argument becomes an empty string, which runOrgImport and bringPackage read as
        // "no FILE".
        runOrgImport(cmd.Context(), app, *o, args.empty() ? "" : args[0]);
    };
    return c;
}

}  // namespace zelk::cmd
