// A small strict JSON reader for the tests and fuzz targets of the GIS
// outputs: the whole text must be one value (RFC 8259), numbers are read
// back with std::from_chars so that a round trip is checked to the bit.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct JsonValue {
  enum Kind { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };
  Kind kind = kNull;
  double number = 0;
  std::string text;  // the number's own text, or the string
  std::vector<JsonValue> items;  // array; object: the members' values
  std::vector<std::string> keys;  // object: the members' names, in order

  // The first member of that name, or null when there is none.
  const JsonValue* Find(std::string_view name) const {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] == name) return &items[k];
    }
    return nullptr;
  }
  // The member's number (0 when missing).
  double Number(std::string_view name) const {
    const JsonValue* value = Find(name);
    return value ? value->number : 0;
  }
};

class JsonReader {
 public:
  // text whole as one value into out; false where it is not JSON.
  static bool Read(std::string_view text, JsonValue& out) {
    JsonReader reader(text);
    return reader.Value(out, 0) && (reader.Blanks(), reader.at_ == text.size());
  }

 private:
  static constexpr int kDeepest = 64;

  explicit JsonReader(std::string_view text) : text_(text) {}

  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool Value(JsonValue& out, int depth) {
    if (depth > kDeepest) return false;
    Blanks();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return Object(out, depth);
    if (c == '[') return Array(out, depth);
    if (c == '"') {
      out.kind = JsonValue::kString;
      return String(out.text);
    }
    if (c == 'n') return out.kind = JsonValue::kNull, Word("null");
    if (c == 't') return out.kind = JsonValue::kTrue, Word("true");
    if (c == 'f') return out.kind = JsonValue::kFalse, Word("false");
    return Number(out);
  }

  bool Object(JsonValue& out, int depth) {
    out.kind = JsonValue::kObject;
    ++at_;
    if (Take('}')) return true;
    do {
      std::string key;
      Blanks();
      if (at_ >= text_.size() || text_[at_] != '"' || !String(key) || !Take(':')) return false;
      JsonValue value;
      if (!Value(value, depth + 1)) return false;
      out.keys.push_back(std::move(key));
      out.items.push_back(std::move(value));
    } while (Take(','));
    return Take('}');
  }

  bool Array(JsonValue& out, int depth) {
    out.kind = JsonValue::kArray;
    ++at_;
    if (Take(']')) return true;
    do {
      JsonValue value;
      if (!Value(value, depth + 1)) return false;
      out.items.push_back(std::move(value));
    } while (Take(','));
    return Take(']');
  }

  bool String(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (at_ + 4 > text_.size()) return false;
          const auto result = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
          if (result.ptr != text_.data() + at_ + 4) return false;
          at_ += 4;
          if (code >= 0x80) return false;  // the writers escape control bytes alone
          out += static_cast<char>(code);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // RFC 8259's grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  bool Number(JsonValue& out) {
    const std::size_t start = at_;
    auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (at_ < text_.size() && text_[at_] == '.' && (++at_, !digits())) return false;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    out.kind = JsonValue::kNumber;
    out.text = std::string(text_.substr(start, at_ - start));
    const auto result = std::from_chars(out.text.data(), out.text.data() + out.text.size(), out.number);
    return result.ptr == out.text.data() + out.text.size();
  }

  std::string_view text_;
  std::size_t at_ = 0;
};
