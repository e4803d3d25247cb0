// The dotenv reader: KEY=VALUE lines as `env set --from-file` and the bindings commands read
// them, without escapes, expansion or multi-line values.
#include <fmt/format.h>

#include "cmd/dotenv/dotenv.hpp"
#include "util/errors.hpp"
#include "util/fileio.hpp"
#include "util/text.hpp"
#include "util/user_text.hpp"

namespace zelk::cmd {

namespace {

// The longest line the reader holds at once, its line end included.
constexpr size_t kMaxLine = 64 * 1024;

std::string unquoted(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

std::map<std::string, std::string> readEnvFile(const std::string& path, std::stop_token ctx) {
    const std::string data = util::readUserTextFile(path, ctx);
    std::map<std::string, std::string> out;
    size_t pos = 0;
    for (int n = 1; pos < data.size(); n++) {
        size_t nl = data.find('\n', pos);
        const bool hasEnd = nl != std::string::npos;
        size_t end = hasEnd ? nl : data.size();
        if (end - pos + (hasEnd ? 1 : 0) > kMaxLine)
            throw Error(fmt::format("{}:{}: line longer than {} KiB", path, n, kMaxLine / 1024));
        std::string_view raw(data.data() + pos, end - pos);
        pos = hasEnd ? nl + 1 : data.size();
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

        std::string_view line = util::trimSpace(raw);
        if (line.empty() || line.front() == '#') continue;
        if (line.size() > 6 && line.starts_with("export ")) line.remove_prefix(7);
        auto eq = line.find('=');
        if (eq == std::string_view::npos) throw Error(fmt::format("{}:{}: not KEY=VALUE", path, n));
        std::string name(util::trimSpace(line.substr(0, eq)));
        out[name] = unquoted(std::string(util::trimSpace(line.substr(eq + 1))));
    }
    return out;
}

}  // namespace zelk::cmd
