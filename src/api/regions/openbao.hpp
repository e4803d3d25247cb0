// A region's own OpenBao: its record, reading, install, removal, the choice of the default
// store of new secret values, and the wait for an install or removal.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "api/wait_options.hpp"
#include "util/json_fwd.hpp"

namespace zelk::api {

class Client;

struct RegionOpenBao {
    std::string Status{};   // not_installed, installing, ready, uninstalling, error, …
    std::string Message{};  // may span lines
    std::string Version{};
    std::string ReleaseVersion{};  // the version this platform release installs
    std::string InstalledAt{};
    bool DefaultForValues = false;  // new secret values of the region's projects go to it
    int64_t Values = 0;
    std::string EsoStatus{};  // External Secrets Operator in the region
    bool CanManage = false;
};
ZELK_RECORD_DECLARE(RegionOpenBao)

// The answer of install and removal.
struct RegionOpenBaoResult {
    std::string Message{};
    RegionOpenBao Data{};
};
ZELK_RECORD_DECLARE(RegionOpenBaoResult)

// GET, POST (install), DELETE (removal) and PATCH (default store) on
// /knative-regions/{id}/openbao.
RegionOpenBao GetRegionOpenBao(const Client& c, std::stop_token ctx, const std::string& regionID);
RegionOpenBaoResult InstallRegionOpenBao(const Client& c, std::stop_token ctx, const std::string& regionID);
RegionOpenBaoResult UninstallRegionOpenBao(const Client& c, std::stop_token ctx, const std::string& regionID);
RegionOpenBao SetRegionOpenBaoDefault(const Client& c, std::stop_token ctx, const std::string& regionID, bool on);

// Polls while installing or uninstalling; "error" fails with the message's last line. `last`
// as in addonWait.
RegionOpenBao WaitRegionOpenBao(const Client& c, std::stop_token ctx, const std::string& regionID,
                                const std::string& regionName, const WaitOptions& o,
                                std::optional<RegionOpenBao>* last = nullptr);

}  // namespace zelk::api
