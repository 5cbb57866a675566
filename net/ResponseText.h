#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// A response body's text, made while the bytes arrive: each piece is checked
// as UTF-8 and escaped for the result's JSON at once, so that little is left
// to do after the last byte. A body that turns out not to be UTF-8 is
// decoded whole at the end, as TextDecoder::decode does.
class ResponseText {
  public:
    // Room for a body of about this many bytes (the declared length).
    void reserve(size_t bytes);
    // The memory reserve(bytes) sets aside.
    static size_t roomFor(size_t bytes) { return bytes + bytes + bytes / 2 + 4096; }
    void append(std::string_view piece);
    // The body's bytes so far.
    size_t size() const { return raw_.size(); }
    // The memory held so far: the bytes and their escaped text. Room set
    // aside past them is left out: it is address space the system backs
    // with memory only as it is written, and counting it would make the
    // limits depend on how the strings happened to grow.
    size_t held() const { return raw_.size() + escaped_.size(); }

    struct Text {
        std::string text; // TextDecoder::decode of the whole body
        // `text` inside a JSON string, in either of JsonText's styles; none
        // when `text` cannot be written.
        std::optional<std::string> escaped;
    };
    // Ends the body; the object is spent afterwards.
    Text finish();

  private:
    std::string raw_;     // every byte so far, for the decoder at the end
    std::string escaped_; // the escaped form of raw_'s first checked_ bytes
    size_t checked_ = 0;
    bool utf8_ = true; // false once a byte showed the body is not UTF-8
};

} // namespace korvel
