#pragma once

// Weak watches on the web views a test made: each must be gone once the
// test and its fixture have let go of everything, or something leaked it.

#include <webkit/webkit.h>

namespace korvel::test {

// Watches `view` (null is ignored) until the watching test ends.
void watchView(WebKitWebView* view, const char* what);

// The first member of an engine test's fixture (or the first local of a
// test without one): when it goes, after everything else the test held,
// it lets the main loop run, a few seconds at most, until every view
// watched since it was made is finalized, and fails the test for each that
// still lives.
class ViewsReleased {
  public:
    ViewsReleased();
    ~ViewsReleased();
    ViewsReleased(const ViewsReleased&) = delete;
    ViewsReleased& operator=(const ViewsReleased&) = delete;
};

} // namespace korvel::test
