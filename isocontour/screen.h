// What isocontour reads of isoliner's screen: the form is answered with
// Execute Yes and Return, the row number of the progress line is followed,
// and every message isoliner shows on row 23 is kept and answered with
// Return, as a user would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ScreenMessage {
  std::string text;  // "File read error !"
  int row = 0;       // the grid row the progress line showed then (0: none yet)
};

class RunScreen {
 public:
  // Takes a piece of the screen output; returns the keys to type.
  std::string Feed(std::string_view output);
  const std::vector<ScreenMessage>& Messages() const { return messages_; }
  int Row() const { return row_; }
  // The last text written anywhere (a run-time error stop's line, say).
  const std::string& Tail() const { return tail_; }

 private:
  std::string Take(char c);
  void Place(const std::string& parameters);

  enum class State { kText, kEscape, kControl } state_ = State::kText;
  std::string parameters_;
  int cursorRow_ = 1;
  std::string written_;   // text written on row 23 since the cursor was placed there
  bool answered_ = false;  // the message in written_ has had its Return
  bool started_ = false;   // the form has had its keys
  int row_ = 0;
  std::vector<ScreenMessage> messages_;
  std::string tail_;
};
