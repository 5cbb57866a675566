#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Turns response bytes into text the way the relay promises: strict UTF-8,
// then GB18030 (which covers GBK and GB2312), else nothing. The charset the
// response declares is deliberately not consulted.
class TextDecoder {
  public:
    // Never fails: "" when the bytes are empty or neither encoding fits.
    static std::string decode(std::string_view bytes);

    // Strict UTF-8; NUL bytes count as valid (U+0000).
    static bool isUtf8(std::string_view bytes);

    // The bytes as GB18030 converted to UTF-8, when every byte converts.
    static std::optional<std::string> fromGb18030(std::string_view bytes);
};

} // namespace korvel
