#pragma once

// Script evaluation in a real web view, for tests that run under Xvfb.

#include <webkit/webkit.h>

#include <chrono>
#include <string>

namespace korvel::test {

// Evaluates a script in the page and gives its value as JSON text ("" on
// an exception).
std::string evalJson(WebKitWebView* view, const std::string& script);

// Runs `body` as the body of an async function in the page and gives the
// value it resolves to as JSON text ("" on an exception).
std::string callAsyncJson(WebKitWebView* view, const std::string& body,
                          std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace korvel::test
