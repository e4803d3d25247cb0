// The App's runtime resolver: the platform's catalog, then its executor images, then the
// built-in table; the built-in table alone without a usable login.
#include "cmd/app/app.hpp"
#include "runtimes/platform_resolvers.hpp"
#include "runtimes/resolver.hpp"

namespace zelk::cmd {

std::shared_ptr<runtimes::Resolver> App::Resolver() {
    auto chain = std::make_shared<runtimes::Chain>();
    std::shared_ptr<api::Client> client;
    try {
        client = Client();
    } catch (const std::exception&) {
        // Not logged in, or a broken context: the built-in table still answers.
    }
    if (client) {
        auto source = std::make_shared<runtimes::ClientSource>(client);
        chain->Resolvers.push_back(std::make_shared<runtimes::Catalog>(source));
        chain->Resolvers.push_back(std::make_shared<runtimes::API>(source));
    }
    chain->Resolvers.push_back(std::make_shared<runtimes::Builtin>());
    chain->Warn = [this](const std::exception& e) {
        Warn("runtime list of the platform unavailable ({}); using built-in defaults", e.what());
    };
    return chain;
}

}  // namespace zelk::cmd
