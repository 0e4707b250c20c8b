// A child program run on a pseudo-terminal its caller owns: the caller
// reads every byte the child writes to its screen and answers with keys, so
// that a front end can drive isoliner's form without showing it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "isohost/child.h"

// Called with each piece of screen output as it arrives; returns the keys
// to type in answer (often none).
using ScreenListener = std::function<std::string(std::string_view output)>;

// Starts command (a path, or a name looked up in PATH) in its own session
// on a new pseudo-terminal of 80 x 25 cells, which is its standard input,
// output, error and controlling terminal, with a fresh signal mask and
// default dispositions; hands its output to listen and types the keys
// returned, until it has ended and its output is drained. The host signals
// are taken as RunChild takes them (SIGINT, SIGQUIT, SIGTERM and SIGHUP are
// passed on). The child starts in folder (empty: the current one).
// Requires BlockHostSignals.
ChildRun RunChildOnTerminal(const std::vector<std::string>& command, const ScreenListener& listen,
                            const std::string& folder = "");
