// The binding to the host plotting program: its signature checked at start,
// the level files, axes and frame registered after a regular run.
#pragma once

#include "host/host.h"
#include "isoliner/settings.h"

// True when the command line names a host data segment that holds the host
// signature; the segment is then mapped into host.
bool CheckHost(int argc, const char* const* argv, HostSegment& host);

// Enters the level files of settings in the host's file list and, with
// Coordinate, sets the axis ranges and the frame. Never writes outside the
// segment, and nothing when the object has become smaller than a segment.
void RegisterResults(const Settings& settings, HostSegment& host);
