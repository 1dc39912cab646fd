#pragma once

#include "Options.h"

// --check: every problem on standard output as LINE: REASON: TEXT, then a summary. Returns the
// exit status.
int RunCheck(const TOptions& options);
