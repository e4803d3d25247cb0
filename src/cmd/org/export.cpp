// `zelk org export`: an estimate, or an export job on the server that the command follows and
// whose package it downloads (skip, resume, verify) unless it goes to a binding or a bucket.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>

#include "api/bindings/bindings.hpp"
#include "api/client.hpp"
#include "api/errors.hpp"
#include "api/lookups/lookups.hpp"
#include "api/org/transfers.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/helpers/kept_on_server.hpp"
#include "cmd/org/org.hpp"
#include "output/printer.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/utf8_paths.hpp"
#include "util/fileio.hpp"
#include "util/gotext.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

namespace {

namespace fs = std::filesystem;

constexpr size_t minPassphraseChars = 12;
const char* const exportPassphraseVar = "ZELK_EXPORT_PASSPHRASE";

struct OrgExportOptions {
    std::vector<std::string> projects;
    bool members = false;
    bool images = false;
    std::vector<std::string> bindingData;
    bool secrets = false;
    bool history = false;
    std::string passphraseFile;
    std::string to = "download";
    std::string prefix;
    std::string s3Endpoint;
    std::string s3Region;
    bool s3PathStyle = false;
    std::optional<bool> pathStyleGiven;
    std::string file;
    bool estimate = false;
    bool noWait = false;
    Duration timeout = std::chrono::hours(6);
};

// Passes the bytes on to `to` and fails the stream once more than `cap` have gone into it
// (the write that crosses the cap still goes through), so a download stops at most one piece
// past the size it was announced with.
class CappedOut : public util::PassOnBuf {
public:
    CappedOut(std::ostream& to, int64_t held, int64_t cap) : PassOnBuf(to), held_(held), cap_(cap) {}
    int64_t written() const { return held_; }
    bool over() const { return held_ > cap_; }
    void restart() { held_ = 0; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (over()) return 0;
        to_.write(s, n);
        if (!to_) return 0;
        held_ += n;
        return over() ? 0 : n;
    }
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char b = traits_type::to_char_type(ch);
        return xsputn(&b, 1) == 1 ? ch : traits_type::eof();
    }

private:
    int64_t held_;
    int64_t cap_;
};

// The local name of a package: the last element of the server's file name, either separator.
std::string packageFileName(const std::string& filename) {
    std::string name = filename;
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    if (!platform::fileNameProblem(name).empty())
        throw Error("the package's file name " + util::quote(filename) +
                    " gives no local file name; name one with -f FILE");
    return name;
}

// The name a server-named download is written under until it is whole and verified. Only this
// program makes such a name, so a file of the user's is never taken for a partial download.
std::string partialName(const std::string& path) { return path + ".zelk-partial"; }

// The download of one export's package: to standard output, into a file the user named, or
// under the server's name through a partial file of its own.
class PackageDownload {
public:
    PackageDownload(std::stop_token ctx, App& app, const api::Client& c, const api::OrgTransfer& t)
        : ctx_(ctx), app_(app), c_(c), t_(t), pkg_(*t.Package),
          // A size below zero is no size, as is a missing one (0).
          announced_(std::max<int64_t>(pkg_.SizeBytes, 0)) {}

    std::string toStdout() {
        int64_t received = 0;
        try {
            received = fetch(*app_.Out, 0, nullptr);
        } catch (...) {
            util::checkWritten(*app_.Out);  // a failed output is the cause; its error names the fault
            throw;
        }
        util::checkWritten(*app_.Out);
        if (announced_ > 0 && received != announced_) throw sizeError("the package of export " + t_.ID, received);
        return "-";
    }

    // The user named the file: it is the package's to skip, resume or start again. A pipe or a
    // device takes the package as it comes, as standard output does.
    std::string toNamedFile(const std::string& file) {
        if (platform::isStream(file)) return toStream(file);
        int64_t offset = 0;
        std::error_code ec;
        auto st = fs::status(platform::utf8Path(file), ec);
        if (!ec && fs::exists(st) && !fs::is_directory(st)) {
            auto size = static_cast<int64_t>(fs::file_size(platform::utf8Path(file), ec));
            if (!ec && isThePackage(file, size)) {
                app_.Progress("{} is already downloaded.", file);
                return file;
            }
            if (!ec) offset = resumeAt(file, size);
        }
        util::FileWriter w(file, 0600, platform::OpenFor::Write);
        // The package is private whatever mode an existing file had.
        if (int e = platform::restrictToOwner(file)) throw util::PathError("chmod", file, e);
        const int64_t received = into(w, file, offset);
        app_.Progress("Saved {} ({}).", file, bytesText(received));  // the size, when there is one
        return file;
    }

