// A credential the server makes and the program prints on its own (an API token, a workflow
// signing key, a consumer's API key): it reaches the terminal as the server sent it, so one that
// a terminal would act on or show otherwise is not printed at all.
#pragma once

#include <string_view>

namespace zelk::cmd {

// Throws, naming the credential (`what`: "an API token") and never its value, when the value
// holds a control character (C0, DEL, C1) or a byte that is not UTF-8: an escape sequence can set
// the terminal's clipboard or title, and a credential shown otherwise than it is cannot be copied.
void checkPrintedCredential(std::string_view what, std::string_view value);

}  // namespace zelk::cmd
