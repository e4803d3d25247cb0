/*
 * Turns the command line's text for binding settings and external variables into values for a
 * request. Flags are registered first and filled by parsing; after that, one method merges a JSON
 * document with KEY=VALUE items and the other a dotenv file with KEY=VALUE items. In both, the
 * items are written last and so replace equal keys. An empty result becomes nullopt, which a
 * caller can test as "nothing given".
 */
#include "cmd/bindings/bindings.hpp"

#include <charconv>

#include "api/json_parse.hpp"
#include "cli/command.hpp"
#include "cmd/app/app.hpp"
#include "cmd/dotenv/dotenv.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelk::cmd {

void checkEnvPrefix(const std::string& prefix) {
    if (prefix.empty()) return;
    // The first character must be a letter and the last an underscore, hence the minimum of two:
    // A_ passes, while _ and 1A_ fail.
    bool ok = prefix.size() >= 2 && prefix.size() <= 32 && prefix.front() >= 'A' &&
              prefix.front() <= 'Z' && prefix.back() == '_';
    for (char ch : prefix)
        ok = ok && ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_');
    if (!ok)
        throw usageErrorf(
            "--env-prefix {}: use upper case letters, digits and _, start with a letter and end with _ "
            "(e.g. ORDERS_)",
            util::quote(prefix));
}

// Guesses the JSON type from the spelling: 128 and +128 become the number 128, true becomes a
// boolean, and 15s stays a string. A lone sign leaves no digits and stays a string as well.
Json bindingSettingValue(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    bool integer = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (integer) {
        // from_chars takes a minus sign but no plus sign.
        std::string_view num = text.front() == '+' ? digits : std::string_view(text);
        int64_t v = 0;
        auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
        // Digits beyond the int64_t range make from_chars report an error; the text then falls
        // through and is kept whole as a string.
        if (ec == std::errc() && end == num.data() + num.size()) return v;
    }
    if (text == "true") return true;
    if (text == "false") return false;
    return text;
}

void bindingSettingsFlags::register_(cli::Command& c) {
    auto& f = c.Flags();
    f.StringArrayVar(&set, "set", "", {},
                     "setting KEY=VALUE, e.g. memory_mb=128, storage_gb=2, statement_timeout=15s (repeatable)");
    f.StringVar(&config, "config", "", "", "settings as a JSON object, @file.json or - (stdin); --set wins")
        .form = cli::ValueForm::TextOrFile;
    f.StringArrayVar(&values, "value", "", {}, "external binding: variable KEY=VALUE (repeatable)");
    f.StringVar(&fromFile, "from-file", "", "", "external binding: read the variables from a dotenv file")
        .form = cli::ValueForm::Bytes;
}

std::optional<std::map<std::string, Json>> bindingSettingsFlags::settings(App& app) const {
    std::map<std::string, Json> out;
    const std::string text = readJSONArg(app, "--config", config);
    if (!text.empty()) {
        Json doc = api::parseUserJSON(text);
        // A JSON null is no configuration; --set items still apply on their own.
        if (!doc.is_null()) {
            if (!doc.is_object())
                throw usageErrorf("--config must be a JSON object of settings: cannot read {} {} as an object",
                                  doc.is_array() ? "an" : "a", util::jsonTypeName(doc));
            for (auto& [k, v] : doc.items()) out[k] = v;
        }
    }
    for (const auto& [k, v] : parseKeyValues("--set", set)) out[k] = bindingSettingValue(v);
    // A --config of {} without --set items ends here too, so it counts as no settings at all.
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::map<std::string, std::string>> bindingSettingsFlags::valuesOf(App& app) const {
    std::map<std::string, std::string> out;
    // The file is read only when named. With URL=a in it and --value URL=b, the map ends up with
    // b.
    if (!fromFile.empty()) out = readEnvFile(fromFile, app.commandContext());
    for (auto& [k, v] : parseKeyValues("--value", values)) out[k] = v;
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace zelk::cmd
