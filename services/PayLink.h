#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The deep link that hands a signed order to the payment app's cashier.
class PayLink {
  public:
    // The payment app's published entry into its cashier; the encoded
    // order follows it directly.
    static constexpr std::string_view kPrefix =
        "alipays://platformapi/startapp?appId=20000125&orderSuffix=";

    // Unicode letters, marks and numbers kept as they are; every other
    // character, ASCII punctuation and the space included, written as
    // percent escapes of its UTF-8 bytes in upper-case hex. Nothing when
    // `order` is not UTF-8: there is no character to keep or escape.
    static std::optional<std::string> encode(std::string_view order);

    // The whole link for an order, trimmed of blanks first. Nothing for a
    // blank order or one that is not UTF-8.
    static std::optional<std::string> link(std::string_view order);
};

} // namespace korvel