    // The server named the file, so nothing already there is written over: the download keeps
    // a partial file of its own beside the name and takes the name only when whole and
    // verified, and never from a file that was there before.
    std::string toServerName() {
        const std::string path = packageFileName(pkg_.Filename);
        auto taken = [&] {
            return Error(path + " exists and is not known to be this package: name the file with -f FILE");
        };
        platform::PathInfo at;
        if (int e = platform::lookAt(path, at); e != ENOENT) {
            if (e) throw util::PathError("stat", path, e);
            std::error_code ec;
            const auto size = static_cast<int64_t>(fs::file_size(platform::utf8Path(path), ec));
            if (ec || !isThePackage(path, size)) throw taken();
            app_.Progress("{} is already downloaded.", path);
            return path;
        }
        const std::string partial = partialName(path);
        platform::PathInfo own;
        std::unique_ptr<util::FileWriter> w = openPartial(partial, own);
        w->restrictToOwner();
        const int64_t received = into(*w, partial, resumeAt(partial, own.size));
        // The name is handed on only by the file this download wrote.
        platform::PathInfo now;
        if (platform::lookAt(partial, now) != 0 || !now.sameFile(own)) throw inTheWay(partial);
        if (int e = platform::renameNoReplace(partial, path)) {
            if (e == EEXIST) throw taken();
            throw util::PathError("rename", partial + " " + path, e);
        }
        app_.Progress("Saved {} ({}).", path, bytesText(received));
        return path;
    }

private:
    // Written as it comes: nothing to skip, resume or verify, and nothing to empty or narrow.
    std::string toStream(const std::string& file) {
        util::FileWriter w(file, ctx_);
        announce();
        const int64_t received = fetch(w, 0, nullptr);
        w.close();
        if (announced_ > 0 && received != announced_) throw sizeError(file, received);
        app_.Progress("Saved {} ({}).", file, bytesText(received));
        return file;
    }

    void announce() {
        // Without a size the lines tell what was saved, which is only known at the end.
        if (announced_ > 0) app_.Progress("Downloading {} ({})…", pkg_.Filename, bytesText(announced_));
        else app_.Progress("Downloading {}…", pkg_.Filename);
    }

    static Error inTheWay(const std::string& partial) {
        return Error(partial + " is in the way of the download and is not a partial download of it: name the file "
                               "with -f FILE");
    }

    // Opens the partial file: created anew when its name is free, or else the one a cut download
    // left, opened without following a link and taken only as a regular file with no other name,
    // the one looked at. Whatever else is there is never written, emptied, narrowed or renamed.
    std::unique_ptr<util::FileWriter> openPartial(const std::string& partial, platform::PathInfo& opened) {
        platform::PathInfo seen;
        const int e = platform::lookAt(partial, seen);
        if (e && e != ENOENT) throw util::PathError("stat", partial, e);
        if (!e && seen.kind != platform::PathInfo::Kind::File) throw inTheWay(partial);
        std::unique_ptr<util::FileWriter> w;
        try {
            w = std::make_unique<util::FileWriter>(
                partial, 0600, e ? platform::OpenFor::CreateNew : platform::OpenFor::ExistingNoFollow);
        } catch (const util::PathError& err) {
            // Something took the name between the look and the open.
            if (err.err == EEXIST || err.err == ELOOP) throw inTheWay(partial);
            throw;
        }
        opened = w->identity();
        if (opened.kind != platform::PathInfo::Kind::File || opened.links != 1 || (!e && !opened.sameFile(seen)))
            throw inTheWay(partial);
        return w;
    }

    // An answer that ends cleanly short of (or past) the announced size is no package, even
    // when the server gave no length and no digest to catch it by.
    Error sizeError(const std::string& what, int64_t received) const {
        return Error(fmt::format("{}: the download ended after {} bytes, the package has {}", what, received,
                                 announced_));
    }

