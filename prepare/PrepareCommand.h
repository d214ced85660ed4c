#pragma once
// `tamber --prepare IN [OUT]`: the converter run from the command line, before
// (and without) the toolkit, so it works without a display.

#include <string>

#include "Prepare.h"

namespace prepare {

// Runs the request, progress on standard error; Ctrl-C (SIGINT) or SIGTERM
// cancels it cleanly (no file left). Returns the exit status: 0 done, 1
// failed (one line on standard error saying why), 130 cancelled.
int RunPrepareCommand(const Request& request);

}  // namespace prepare
