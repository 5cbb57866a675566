#include "bridge/RequestMessage.h"

#include "platform/GObjectPtr.h"

#include <cmath>
#include <limits>

namespace korvel {
namespace {

GObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
    return GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
}

// The engine's UTF-8 conversion stops at a lone surrogate (a text cut in the
// middle of an emoji), so texts are made well-formed in the engine first.
// Only a string within `max` code units is converted at all: undefined for
// anything else than a string, null for a longer one.
constexpr const char* kBoundedText = R"js((function (s, max) {
  if (typeof s !== 'string') return undefined;
  if (s.length > max) return null;
  return typeof s.toWellFormed === 'function' ? s.toWellFormed()
      : s.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}))js";

// The function above, compiled once per context rather than per message:
// compiling it cost as much as the rest of a small message's reading. The
// one kept holds its context alive, so only the latest context's is kept
// (the page's messages all arrive in one). Main thread only; never freed, as
// the engine may be gone when the process exits.
JSCValue* boundedText(JSCContext* context) {
    static JSCContext* compiledIn = nullptr;
    static JSCValue* compiled = nullptr;
    if (compiledIn != context || !compiled) {
        auto* fresh = jsc_context_evaluate(context, kBoundedText, -1);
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

class TextReader {
  public:
    explicit TextReader(JSCValue* object)
        : object_(object), bounded_(boundedText(jsc_value_get_context(object))) {}

    // False when the field is a text longer than `max`; `field` keeps its
    // default when it is no text.
    bool read(const char* key, size_t max, std::string& field) const {
        const auto value = property(object_, key);
        if (!value || !jsc_value_is_string(value.get()) || !bounded_)
            return true;
        auto text = GObjectPtr<JSCValue>::adopt(
            jsc_value_function_call(bounded_, JSC_TYPE_VALUE, value.get(), G_TYPE_DOUBLE,
                                    static_cast<double>(max), G_TYPE_NONE));
        if (!text || jsc_value_is_null(text.get()))
            return false;
        if (!jsc_value_is_string(text.get()))
            return true;
        // As bytes: a NUL inside the text is part of it.
        GBytesPtr bytes(jsc_value_to_string_as_bytes(text.get()));
        gsize size = 0;
        const auto* data =
            bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
        field.assign(data ? data : "", data ? size : 0);
        return true;
    }

  private:
    JSCValue* object_;
    JSCValue* bounded_;
};

} // namespace

int64_t RequestMessage::idFromNumber(double number) {
    const double v = std::trunc(number);
    if (!std::isfinite(v))
        return 0;
    // 2^63 is exactly representable; everything at or beyond it is clamped.
    constexpr double kLimit = 9223372036854775808.0;
    if (v >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (v < -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

RequestMessage::Reading RequestMessage::fromValue(JSCValue* message, const Capability& capability,
                                                  RequestMessage& out) {
    out = RequestMessage();
    if (!message || !jsc_value_is_object(message) || jsc_value_is_array(message))
        return Reading::Other;
    const TextReader reader(message);
    std::string k;
    if (!reader.read("k", 3, k) || k != "req")
        return Reading::Other;
    std::string token;
    if (!reader.read("t", Capability::kLength, token) || !capability.matches(token))
        return Reading::Foreign;

    if (const auto id = property(message, "id"); id && jsc_value_is_number(id.get()))
        out.id = idFromNumber(jsc_value_to_double(id.get()));
    const bool read = reader.read("method", kMaxMethod, out.method) &&
                      reader.read("path", kMaxAddress, out.path) &&
                      reader.read("body", kMaxBody, out.body) &&
                      reader.read("referer", kMaxAddress, out.referer) &&
                      reader.read("headers", kMaxHeaders, out.headers);
    return read ? Reading::Request : Reading::TooLong;
}

} // namespace korvel
