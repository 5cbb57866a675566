#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The developer's trace (--trace, KORVEL_TRACE=1): one line per bridge call,
// relayed request and hand-off to the system, with the monotonic time in
// seconds. It carries names, sizes, statuses and durations only: what the
// page passes or receives (passwords, cookie values, bodies) shows as a
// length, never as text.
class Trace {
  public:
    using Sink = std::function<void(const std::string& line)>;

    // Off until switched on; safe to read from any thread.
    static void enable(bool on);
    static bool enabled();
    // Where the lines go: stderr when none is set (tests set one).
    static void setSink(Sink sink);

    // Microseconds on the monotonic clock.
    static int64_t now();

    // A synchronous command with its answer; `name` is printed only when
    // `known`, since an unknown name is page text.
    static void command(std::string_view name, bool known, const std::vector<std::string>& args,
                        std::string_view answer, int64_t startedUs);
    // A relayed request as the page sent it.
    static void request(int64_t id, std::string_view method, std::string_view path,
                        size_t bodyBytes, size_t headerBytes);
    // Its result as it goes to the page.
    static void result(int64_t id, int64_t status, std::string_view body, size_t jsonBytes,
                       int64_t startedUs);
    // An address handed to the system; `how` says which path did it.
    static void handOff(std::string_view how, std::string_view uri);
    // A prompt or message that did not come through the page's bridge
    // script, and got nothing.
    static void refused(std::string_view what);
    // A navigation or dialog the shell dropped unseen, and why; `uri` shows
    // as its scheme and host only ("" for none).
    static void dropped(std::string_view what, std::string_view uri, std::string_view why);
    // A header of the page's request that was not sent (`name` is the
    // shell's spelling of it, not the page's).
    static void droppedHeader(std::string_view name);

    // The lines themselves, without the time (plain, for tests).
    static std::string commandText(std::string_view name, bool known,
                                   const std::vector<std::string>& args, std::string_view answer,
                                   int64_t micros);
    static std::string requestText(int64_t id, std::string_view method, std::string_view path,
                                   size_t bodyBytes, size_t headerBytes);
    static std::string resultText(int64_t id, int64_t status, std::string_view body,
                                  size_t jsonBytes, int64_t micros);
    static std::string handOffText(std::string_view how, std::string_view uri);
    static std::string droppedText(std::string_view what, std::string_view uri,
                                   std::string_view why);
    // "korvel-trace <seconds> <text>".
    static std::string line(int64_t atUs, std::string_view text);

    static constexpr size_t kMaxPath = 200;

  private:
    static void emit(int64_t atUs, const std::string& text);
};

} // namespace korvel
