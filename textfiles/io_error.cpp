// The program's one pending error code for all text input and output, and
// the error numbers of failed opens.
#include <cassert>
#include <cerrno>

#include "textfiles/textfiles.h"

void SetIoError(int code) {
  assert(code != 0);
  if (textfiles_detail::pendingIoError == 0) textfiles_detail::pendingIoError = code;
}

int CollectIoError() {
  const int code = textfiles_detail::pendingIoError;
  textfiles_detail::pendingIoError = 0;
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
