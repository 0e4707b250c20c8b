// One run of isohost: the segment made, the child run, the report given and
// the segment removed, whatever happens in between.
#pragma once

#include <string>

#include "isohost/options.h"

// Runs isohost with options; the default child is isoliner in folder.
// Returns the exit code.
int RunSession(const HostOptions& options, const std::string& folder);
