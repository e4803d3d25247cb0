/*
 * Answers which runtime versions exist and turns an id and version into a Spec, from the built-in
 * table or through an ordered chain of resolvers. Builtin picks rows out of Specs() and leaves
 * completing them to specFor. Chain tries its resolvers in turn, keeps the latest exception and
 * rethrows it when none is left. Whether a failed Resolve may go on depends on isTransport and on
 * the class of the resolver that failed.
 */
#include "runtimes/resolver.hpp"

#include <fmt/format.h>

#include "api/errors.hpp"
#include "runtimes/platform_resolvers.hpp"
#include "util/errors.hpp"
#include "util/gotext.hpp"
#include "util/json.hpp"

namespace zelk::runtimes {

ZELK_RECORD_DEFINE(Info, F("id", &Info::ID), F("version", &Info::Version),
                   F("default", &Info::Default), F("eol", &Info::EOL, OmitEmpty),
                   F("image", &Info::Image), F("plugin", &Info::Plugin, OmitEmpty),
                   F("kind", &Info::Kind, OmitEmpty), F("source", &Info::Source, OmitEmpty),
                   F("run_mode", &Info::RunMode, OmitEmpty), F("wasm", &Info::Wasm, OmitEmpty),
                   F("state", &Info::State, OmitEmpty), F("sunset", &Info::Sunset, OmitEmpty),
                   F("source_name", &Info::SourceName, OmitEmpty))

std::vector<std::string> builtinIDs() {
    std::vector<std::string> ids;
    for (const auto& [id, s] : Specs())  // std::map: sorted
        if (!s.DefaultVersion.empty()) ids.push_back(id);
    return ids;
}

std::vector<Info> Builtin::List(std::stop_token) {
    std::vector<Info> out;
    for (const auto& [id, s] : Specs()) {
        if (s.DefaultVersion.empty()) continue;  // aliases always need a version
        Info i;
        i.ID = id;
        i.Version = s.DefaultVersion;
        i.Default = true;
        i.Image = ImageFor(id, s.DefaultVersion);
        i.Kind = "built-in";
        i.Source = "builtin";
        i.RunMode = "http";
        out.push_back(std::move(i));
    }
    return out;
}

Spec Builtin::Resolve(std::stop_token, const std::string& id, const std::string& version) {
    // An alias passes this check too, so asking for one without a version fails inside specFor,
    // not with the message below.
    if (Specs().count(id)) return specFor(id, version);
    std::vector<std::string> ids;
    for (const auto& [k, _] : Specs()) ids.push_back(k);
    throw Error(fmt::format("unknown runtime {} (built-in: {}); runtime plugins are read from the "
                            "platform's catalog, log in with `zelk login`",
                            util::quote(id), fmt::join(ids, ", ")));
}

bool isTransport(const std::exception& e) {
    if (is(e, api::ErrNotSupported)) return true;
    if (find_in_chain<api::NetworkError>(e)) return true;
    // The status code of an API error settles the matter: 503 gives true, 404 gives false, and the
    // text search below is not reached.
    if (const auto* a = api::firstAPIError(e)) {
        int s = a->StatusCode;
        return s == 401 || s == 403 || s >= 500;
    }
    return std::string(e.what()).find("not logged in") != std::string::npos;
}

namespace {

// The platform's resolvers: an answer of theirs ends the resolution unless it is a failure
// of the transport.
bool asksPlatform(const Resolver* r) {
    return dynamic_cast<const API*>(r) != nullptr || dynamic_cast<const Catalog*>(r) != nullptr;
}

}  // namespace

std::vector<Info> Chain::List(std::stop_token ctx) {
    std::exception_ptr last;
    for (const auto& r : Resolvers) {
        try {
            // The first list wins even when it is empty; lists are not merged.
            return r->List(ctx);
        } catch (const std::exception&) {
            last = std::current_exception();
        }
    }
    // Null only when Resolvers is empty, since each failed attempt sets it.
    if (last) std::rethrow_exception(last);
    throw Error("no runtime resolver");
}

Spec Chain::Resolve(std::stop_token ctx, const std::string& id, const std::string& version) {
    std::exception_ptr last;
    for (size_t i = 0; i < Resolvers.size(); i++) {
        const auto& r = Resolvers[i];
        try {
            return r->Resolve(ctx, id, version);
        } catch (const std::exception& e) {
            // With Catalog first, a 404 leaves here unchanged, while a 503 goes on to the next
            // resolver. Errors of Builtin never stop the loop.
            if (asksPlatform(r.get()) && !isTransport(e)) throw;
            // The last resolver's failure is not warned about, because the caller gets it as the
            // exception.
            if (Warn && i + 1 < Resolvers.size()) Warn(e);
            last = std::current_exception();
        }
    }
    if (last) std::rethrow_exception(last);
    throw Error("no runtime resolver");
}

}  // namespace zelk::runtimes
