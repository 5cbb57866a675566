// Prints what the page's account calls cost against the session's keyring:
// one save and one load of a pair, as the page makes them, each a blocking
// call through the keyring thread.

#include "credentials/CredStore.h"

#include <chrono>
#include <cstdio>

using namespace korvel;
using Clock = std::chrono::steady_clock;

namespace {

// Converts to fractional microseconds before dividing, so nothing is rounded away: 50 ms over 200
// calls gives 250.0. With `n` as 1 it gives the whole span, as for the 1 MiB figure; `n` must not
// be 0.
double microsecondsPer(Clock::duration total, int n) {
    return std::chrono::duration<double, std::micro>(total).count() / n;
}

} // namespace

int main() {
    const CredStore store;
    const auto field = CredStore::Field::jw;
    // Runs before any clock starts, so what only the first call costs stays out of the averages. A
    // non-empty return is the failure's text and ends the run with exit code 1.
    if (const auto failure = store.save(field, "warm-up", "pw"); !failure.empty()) {
        std::fprintf(stderr, "no keyring to measure: %s\n", failure.c_str());
        return 1;
    }

    const int n = 200;
    Clock::duration saving{}, loading{};
    for (int i = 0; i < n; ++i) {
        const auto start = Clock::now();
        store.save(field, "user" + std::to_string(i), "password");
        const auto saved = Clock::now();
        if (store.load(field).empty()) {
            std::fprintf(stderr, "load %d came back empty\n", i);
            return 1;
        }
        // `saved` both ends the save's span and starts the load's, so the two spans meet without a
        // gap and the load's includes the check for an empty result.
        loading += Clock::now() - saved;
        saving += saved - start;
    }
    const std::string big(1 << 20, 'x');
    const auto bigStart = Clock::now();
    store.put(CredStore::Field::cxcookie, big);
    // The comparison runs before `bigTook` is read, so the printed time covers it besides the put
    // and the get.
    const bool same = store.get(CredStore::Field::cxcookie) == big;
    const auto bigTook = Clock::now() - bigStart;
    store.clear(field);
    store.clear(CredStore::Field::cxcookie);

    std::printf("account save (saveCred)             %8.1f us/call (%d calls)\n",
                microsecondsPer(saving, n), n);
    std::printf("account load (loadCred)             %8.1f us/call (%d calls)\n",
                microsecondsPer(loading, n), n);
    std::printf("save + load pair                    %8.1f us/pair\n",
                microsecondsPer(saving + loading, n));
    std::printf("1 MiB text put + get                %8.1f us%s\n", microsecondsPer(bigTook, 1),
                same ? "" : " (came back different!)");
    return 0;
}
