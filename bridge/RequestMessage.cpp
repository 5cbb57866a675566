#include "bridge/RequestMessage.h"

#include "bridge/SyncCall.h"
#include "platform/GObjectPtr.h"
#include "platform/Utf8.h"

#include <cmath>
#include <limits>

namespace korvel {
namespace {

constexpr std::string_view kLead = "kvl:";
constexpr std::string_view kName = "req\x01";

// What a message starts with, up to and past its id: the lead, the
// capability, the name and an id as a script writes a number.
constexpr size_t kHead = kLead.size() + Capability::kLength + kName.size() + 32;

// The longest message taken: every field at its bound with each unit of it
// escaped (two units), and the framing.
constexpr size_t kMaxMessage = kHead + 6 +
                               2 * (RequestMessage::kMaxMethod + 2 * RequestMessage::kMaxAddress +
                                    RequestMessage::kMaxBody + RequestMessage::kMaxHeaders);

// A message up to this many units is read whole at once; a longer one is
// looked at by its head first, so that a frame of another origin's large
// text costs no more than a look at a short one.
constexpr double kReadWhole = 64 * 1024;

// Main thread only; kept for the context it was made in (the page's
// messages all arrive in one), never freed, as the engine may be gone when
// the process exits.
JSCValue* headOf(JSCContext* context) {
    static JSCContext* compiledIn = nullptr;
    static JSCValue* compiled = nullptr;
    if (compiledIn != context || !compiled) {
        auto* fresh =
            jsc_context_evaluate(context, "(function (s, n) { return s.slice(0, n); })", -1);
        if (!fresh || !jsc_value_is_function(fresh)) {
            g_clear_object(&fresh);
            return nullptr;
        }
        g_clear_object(&compiled);
        compiled = fresh;
        compiledIn = context;
    }
    return compiled;
}

// The text of a script string as UTF-8, read in place: the engine's
// conversion is the one copy a large body needs before its field is made.
// A NUL inside it is part of it.
struct Converted {
    GBytesPtr bytes;
    std::string_view text;
};

Converted bytesOf(JSCValue* value) {
    Converted converted{GBytesPtr(jsc_value_to_string_as_bytes(value)), {}};
    if (converted.bytes) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(converted.bytes.get(), &size));
        if (data)
            converted.text = std::string_view(data, size);
    }
    return converted;
}

// Whether `text` starts as a request of this capability does.
RequestMessage::Reading classify(std::string_view text, const Capability& capability) {
    if (!text.starts_with(kLead))
        return RequestMessage::Reading::Other;
    text.remove_prefix(kLead.size());
    if (!capability.matches(text.substr(0, Capability::kLength)))
        return RequestMessage::Reading::Foreign;
    text.remove_prefix(Capability::kLength);
    return text.starts_with(kName) ? RequestMessage::Reading::Request
                                   : RequestMessage::Reading::Other;
}

int64_t idFrom(const std::string& text) {
    // As the script wrote the number, whatever the locale.
    return RequestMessage::idFromNumber(g_ascii_strtod(text.c_str(), nullptr));
}

} // namespace

// For example, -1.9 gives -1, 1e19 gives the largest int64_t, and infinity gives 0 because the
// finite check comes before the clamps.
int64_t RequestMessage::idFromNumber(double number) {
    const double v = std::trunc(number);
    if (!std::isfinite(v))
        return 0;
    // 2^63 is exactly representable; everything at or beyond it is clamped.
    constexpr double kLimit = 9223372036854775808.0;
    if (v >= kLimit)
        return std::numeric_limits<int64_t>::max();
    // -2^63 itself fits in int64_t, hence `<` here but `>=` above. Without these bounds the cast
    // would be undefined for values out of range.
    if (v < -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

RequestMessage::Reading RequestMessage::fromValue(JSCValue* message, const Capability& capability,
                                                  RequestMessage& out) {
    out = RequestMessage();
    if (!message || !jsc_value_is_string(message))
        return Reading::Other;
    const auto length =
        GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "length"));
    const double units = length ? jsc_value_to_double(length.get()) : 0;
    if (units > kReadWhole) {
        auto* slice = headOf(jsc_value_get_context(message));
        if (!slice)
            return Reading::Other;
        auto start = GObjectPtr<JSCValue>::adopt(
            jsc_value_function_call(slice, JSC_TYPE_VALUE, message, G_TYPE_DOUBLE,
                                    static_cast<double>(kHead), G_TYPE_NONE));
        if (!start || !jsc_value_is_string(start.get()))
            return Reading::Other;
        const auto head = bytesOf(start.get());
        if (const auto kind = classify(head.text, capability); kind != Reading::Request)
            return kind;
        if (units > static_cast<double>(kMaxMessage)) {
            const auto call = SyncCall::parse(head.text, capability.token());
            if (call && !call->args.empty())
                out.id = idFrom(call->args[0]);
            return Reading::TooLong;
        }
    }

    const auto whole = bytesOf(message);
    if (const auto kind = classify(whole.text, capability); kind != Reading::Request)
        return kind;
    auto call = SyncCall::parse(whole.text, capability.token());
    if (!call || call->name != "req" || call->args.size() != 6)
        return Reading::Other;
    auto& args = call->args;
    out.id = idFrom(args[0]);
    // In order, and none past the first that is too long.
    const struct {
        std::string& field;
        size_t max;
    } fields[] = {{out.method, kMaxMethod},
                  {out.path, kMaxAddress},
                  {out.body, kMaxBody},
                  {out.referer, kMaxAddress},
                  {out.headers, kMaxHeaders}};
    for (size_t i = 0; i < std::size(fields); ++i) {
        auto& piece = args[i + 1];
        // A unit is at least a byte: only a long text needs counting.
        if (piece.size() > fields[i].max && Utf8::utf16Length(piece) > fields[i].max)
            return Reading::TooLong;
        fields[i].field = std::move(piece);
    }
    return Reading::Request;
}

} // namespace korvel
