// The console over descriptors of the caller's choice, for tests, fuzz
// targets and benchmarks.
#pragma once

// The console reads keys from inFd and writes the screen to outFd instead of
// standard input and output. Call before ConsoleStartup.
void ConsoleAttach(int inFd, int outFd);
