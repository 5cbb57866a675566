// A process that puts one cookie into the shared store and exits at once,
// before the writer's batch would have gone out: the exit writes it.
// Arguments: the file, the cookie's name and its value.
//
// With the file and "--clear-then-die": clears the store, waits for the
// answer a page would get and kills itself (SIGKILL), so nothing at exit
// runs.

#include "cookies/CookieJar.h"
#include "cookies/NativeCookieStore.h"

#include <csignal>
#include <cstring>
#include <future>
#include <memory>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[2], "--clear-then-die") == 0) {
        auto& store = korvel::NativeCookieStore::initShared(argv[1]);
        if (!korvel::CookieJar(store.jar()).clearAll())
            return 1;
        auto answered = std::make_shared<std::promise<void>>();
        auto future = answered->get_future();
        if (store.whenWritten([answered](bool) { answered->set_value(); }))
            answered->set_value();
        future.wait();
        std::raise(SIGKILL);
    }
    if (argc != 4)
        return 2;
    auto& store = korvel::NativeCookieStore::initShared(argv[1]);
    const auto put =
        korvel::CookieJar(store.jar()).putWebCookie("http://h.example.edu/", argv[2], argv[3]);
    return put == "ok" ? 0 : 1;
}
