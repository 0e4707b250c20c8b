// Level files left behind by a run that ended early.
#pragma once

#include <string>

// Cuts the file name back to just after its last line feed, so that a short
// write leaves no partial last line (a file without any line end becomes
// empty). Only regular files are touched; failures are ignored, since this
// runs after the failure that ended the run has been reported. With
// sameFileAs (an open descriptor) a name that no longer leads to that file
// is left alone.
void CutToLastCompleteLine(const std::string& name, int sameFileAs = -1);
