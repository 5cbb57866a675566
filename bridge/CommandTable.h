#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The synchronous commands the page may call, by exact name. The page
// waits for every answer; a command that may take longer than a moment (the
// keyring, a walk over the disk) is answered later, so that the window goes
// on drawing meanwhile.
class CommandTable {
  public:
    using Args = std::vector<std::string>;
    using Handler = std::function<std::string(const Args&)>;
    // Gets the answer on the main thread.
    using Reply = std::function<void(std::string)>;
    // Calls `reply` once: at once, or later on the main thread.
    using LaterHandler = std::function<void(const Args&, Reply)>;

    // Every command the page knows. Rows whose operation has not been wired
    // in yet answer the empty text, as does any name outside the table.
    CommandTable();

    // Wires an operation to a known command; an unknown name is refused.
    bool route(std::string_view name, Handler handler);
    // The same for an operation that may block: it runs on a worker thread
    // when dispatched with a reply, and must be safe there.
    bool routeInBackground(std::string_view name, Handler handler);
    // An operation that answers when it can: `handler` for a reply, `now`
    // when the caller must have the answer on the spot.
    bool routeLater(std::string_view name, Handler now, LaterHandler handler);

    // The answer on the spot, whatever the command costs (tests and tools).
    std::string dispatch(std::string_view name, const Args& args) const;
    // The answer when it is there at once; otherwise nothing, and `reply`
    // gets it later on the main thread.
    std::optional<std::string> dispatch(std::string_view name, const Args& args, Reply reply) const;
    bool knows(std::string_view name) const;

    // Position `i`, or the empty text when the page sent fewer arguments.
    static const std::string& arg(const Args& args, size_t i);

    static const std::vector<std::string_view>& commandNames();

  private:
    struct Row {
        Handler now;
        LaterHandler later; // none for the commands that are always quick
    };
    std::map<std::string, Row, std::less<>> rows_;
};

} // namespace korvel
