#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The synchronous commands the page may call, by exact name.
class CommandTable {
  public:
    using Args = std::vector<std::string>;
    using Handler = std::function<std::string(const Args&)>;

    // Every command the page knows. Rows whose operation has not been wired
    // in yet answer the empty text, as does any name outside the table.
    CommandTable();

    // Wires an operation to a known command; an unknown name is refused.
    bool route(std::string_view name, Handler handler);

    std::string dispatch(std::string_view name, const Args& args) const;
    bool knows(std::string_view name) const;

    // Position `i`, or the empty text when the page sent fewer arguments.
    static const std::string& arg(const Args& args, size_t i);

    static const std::vector<std::string_view>& commandNames();

  private:
    std::map<std::string, Handler, std::less<>> rows_;
};

} // namespace korvel
