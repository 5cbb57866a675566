#pragma once

#include <glib.h>

#include <string>

namespace korvel {

// Why writing, copying or handing on a file failed, in the shell's own
// words: what a message tells the user instead of the system's English
// text, which may name a temporary file's path.
class FailureReason {
  public:
    // The reason for an error of GIO, GLib's file functions, process
    // spawning or D-Bus; a general one for anything else.
    static std::string of(GQuark domain, int code);

    // When there was no private place to write the file at all.
    static constexpr const char* kNoSafePlace = "没有安全的临时目录可写";
    static constexpr const char* kUnknown = "系统没有说明原因";
};

} // namespace korvel
