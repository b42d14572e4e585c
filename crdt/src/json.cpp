// A small JSON reader for the JSON-encoded contents (embeds, format values,
// JSON items). Strict like JSON.parse, bounded in nesting.
#include <cstdlib>
#include <string>

#include "crdt/any.h"

namespace crdt {

namespace {

// Bounds the recursion of value, so deeply nested input fails instead of exhausting the stack.
constexpr int kMaxDepth = 512;

// Recursive descent over one view. The position i_ and the first error err_ are shared by all
// methods. On failure, i_ jumps to the end, so every loop and check then unwinds without reading
// further.
class JsonParser {
 public:
  explicit JsonParser(std::string_view s) : s_(s) {}

  // Trailing whitespace is accepted, but any other trailing text is an error. Any error yields an
  // InvalidUpdate status carrying the first recorded message.
  Result<Any> parse() {
    Any v = value(0);
    skip_ws();
    if (err_.empty() && i_ != s_.size()) err_ = "unexpected text after JSON value";
    if (!err_.empty()) return Status::InvalidUpdate("invalid JSON: " + err_);
    return v;
  }

 private:
  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // Only the first message is kept, because later failures are usually caused by the first.
  bool fail(const char* why) {
    if (err_.empty()) err_ = why;
    i_ = s_.size();
    return false;
  }
  // A partial word such as tru fails as an unknown literal.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return fail("unknown literal");
    i_ += word.size();
    return true;
  }

  // Any character not handled above is tried as a number, so stray input reports a bad number.
  Any value(int depth) {
    if (depth > kMaxDepth) {
      fail("nested too deeply");
      return {};
    }
    skip_ws();
    if (i_ >= s_.size()) {
      fail("unexpected end");
      return {};
    }
    const char c = s_[i_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') {
      std::string str;
      if (!string(&str)) return {};
      return Any::String(std::move(str));
    }
    if (c == 't') return literal("true") ? Any::Bool(true) : Any();
    if (c == 'f') return literal("false") ? Any::Bool(false) : Any();
    if (c == 'n') return literal("null") ? Any::Null() : Any();
    return number();
  }

  // Follows the JSON number grammar. 01 parses as 0 and then fails as trailing text. A leading
  // plus, .5 and 1. are all rejected before strtod converts the checked text.
  Any number() {
    const size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !isdigit(s_[i_])) {
      fail("bad number");
      return {};
    }
    if (s_[i_] == '0') ++i_;
    else while (i_ < s_.size() && isdigit(s_[i_])) ++i_;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size() || !isdigit(s_[i_])) {
        fail("bad number");
        return {};
      }
      while (i_ < s_.size() && isdigit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !isdigit(s_[i_])) {
        fail("bad number");
        return {};
      }
      while (i_ < s_.size() && isdigit(s_[i_])) ++i_;
    }
    std::string text(s_.substr(start, i_ - start));
    return Any::Number(std::strtod(text.c_str(), nullptr));
  }

  static bool isdigit(char c) { return c >= '0' && c <= '9'; }

  // Needs exactly four hex digits. For example, 00e9 yields 0xe9.
  bool hex4(uint32_t* out) {
    if (s_.size() - i_ < 4) return fail("bad escape");
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<uint32_t>(h - 'A' + 10);
      else return fail("bad escape");
    }
    *out = v;
    return true;
  }

  // For example, 0xe9 is below 0x800, so it becomes the two bytes 0xc3 and 0xa9.
  static void put_utf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }

  // Unescaped bytes are copied as they are, without UTF-8 checks. Raw control characters are
  // rejected, as JSON requires.
  bool string(std::string* out) {
    ++i_;  // opening quote
    while (i_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return fail("control character in string");
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        continue;
      }
      if (i_ >= s_.size()) break;
      const char e = s_[i_++];
      switch (e) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case '/': out->push_back('/'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          uint32_t cp;
          if (!hex4(&cp)) return false;
          // A high surrogate followed by an escaped low one is combined. For example, d83d and
          // de00 give 0x1f600.
          if (cp >= 0xd800 && cp <= 0xdbff && s_.substr(i_, 2) == "\\u") {
            const size_t save = i_;
            i_ += 2;
            uint32_t lo;
            if (!hex4(&lo)) return false;
            if (lo >= 0xdc00 && lo <= 0xdfff) {
              cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
            } else {
              // The second escape is rewound so it is decoded on its own, and the unpaired high
              // surrogate becomes U+FFFD.
              i_ = save;
              cp = 0xfffd;
            }
          } else if (cp >= 0xd800 && cp <= 0xdfff) {
            cp = 0xfffd;  // a lone surrogate has no UTF-8 form
          }
          put_utf8(out, cp);
          break;
        }
        default: return fail("bad escape");
      }
    }
    return fail("unterminated string");
  }

  // A trailing comma, as in [1,], fails because value then meets ] and reports a bad number. On
  // error, the empty Any returned here is discarded by parse.
  Any array(int depth) {
    ++i_;
    AnyArray items;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return Any::Array(std::move(items));
    }
    while (err_.empty()) {
      items.push_back(value(depth + 1));
      skip_ws();
      if (i_ < s_.size() && s_[i_] == ',') { ++i_; continue; }
      if (i_ < s_.size() && s_[i_] == ']') { ++i_; return Any::Array(std::move(items)); }
      fail("expected , or ]");
    }
    return {};
  }

  // Keys must be strings. Entries are appended in input order, with no check for repeated keys
  // here.
  Any object(int depth) {
    ++i_;
    AnyObject entries;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return Any::Object(std::move(entries));
    }
    while (err_.empty()) {
      skip_ws();
      if (i_ >= s_.size() || s_[i_] != '"') {
        fail("expected key");
        break;
      }
      std::string key;
      if (!string(&key)) break;
      skip_ws();
      if (i_ >= s_.size() || s_[i_] != ':') {
        fail("expected :");
        break;
      }
      ++i_;
      Any v = value(depth + 1);
      entries.emplace_back(std::move(key), std::move(v));
      skip_ws();
      if (i_ < s_.size() && s_[i_] == ',') { ++i_; continue; }
      if (i_ < s_.size() && s_[i_] == '}') { ++i_; return Any::Object(std::move(entries)); }
      fail("expected , or }");
    }
    return {};
  }

  // The view must outlive the parser. parse_json keeps it alive by parsing within a single call.
  std::string_view s_;
  size_t i_ = 0;
  std::string err_;
};

}  // namespace

Result<Any> parse_json(std::string_view text) { return JsonParser(text).parse(); }

}  // namespace crdt
