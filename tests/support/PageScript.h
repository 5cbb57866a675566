#pragma once

// Script evaluation in a real web view, for tests that run under Xvfb.

#include <webkit/webkit.h>

#include <string>

namespace korvel::test {

// Evaluates a script in the page and gives its value as JSON text ("" on
// an exception).
std::string evalJson(WebKitWebView* view, const std::string& script);

} // namespace korvel::test
