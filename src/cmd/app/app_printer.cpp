/*
 * Builds a new printer per call from current Out and OutputFmt.
 */
#include "cmd/app/app.hpp"
#include "output/printer.hpp"

namespace zelk::cmd {

output::Printer App::Printer() const { return output::Printer(Out, OutputFmt); }

}  // namespace zelk::cmd
