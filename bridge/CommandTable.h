#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The page's programming interface: every method of window.Android, and
// the synchronous commands among them by exact name. The page waits for
// every answer; a command that may take longer than a moment (the keyring,
// a walk over the disk) is answered later, so that the window goes on
// drawing meanwhile.
class CommandTable {
  public:
    // What a method of the page does with its call and the shell's answer.
    enum class Kind {
        Text,  // a command; the page gets the answer text
        Bool,  // a command; the page gets true exactly when the answer is "1"
        Int,   // a command; the page gets the answer read as a base-10 integer, else 0
        Fire,  // a request message; the result comes through window.__nativeDone
        Local, // the bridge script answers it itself, without the shell
    };
    // One method of window.Android. Every row is written into the bridge
    // script, which makes a command's method from it and has the others'
    // bodies of its own: a method is on the page exactly when it is here.
    struct Method {
        std::string_view name;
        Kind kind;
        // A command's parameters, one letter each: 't' sent as its text
        // (the empty text for null and undefined), 'f' sent as "1" or "0" after
        // its truth, '-' taken and not sent.
        std::string_view params;
    };
    static const std::vector<Method>& methods();
    static bool isCommand(Kind kind) {
        return kind == Kind::Text || kind == Kind::Bool || kind == Kind::Int;
    }
    // The rows as the bridge script's table reads them: a list of
    // [name, kind, parameters] arrays, without the brackets round it.
    static std::string scriptRows();
    // The page script with these rows and `capability` written into it.
    static std::string pageScript(std::string_view capability);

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
    // Whether an operation was routed to the command, which otherwise
    // answers the empty text.
    bool wired(std::string_view name) const;

    // Position `i`, or the empty text when the page sent fewer arguments.
    static const std::string& arg(const Args& args, size_t i);

  private:
    struct Row {
        Handler now;
        LaterHandler later; // none for the commands that are always quick
        bool wired = false;
    };
    std::map<std::string, Row, std::less<>> rows_;
};

} // namespace korvel
