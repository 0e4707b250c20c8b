// FormatInt: right-aligned decimal integers.
#include <algorithm>

#include "numtext/numtext.h"

std::string FormatInt(std::int32_t n, int width) {
  // Widened so that the magnitude of -2^31 is representable.
  std::int64_t magnitude = n < 0 ? -std::int64_t{n} : n;
  // The longest text, -2147483648, takes 11 characters.
  char digits[12];
  char* end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) *--p = '-';
  const std::size_t length = static_cast<std::size_t>(end - p);
  // A width below the text's length, negative ones included, adds no blanks and cuts nothing.
  const std::size_t padded = std::max(length, static_cast<std::size_t>(std::max(width, 0)));
  std::string text(padded - length, ' ');
  text.append(p, length);
  return text;
}

std::string FormatInt(std::int32_t n, int width, int capacity) {
  capacity = std::max(capacity, 0);
  // Capping the width first keeps blanks from crowding out digits; only a number itself too long
  // loses its last characters: -12345 at capacity 4 gives -123.
  std::string text = FormatInt(n, std::min(width, capacity));
  if (text.size() > static_cast<std::size_t>(capacity)) text.resize(static_cast<std::size_t>(capacity));
  return text;
}
