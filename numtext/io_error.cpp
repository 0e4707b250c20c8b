// The program's one pending error code for all text input and output, and
// the error numbers of failed opens.
#include <cassert>
#include <cerrno>

#include "numtext/numtext.h"

namespace {

// The pending error code of the whole program (0 = none).
int gPendingIoError = 0;

}  // namespace

int PendingIoError() { return gPendingIoError; }

void SetIoError(int code) {
  assert(code != 0);
  if (gPendingIoError == 0) gPendingIoError = code;
}

int CollectIoError() {
  const int code = gPendingIoError;
  gPendingIoError = 0;
  return code;
}

int OpenErrorNumber(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    default:
      // EACCES, EPERM, EROFS, EISDIR, ETXTBSY, EEXIST and everything else.
      return kErrorAccessDenied;
  }
}
