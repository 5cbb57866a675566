#pragma once

#include "net/NetResult.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// libsoup's own declaration, repeated so that this header does not bring
// libsoup into the code that includes it.
typedef struct _SoupCookieJar SoupCookieJar;

namespace korvel {

struct NetConfig {
    std::string baseUrl;                               // relative paths are appended to it
    std::chrono::milliseconds ioTimeout{60'000};       // idle limit of one transfer
    std::chrono::milliseconds transferTimeout{90'000}; // whole transfer, from going on the wire
    SoupCookieJar* cookieJar = nullptr;                // the native cookie store (borrowed, ref'd)
    // The longest answer body taken: the school's pages and lists are a few
    // MiB at most, so this leaves room without letting a stream grow the
    // shell without end.
    std::size_t maxBodyBytes = 32u << 20;
    // The memory all answers still arriving may hold together (their bytes,
    // the text escaped from them so far and the piece being read); one that
    // would go past it fails. An answer of the largest size whose text escapes to
    // about its own length (markup, JSON) fits with room for others; one
    // dense with characters written as escapes may fail short of that size.
    std::size_t maxHeldBytes = 128u << 20;
    // The most requests that wait for a connection; one past them fails at
    // once. Twice what a page has been seen to send in one burst, while at
    // 17 connections a server that answers in 50 ms takes it in 12 s.
    std::size_t maxWaiting = 4096;
};

// The request relay: one SoupSession on its own network thread. Requests
// wait in the relay's own queue and go on the wire a few at a time per host
// (as many as the session keeps connections), first come first served.
// An answer longer than maxBodyBytes, or one that would take the memory of
// all answers under way past maxHeldBytes, fails at once and lets go of
// what it held; a request past maxWaiting waiting ones fails unsent.
class Net {
  public:
    using Done = std::function<void(NetResult)>;

    explicit Net(NetConfig config);
    ~Net();
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;

    // Never blocks. `done` runs at most once: synchronously when the URL is
    // rejected or the queue is full, otherwise on the network thread when the transfer ends, and
    // never when the transfer was cancelled.
    void send(const std::string& method, const std::string& path, const std::string& body,
              const std::string& referer, const std::string& headersJson, Done done);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korvel
