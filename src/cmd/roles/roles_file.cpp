// The role file of roles create and update, the flags that name it, and permission lists.
#include "cmd/roles/roles_file.hpp"

#include "cli/command.hpp"
#include "cmd/root/errors.hpp"
#include "cmd/helpers/helpers.hpp"
#include "cmd/roles/roles.hpp"
#include "projectfile/yaml_decoder.hpp"

namespace zelk::cmd {

// Reads a role definition into a RoleFile and brings permission lists into one form.
// rbacReadRoleFile fetches the whole text first, then decodes it key by key, and turns decoder and
// YAML errors into usage errors that start with the path. A key the file leaves out keeps its
// optional unset, so a caller can tell "not mentioned" from "empty". Permissions leave the reader
// as written; the caller passes them through rbacPermissionList.
RoleFile rbacReadRoleFile(App& app, const std::string& path) {
    const std::string data = readFileArg(app, path, "--from-file \"-\"");
    namespace strict = projectfile::strict;
    RoleFile f;
    try {
        YAML::Node root = strict::firstDocument(data);
        strict::Decoder d(data.size());
        d.mapping(root, "the role file", {"name", "key", "description", "permissions"},
                  [&](const std::string& key, const YAML::Node& v) {
                      if (key == "name") f.Name = d.text(v, "name");
                      else if (key == "key") f.Key = d.text(v, "key");
                      else if (key == "description") {
                          // A null value, as in a bare "description:", counts as a missing key and
                          // leaves the optional unset.
                          if (!v.IsNull()) f.Description = d.text(v, "description");
                      } else if (!v.IsNull()) {
                          // The last branch needs no name test, since the list of allowed keys
                          // leaves only "permissions" here.
                          f.Permissions = d.texts(v, "permissions");
                      }
                  },
                  true);
    } catch (const strict::DecodeError& e) {
        throw usageErrorf("{}: {}", path, e.what());
    } catch (const YAML::Exception& e) {
        throw usageErrorf("{}: {}", path, strict::yamlErrorText(e));
    }
    return f;
}

std::vector<std::string> rbacPermissionList(const std::vector<std::string>& values) {
    std::vector<std::string> pieces;
    for (const auto& v : values) {
        size_t start = 0;
        while (true) {
            size_t comma = v.find(',', start);
            // "a,,b" gives "a", "" and "b", and a value without a comma gives itself; the empty
            // piece is dropped below.
            pieces.push_back(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return uniqSorted(pieces).value_or(std::vector<std::string>{});
}

void permissionFlags(cli::Command& cmd, RoleEditOptions& o, const char* permissionHelp) {
    cmd.Flags().StringSliceVar(&o.permissions, "permission", "", {}, permissionHelp);
    cmd.Flags().StringVar(&o.fromFile, "from-file", "f", "", "role definition (YAML or JSON; - for stdin)")
        .form = cli::ValueForm::Bytes;
}

}  // namespace zelk::cmd