    // Streams the package into `to` from the offset and returns the bytes of it that `to` holds
    // then. With a size, a body that runs past it is stopped there; without one the download
    // has no bound.
    int64_t fetch(std::ostream& to, int64_t offset, const std::function<void()>& restart) {
        CappedOut capped(to, offset, announced_);
        std::ostream out(&capped);
        bool restarted = false;
        std::function<void()> again;
        if (restart)
            again = [&] {
                restart();
                capped.restart();
                restarted = true;
            };
        try {
            api::Download d = api::DownloadOrgExport(c_, ctx_, t_.ID, announced_ > 0 ? out : to, offset, again);
            return (restarted ? 0 : offset) + d.Bytes;
        } catch (...) {
            if (capped.over()) return capped.written();  // the size check after it fails it
            throw;
        }
    }

    // Whether the file at path is this package, whole: only a size and a digest can tell.
    bool isThePackage(const std::string& path, int64_t size) const {
        if (size != announced_ || announced_ == 0 || pkg_.SHA256.empty()) return false;
        try {
            return util::fileSHA256(path, ctx_) == pkg_.SHA256;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Where the bytes that are already there end: 0 to start again, or their size when the
    // download can go on from them. Only a package with a digest is resumed: without one the
    // joined file could not be checked.
    int64_t resumeAt(const std::string& path, int64_t size) {
        if (size <= 0 || size >= announced_ || pkg_.SHA256.empty()) return 0;
        app_.Progress("Resuming the download of {} at {}", path, bytesText(size));
        return size;
    }

    // Downloads into path from the offset and checks what arrived; a broken download keeps the
    // bytes it wrote for the next run to resume.
    int64_t into(util::FileWriter& w, const std::string& path, int64_t offset) {
        if (offset > 0) w.seek(offset);
        else w.restart();
        announce();
        int64_t received = 0;
        try {
            received = fetch(w, offset, [&] { w.restart(); });
            w.close();
        } catch (...) {
            keptPartial(w, path);
            throw;
        }
        if (announced_ > 0 && received != announced_) throw sizeError(path, received);
        if (!pkg_.SHA256.empty() && util::fileSHA256(path, ctx_) != pkg_.SHA256)
            throw Error(path + " does not match the package's SHA-256 (" + pkg_.SHA256 +
                        "); remove it and download again");
        return received;
    }

    // A download cut short (a stop, a failure, a closed output) keeps what it wrote: the file
    // is named, with whether a new run takes it up.
    void keptPartial(util::FileWriter& w, const std::string& path) {
        try {
            w.close();
        } catch (const std::exception&) {
        }
        std::error_code ec;
        const auto size = static_cast<int64_t>(fs::file_size(platform::utf8Path(path), ec));
        if (ec || size <= 0) return;
        if (size < announced_ && !pkg_.SHA256.empty())
            app_.Warn("the partial download {} ({}) is kept: the same `zelk org export` run again resumes it", path,
                      bytesText(size));
        else
            app_.Warn("the partial download {} ({}) is kept: a new download starts it again", path, bytesText(size));
    }

    std::stop_token ctx_;
    App& app_;
    const api::Client& c_;
    const api::OrgTransfer& t_;
    const api::OrgPackage& pkg_;
    const int64_t announced_;
};

void runOrgExport(std::stop_token ctx, App& app, const OrgExportOptions& o) {
    std::string passphrase;
    if (o.secrets) {
        passphrase = readPassphrase(ctx, o.passphraseFile, exportPassphraseVar);
        if (passphrase.empty())
            throw usageErrorf("--secrets needs a passphrase: --passphrase-file FILE or ${}", exportPassphraseVar);
        if (util::runeCount(passphrase) < minPassphraseChars)
            throw usageErrorf("the passphrase must have at least {} characters", minPassphraseChars);
    }
    auto c = app.Client();

    api::OrgExportOptions opts;
    opts.IncludeMembers = o.members;
    opts.IncludeImages = o.images;
    opts.IncludeSecrets = o.secrets;
    opts.IncludeHistory = o.history;
    for (const auto& ref : o.projects) opts.Projects.push_back(api::FindProject(*c, ctx, ref).ID);
    if (!o.bindingData.empty()) {
        OrgBindingRefs refs = orgBindingRefs(ctx, *c, o.bindingData);
        opts.BindingData = refs.All ? Json("all") : Json(refs.IDs);
    }

    if (o.estimate) {
        api::OrgExportEstimate e = api::EstimateOrgExport(*c, ctx, opts);
        app.Printer().Print(e, [&](output::TableWriter& t) { estimateTable(t, e); });
        return;
    }

    api::OrgExportDestination dest =
        orgDestination(ctx, *c, o.to, o.prefix, o.s3Endpoint, o.pathStyleGiven, o.s3Region);
    api::OrgTransfer t = madeOnce(app, {"export", "started", {"zelk", "org", "transfers"}}, [&] {
        return api::StartOrgExport(*c, ctx, {.Options = opts, .Passphrase = passphrase, .Destination = dest});
    });
    // The job goes on on the server whatever becomes of the command: printed, or named where the
    // output did not show it (a rerun would make a second).
    const PastedCommand show{"zelk", "org", "transfer", outside(t.ID)};
    KeptOnServer kept(app, {"export", t.ID, show, "shows", "started"});

    if (o.noWait) {
        app.Progress("Export {} started; follow it with {}.", t.ID, shellJoinQuoted(show));
        kept.print([&] { app.Printer().Print(t, [&](output::TableWriter& tw) { transferTable(tw, t); }); });
        return;
    }

    app.Progress("Exporting the organization ({})…", t.ID);
    t = api::WaitOrgTransfer(*c, ctx, t.ID, {"completed"},
                             {.Timeout = o.timeout, .Interval = app.PollInterval, .Progress = orgProgress(app, "Export")});

    std::string saved;
    if (!t.Destination || t.Destination->Type == "download") {
        if (!t.Package) throw Error("export " + t.ID + " completed without a package");
        saved = downloadOrgPackage(ctx, app, *c, t, o.file);
        if (saved == "-") return kept.release();  // the package itself went out
    }
    for (const auto& w : reportWarnings(t)) app.Warn("{}", w);
    kept.print([&] {
        app.Printer().Print(t, [&](output::TableWriter& tw) {
            transferTable(tw, t);
            if (!saved.empty()) tw.KV("Saved to", saved);
        });
    });
}

}  // namespace

OrgBindingRefs orgBindingRefs(std::stop_token ctx, const api::Client& c, const std::vector<std::string>& refs) {
    OrgBindingRefs out;
    for (const auto& ref : refs) {
        if (api::EqualFold(util::trimSpace(ref), "all")) {
            out.All = true;
            return out;
        }
        out.IDs.push_back(api::FindBinding(c, ctx, ref).ID);
    }
    return out;
}

api::OrgExportDestination orgDestination(std::stop_token ctx, const api::Client& c, const std::string& toFlag,
                                         const std::string& prefix, const std::string& endpoint,
                                         std::optional<bool> pathStyle, const std::string& region) {
    const std::string to = util::trimmed(toFlag);
    api::OrgExportDestination d;
    if (to.empty() || to == "download") {
        d.Type = "download";
        return d;
    }
    if (to.rfind("binding:", 0) == 0) {
        const std::string name = to.substr(8);
        if (name.empty()) throw usageErrorf("--to binding:<name> needs the name of an object binding");
        api::Binding b = api::FindBinding(c, ctx, name);
        if (b.Type != "object")
            throw usageErrorf("binding {} is a {} binding; the destination must be an object binding", b.Name, b.Type);
        d.Type = "binding";
        d.BindingID = b.ID;
        d.Prefix = prefix;
        return d;
    }
    if (to.rfind("s3://", 0) == 0) {
        S3Place s3 = s3Place("--to", to.substr(5), region, [&](S3Place& p) {
            if (p.Bucket.empty()) throw usageErrorf("--to s3://bucket[/prefix] needs a bucket");
            if (endpoint.empty()) throw usageErrorf("--to s3://… needs --s3-endpoint");
        });
        std::string path = s3.Path;
        if (!prefix.empty()) {
            if (!path.empty() && path.back() == '/') path.pop_back();
            path += "/" + prefix;
        }
        const auto b = path.find_first_not_of('/');
        d.Type = "s3";
        d.Endpoint = endpoint;
        d.Bucket = s3.Bucket;
        d.Region = s3.Region;
        d.AccessKeyID = s3.AccessKeyID;
        d.SecretAccessKey = s3.SecretAccessKey;
        d.Prefix = b == std::string::npos ? "" : path.substr(b, path.find_last_not_of('/') - b + 1);
        d.PathStyle = pathStyle;
        return d;
    }
    throw usageErrorf("unknown --to {} (download, binding:<name> or s3://bucket[/prefix])", util::quote(to));
}

std::string downloadOrgPackage(std::stop_token ctx, App& app, const api::Client& c, const api::OrgTransfer& t,
                               const std::string& file) {
    if (!t.Package->Downloadable)
        throw Error("the package of export " + t.ID + " cannot be downloaded (expired or removed)");
    PackageDownload d(ctx, app, c, t);
    if (file == "-") return d.toStdout();
    if (!file.empty()) return d.toNamedFile(file);
    return d.toServerName();
}

std::unique_ptr<cli::Command> newOrgExportCmd(App& app) {
    auto o = std::make_shared<OrgExportOptions>();
    auto c = std::make_unique<cli::Command>();
    c->Use = "export";
    c->Short = "Export the organization into a package (download, an object binding or S3)";
    c->Long =
        "Export the organization into one versioned package. The export runs as a job on the platform;\n"
        "the command waits for it and downloads the package (-f, default its own file name).\n\n"
        "--to binding:<name> puts the package into an object binding of the organization instead, and\n"
        "--to s3://bucket/prefix into an S3 bucket with the credentials from AWS_ACCESS_KEY_ID and\n"
        "AWS_SECRET_ACCESS_KEY, used for this job only.\n\n"
        "Secrets are left out unless --secrets is given; they are then encrypted with a passphrase of\n"
        "at least 12 characters read from --passphrase-file or $ZELK_EXPORT_PASSPHRASE.\n\n"
        "Needs org.transfer.";
    c->Example =
        "  zelk org export --estimate\n"
        "  zelk org export -f acme.zelkpkg\n"
        "  zelk org export -p shop -p api --binding-data shop-db --images\n"
        "  ZELK_EXPORT_PASSPHRASE=... zelk org export --history --secrets --members\n"
        "  zelk org export --to binding:backups --no-wait\n"
        "  zelk org export --to s3://backups/zelk --s3-endpoint https://s3.example.com";
    c->Args = cli::NoArgs();
    auto& f = c->Flags();
    f.StringArrayVar(&o->projects, "project", "p", {},
                     "export only this project (name or id; repeat for more; default every project)");
    f.BoolVar(&o->members, "members", "", false, "include the members' e-mails and roles (for invitations; never credentials)");
    f.BoolVar(&o->images, "images", "", false,
              "include the prebuilt image of each project's deployed / latest built version (can be large)");
    f.StringArrayVar(&o->bindingData, "binding-data", "", {},
                     "include the data of this binding (name or id; repeat), or \"all\"");
    f.BoolVar(&o->secrets, "secrets", "", false, "include secret values, encrypted with the passphrase");
    f.BoolVar(&o->history, "history", "", false,
              "include the run history: deployments, workflow runs, trigger events, usage and bills");
    f.StringVar(&o->passphraseFile, "passphrase-file", "", "", "file holding the passphrase (default $ZELK_EXPORT_PASSPHRASE)")
        .form = cli::ValueForm::Bytes;
    f.StringVar(&o->to, "to", "", "download", "destination: download, binding:<name> or s3://bucket[/prefix]");
    f.StringVar(&o->prefix, "prefix", "", "", "key prefix in the destination binding (default zelk-exports)");
    f.StringVar(&o->s3Endpoint, "s3-endpoint", "", "", "S3 endpoint URL (--to s3://…)");
    f.StringVar(&o->s3Region, "s3-region", "", "", "S3 region (default $AWS_REGION, else us-east-1)");
    f.BoolVar(&o->s3PathStyle, "s3-path-style", "", false,
              "address the bucket in the URL path (S3-compatible stores that need it)");
    f.StringVar(&o->file, "file", "f", "", "where to save the package (default its file name; - for stdout)")
        .form = cli::ValueForm::Bytes;
    f.BoolVar(&o->estimate, "estimate", "", false, "print what the export would hold and its size, then exit");
    f.BoolVar(&o->noWait, "no-wait", "", false, "start the export and print its id without waiting");
    f.DurationVar(&o->timeout, "timeout", "", std::chrono::hours(6), "how long to wait for the export (0: no limit)");
    c->Run = [&app, o](cli::Command& cmd, const std::vector<std::string>&) {
        if (cmd.Flags().Changed("s3-path-style")) o->pathStyleGiven = o->s3PathStyle;
        runOrgExport(cmd.Context(), app, *o);
    };
    return c;
}

}  // namespace zelk::cmd
