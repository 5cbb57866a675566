/*
 * Turns a posted script value into a RequestMessage. The value's shape and its "k" are checked
 * first, then the id is converted and one TextReader copies the text fields, each made well-formed
 * inside the engine before it becomes bytes. The capability is only copied here, not compared.
 */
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
constexpr const char* kWellFormed = R"js((function (s) {
  return typeof s.toWellFormed === 'function' ? s.toWellFormed()
      : s.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}))js";

// Evaluates the well-formed function once and reuses it for each field of a message. The object
// pointer is borrowed, so the reader must not outlive the message.
class TextReader {
  public:
    explicit TextReader(JSCValue* object)
        : object_(object), wellFormed_(GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(
                               jsc_value_get_context(object), kWellFormed, -1))) {}

    // A missing or non-string value leaves `field` as it was, so `method` stays "GET"; an empty
    // string does overwrite it.
    void read(const char* key, std::string& field) const {
        const auto value = property(object_, key);
        if (!value || !jsc_value_is_string(value.get()))
            return;
        auto text = GObjectPtr<JSCValue>::adopt(
            jsc_value_function_call(wellFormed_.get(), JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
        // As bytes: a NUL inside the text is part of it.
        GBytesPtr bytes(jsc_value_to_string_as_bytes(text ? text.get() : value.get()));
        gsize size = 0;
        const auto* data =
            bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
        // The size is passed along so that a NUL does not cut the text; null data, possible for
        // empty bytes, becomes the empty string.
        field.assign(data ? data : "", data ? size : 0);
    }

  private:
    JSCValue* object_;
    GObjectPtr<JSCValue> wellFormed_;
};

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

std::optional<RequestMessage> RequestMessage::fromValue(JSCValue* message) {
    // A script array also counts as an object, so it has to be excluded by name.
    if (!message || !jsc_value_is_object(message) || jsc_value_is_array(message))
        return std::nullopt;
    const auto k = property(message, "k");
    if (!k || !jsc_value_is_string(k.get()) || takeString(jsc_value_to_string(k.get())) != "req")
        return std::nullopt;

    RequestMessage m;
    if (const auto id = property(message, "id"); id && jsc_value_is_number(id.get()))
        m.id = idFromNumber(jsc_value_to_double(id.get()));
    const TextReader reader(message);
    reader.read("method", m.method);
    reader.read("path", m.path);
    reader.read("body", m.body);
    reader.read("referer", m.referer);
    reader.read("headers", m.headers);
    reader.read("t", m.capability);
    return m;
}

} // namespace korvel
