// A process that puts one cookie into the shared store and exits at once,
// before the writer's batch would have gone out: the exit writes it.
// Arguments: the file, the cookie's name and its value.

#include "cookies/CookieJar.h"
#include "cookies/NativeCookieStore.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    auto& store = korvel::NativeCookieStore::initShared(argv[1]);
    const auto put =
        korvel::CookieJar(store.jar()).putWebCookie("http://h.example.edu/", argv[2], argv[3]);
    return put == "ok" ? 0 : 1;
}
