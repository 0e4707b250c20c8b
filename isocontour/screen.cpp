#include "isocontour/screen.h"

#include <charconv>

namespace {

constexpr int kMessageRow = 23;
constexpr std::size_t kTailLength = 200;
constexpr char kEscape = 27;
// The form opens on Execute: Y sets it to Yes, Return leaves the form and
// starts the run (the settings come from the settings file written before).
constexpr char kStartKeys[] = "Y\r";

}  // namespace

std::string RunScreen::Feed(std::string_view output) {
  std::string keys;
  if (!started_ && !output.empty()) {
    // isoliner reads raw keys before it draws anything, so the keys are
    // safe to type from its first output on.
    started_ = true;
    keys = kStartKeys;
  }
  for (char c : output) keys += Take(c);
  return keys;
}

void RunScreen::Place(const std::string& parameters) {
  int row = 1;
  std::from_chars(parameters.data(), parameters.data() + parameters.size(), row);
  cursorRow_ = row;
  written_.clear();
  answered_ = false;
}

std::string RunScreen::Take(char c) {
  switch (state_) {
    case State::kEscape:
      state_ = c == '[' ? State::kControl : State::kText;
      parameters_.clear();
      return "";
    case State::kControl:
      if (c >= 0x40 && c <= 0x7E) {
        state_ = State::kText;
        if (c == 'H') Place(parameters_);
      } else {
        parameters_ += c;
      }
      return "";
    case State::kText:
      break;
  }
  if (c == kEscape) {
    state_ = State::kEscape;
    return "";
  }
  if (c == '\n') ++cursorRow_;
  if (static_cast<unsigned char>(c) < 32) return "";
  tail_ += c;
  if (tail_.size() > 2 * kTailLength) tail_.erase(0, tail_.size() - kTailLength);
  if (cursorRow_ != kMessageRow) return "";
  written_ += c;
  if (written_.rfind("J = ", 0) == 0) {
    std::size_t digits = written_.find_first_not_of(' ', 4);
    if (digits != std::string::npos) std::from_chars(written_.data() + digits, written_.data() + written_.size(), row_);
  }
  // Every message of the run ends with " !" and waits for Return.
  if (c == '!' && !answered_) {
    answered_ = true;
    messages_.push_back({written_, row_});
    return "\r";
  }
  return "";
}
