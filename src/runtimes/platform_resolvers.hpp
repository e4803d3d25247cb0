// The resolvers that ask the platform: its runtime catalog (built-in runtimes, runtime plugins
// and WebAssembly runtimes) and the executor images its settings list; and what they need of
// the API client.
#pragma once

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "api/auth/auth.hpp"
#include "api/runtimes/runtimes_catalog.hpp"
#include "runtimes/resolver.hpp"
#include "util/errors.hpp"

namespace zelk::api {
class Client;
}

namespace zelk::runtimes {

// What the resolvers need of the API client, one request each.
class ImageLister {
public:
    virtual ~ImageLister() = default;
    virtual std::vector<api::ExecutorImage> ExecutorImages(std::stop_token ctx) = 0;
};
class CatalogLister {
public:
    virtual ~CatalogLister() = default;
    virtual std::vector<api::CatalogRuntime> ListRuntimes(std::stop_token ctx) = 0;
};
class RuntimeGetter {
public:
    virtual ~RuntimeGetter() = default;
    virtual api::RuntimeDetail GetRuntime(std::stop_token ctx, const std::string& id) = 0;
};

// The API client as all three.
class ClientSource : public ImageLister, public CatalogLister, public RuntimeGetter {
public:
    explicit ClientSource(std::shared_ptr<api::Client> c) : client_(std::move(c)) {}
    std::vector<api::ExecutorImage> ExecutorImages(std::stop_token ctx) override;
    std::vector<api::CatalogRuntime> ListRuntimes(std::stop_token ctx) override;
    api::RuntimeDetail GetRuntime(std::stop_token ctx, const std::string& id) override;

private:
    std::shared_ptr<api::Client> client_;
};

// The runtime plugin behind a Spec: its catalog record, manifest, manifest version in use and
// the files the platform sent.
struct Plugin {
    api::CatalogRuntime Runtime;
    api::RuntimeManifest Manifest;
    api::ManifestVersion Version;
    std::map<std::string, std::string> Files;
};
ZELK_RECORD_DECLARE(Plugin)

// A WebAssembly runtime, which runs on the platform only.
class WasmError : public Error {
public:
    api::CatalogRuntime Runtime;
    explicit WasmError(api::CatalogRuntime rt);
};

// Answers from the executor images of the platform's settings.
class API : public Resolver {
public:
    explicit API(std::shared_ptr<ImageLister> c) : Client(std::move(c)) {}
    std::shared_ptr<ImageLister> Client;

    std::vector<Info> List(std::stop_token ctx) override;
    Spec Resolve(std::stop_token ctx, const std::string& id, const std::string& version) override;

private:
    const std::vector<api::ExecutorImage>& images(std::stop_token ctx);
    std::vector<api::ExecutorImage> images_;  // fetched again while empty
};

// Answers from the platform's runtime catalog.
class Catalog : public Resolver {
public:
    explicit Catalog(std::shared_ptr<CatalogLister> c) : Client(std::move(c)) {}
    std::shared_ptr<CatalogLister> Client;

    std::vector<Info> List(std::stop_token ctx) override;
    Spec Resolve(std::stop_token ctx, const std::string& id, const std::string& version) override;
    // The catalog's runtime with exactly this id.
    api::CatalogRuntime Find(std::stop_token ctx, const std::string& id);

private:
    const std::vector<api::CatalogRuntime>& runtimes(std::stop_token ctx);
    Spec pluginSpec(std::stop_token ctx, const api::CatalogRuntime& rt, const api::RuntimeVersion& v);
    std::vector<api::CatalogRuntime> list_;
    bool loaded_ = false;  // kept also when empty; a failed fetch is not kept
};

// One Info per version of every catalog runtime, sorted stably by id.
std::vector<Info> CatalogInfos(const std::vector<api::CatalogRuntime>& list);

}  // namespace zelk::runtimes
