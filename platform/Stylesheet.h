#pragma once

namespace korvel {

// The shell's one stylesheet, installed for the default display.
class Stylesheet {
  public:
    static void install();
};

} // namespace korvel
