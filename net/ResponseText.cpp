#include "net/ResponseText.h"

#include "net/BufferPool.h"
#include "net/JsonText.h"
#include "net/TextDecoder.h"

#include <algorithm>

namespace korvel {
namespace {

// Room for `bytes` in `text`, taken from a kept buffer when one fits; the
// buffer it leaves is kept in its turn.
void makeRoom(std::string& text, size_t bytes) {
    if (text.capacity() >= bytes)
        return;
    // As the string itself would grow, but without a fresh buffer.
    const size_t wanted = std::max(bytes, text.capacity() * 2);
    std::string larger = BufferPool::shared().take(wanted);
    if (larger.capacity() < bytes)
        return; // none kept: the string grows as it always did
    larger.append(text);
    BufferPool::shared().give(std::move(text));
    text = std::move(larger);
}

} // namespace

void ResponseText::reserve(size_t bytes) {
    makeRoom(raw_, bytes);
    raw_.reserve(bytes);
    // Room for a few escapes and the rest of the record around the text
    // (NetResult::takeJson); more only grows the string.
    makeRoom(escaped_, roomFor(bytes) - bytes);
    escaped_.reserve(roomFor(bytes) - bytes);
}

void ResponseText::append(std::string_view piece) {
    makeRoom(raw_, raw_.size() + piece.size());
    raw_.append(piece);
    if (!utf8_)
        return;
    // Escapes make the text a little longer; when they make it much
    // longer, the string grows on its own.
    makeRoom(escaped_, escaped_.size() + piece.size() + piece.size() / 8);
    // A character cut off at the end of the last piece is written with
    // the next one. Each piece takes the style that is cheaper for the
    // engine; a text may mix them.
    const auto scan = JsonText::append(escaped_, std::string_view(raw_).substr(checked_), true,
                                       JsonText::asciiPays(piece));
    checked_ += scan.used;
    if (!scan.valid) {
        utf8_ = false;
        BufferPool::shared().give(std::move(escaped_));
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
    BufferPool::shared().give(std::move(raw_));
    std::string escaped;
    escaped.reserve(out.text.size() + out.text.size() / 16);
    const auto scan = JsonText::append(escaped, out.text, false, JsonText::asciiPays(out.text));
    if (scan.valid && scan.used == out.text.size())
        out.escaped = std::move(escaped);
    return out;
}

} // namespace korvel
