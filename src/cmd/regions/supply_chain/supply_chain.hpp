// What the supply-chain commands share: reading `--set` values and trusted keys, the settings
// view and the answer-or-wait step of a change; and the constructors of its subcommands.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "api/regions/regions_types.hpp"
#include "api/regions/supply_chain.hpp"
#include "util/gotext.hpp"

namespace zelk::cli {
class Command;
}

namespace zelk::cmd {

struct App;

// 1, yes, on, true and 0, no, off, false in any case; otherwise Error "%q is not true or false".
bool parseOnOff(const std::string& text);
// The 21 setting keys sorted and joined by ", ".
std::string supplyChainKeyNames();
// The --set values as a change, each by its key's kind; the first bad one is a usage error.
api::RegionSupplyChainChange parseSupplyChainSet(const std::vector<std::string>& values);
// The texts of --trusted-key files (trimmed): each must hold a PEM public key and no private key.
std::vector<std::string> readTrustedKeys(App& app, const std::vector<std::string>& files);

void printSupplyChain(App& app, const api::RegionSupplyChain& s);
// With wait: follows the part (signing, scanner_db, admission) and prints the record it ends
// with; otherwise prints the answer.
void scResult(std::stop_token ctx, App& app, const api::Client& c, const api::Region& region,
              const api::RegionSupplyChain& answer, const std::string& part, bool wait, Duration timeout);

// The subcommands of `regions supply-chain`, in the group's order.
std::unique_ptr<cli::Command> newRegionSupplyChainGetCmd(App& app);
std::unique_ptr<cli::Command> newRegionSupplyChainSetCmd(App& app);
std::unique_ptr<cli::Command> newRegionSupplyChainPublicKeyCmd(App& app);
std::unique_ptr<cli::Command> newRegionSupplyChainSigningKeyCmd(App& app);
std::unique_ptr<cli::Command> newRegionSupplyChainScannerDBCmd(App& app);
std::unique_ptr<cli::Command> newSupplyChainAdmissionCmd(App& app);
std::unique_ptr<cli::Command> newSupplyChainRuntimeImagesCmd(App& app);

}  // namespace zelk::cmd
