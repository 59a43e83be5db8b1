// SPDX-License-Identifier: MIT
#include "offsite/json_value.h"

#include <cmath>
#include <cstdlib>

namespace tx::offsite {

namespace {

// Documents nested deeper than this are rejected, which bounds the recursion of parse.
constexpr int kMaxDepth = 64;

// A recursive-descent parser over s_ with the cursor i_. Each method starts reading at i_ and
// leaves i_ after what it consumed. Any false result rejects the whole document.
class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Exactly one value with only whitespace around it: "1 2" or "{} x" gives nullopt.
    std::optional<Json> document() {
        Json value;
        if (!parse(value, 0)) return std::nullopt;
        blanks();
        if (i_ != s_.size()) return std::nullopt;
        return value;
    }

  private:
    void blanks() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    // Chooses by the first character. 't', 'f' and 'n' must spell the whole word. null keeps the
    // default kind kNull. Any other character goes to number, which fails on anything outside its
    // set, e.g. ']' after a trailing comma.
    bool parse(Json& v, int depth) {
        if (depth > kMaxDepth) return false;
        blanks();
        if (i_ >= s_.size()) return false;
        switch (s_[i_]) {
            case '{':
                return object(v, depth);
            case '[':
                return array(v, depth);
            case '"':
                v.kind = Json::Kind::kString;
                return string(v.text);
            case 't':
                v.kind = Json::Kind::kBool;
                v.boolean = true;
                return literal("true");
            case 'f':
                v.kind = Json::Kind::kBool;
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number(v);
        }
    }

    // After each comma the loop requires a quoted key, so `{"a":1,}` fails. The members map is
    // sorted by key, so the original member order is not kept.
    bool object(Json& v, int depth) {
        v.kind = Json::Kind::kObject;
        ++i_;
        blanks();
        if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
        for (;;) {
            blanks();
            std::string key;
            if (i_ >= s_.size() || s_[i_] != '"' || !string(key)) return false;
            blanks();
            if (i_ >= s_.size() || s_[i_++] != ':') return false;
            if (!parse(v.members[key], depth + 1)) return false;
            blanks();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == '}') return ++i_, true;
            if (s_[i_++] != ',') return false;
        }
    }

    // The item is added before it is parsed, so parse writes straight into its place in the
    // vector. `[]` is handled before the loop.
    bool array(Json& v, int depth) {
        v.kind = Json::Kind::kArray;
        ++i_;
        blanks();
        if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
        for (;;) {
            v.items.emplace_back();
            if (!parse(v.items.back(), depth + 1)) return false;
            blanks();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == ']') return ++i_, true;
            if (s_[i_++] != ',') return false;
        }
    }

    // Example: U+00E9 becomes 0xC3 0xA9. 0xE9 >> 6 = 3 gives 0xC0 | 3, and 0xE9 & 0x3F = 0x29
    // gives 0x80 | 0x29.
    static void utf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // Reads exactly four hex digits in either case, e.g. "00e9" gives 0xE9. It fails if fewer than
    // four characters remain.
    bool hex4(uint32_t& c) {
        if (i_ + 4 > s_.size()) return false;
        c = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            c <<= 4;
            if (h >= '0' && h <= '9')
                c |= static_cast<uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                c |= static_cast<uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                c |= static_cast<uint32_t>(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    bool escape(std::string& out) {
        if (i_ >= s_.size()) return false;
        const char e = s_[i_++];
        switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        uint32_t c = 0;
        if (!hex4(c)) return false;
        if (c >= 0xD800 && c < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            i_ += 2;
            uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8(out, c);
        return true;
    }

    // Called with i_ on the opening quote. Raw control bytes below 0x20 are rejected, and bytes of
    // 0x80 and above are copied unchanged. Text that ends before the closing quote fails.
    bool string(std::string& out) {
        ++i_;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            if (c == '\\') {
                if (!escape(out)) return false;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            } else {
                out += c;
            }
        }
        return false;
    }

    // Takes the longest run of number characters and lets strtod judge it. strtod must use every
    // character: "1.5e3" gives 1500, while "1-2" fails.
    bool number(Json& v) {
        const std::size_t start = i_;
        while (i_ < s_.size() &&
               std::string_view("+-0123456789.eE").find(s_[i_]) != std::string_view::npos)
            ++i_;
        if (start == i_) return false;
        const std::string digits(s_.substr(start, i_ - start));
        char* end = nullptr;
        v.kind = Json::Kind::kNumber;
        v.number = std::strtod(digits.c_str(), &end);
        return end == digits.c_str() + digits.size();
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

// Missing keys, and lookups on non-objects (their members map is empty), return one shared null
// value. Chains like m["a"]["b"] therefore never fail. The std::less<> comparator allows lookup by
// string_view without building a string.
const Json& Json::operator[](std::string_view key) const {
    static const Json none;
    const auto it = members.find(key);
    return it == members.end() ? none : it->second;
}

std::string Json::string_or(std::string_view fallback) const {
    return kind == Kind::kString ? text : std::string(fallback);
}

// !(number >= 0) also catches NaN, so negative, NaN and infinite numbers give the fallback.
// Fractions are truncated: 3.9 gives 3.
uint64_t Json::count_or(uint64_t fallback) const {
    if (kind != Kind::kNumber || !(number >= 0) || !std::isfinite(number)) return fallback;
    return static_cast<uint64_t>(number);
}

std::optional<Json> parse_json(std::string_view text) {
    return Parser(text).document();
}

}  // namespace tx::offsite
