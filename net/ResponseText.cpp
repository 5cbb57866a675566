#include "net/ResponseText.h"

#include "net/JsonText.h"
#include "net/TextDecoder.h"

namespace korvel {

void ResponseText::reserve(size_t bytes) {
    raw_.reserve(bytes);
    // Room for a few escapes and the rest of the record around the text
    // (NetResult::takeJson); more only grows the string.
    escaped_.reserve(roomFor(bytes) - bytes);
}

void ResponseText::append(std::string_view piece) {
    raw_.append(piece);
    if (!utf8_)
        return;
    // A character cut off at the end of the last piece is written with
    // the next one. Each piece takes the style that is cheaper for the
    // engine; a text may mix them.
    const auto scan = JsonText::append(escaped_, std::string_view(raw_).substr(checked_), true,
                                       JsonText::asciiPays(piece));
    checked_ += scan.used;
    if (!scan.valid) {
        utf8_ = false;
        escaped_ = std::string(); // its memory, too
    }
}

ResponseText::Text ResponseText::finish() {
    if (utf8_ && checked_ == raw_.size())
        return {std::move(raw_), std::move(escaped_)};
    // Not UTF-8, or a character cut off at the very end: the decoder decides
    // over the whole body, and the result is escaped (and checked) whole.
    Text out;
    out.text = TextDecoder::decode(raw_);
    std::string escaped;
    escaped.reserve(out.text.size() + out.text.size() / 16);
    const auto scan = JsonText::append(escaped, out.text, false, JsonText::asciiPays(out.text));
    if (scan.valid && scan.used == out.text.size())
        out.escaped = std::move(escaped);
    return out;
}

} // namespace korvel
