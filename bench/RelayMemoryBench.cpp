// Prints the process's peak memory (VmHWM) while a loopback server streams
// answers of 1 GiB through the relay with its own limits: one answer alone,
// then twelve at once (six on the wire at a time). Without a limit the
// relay would hold each gigabyte, twice over.

#include "ServerThread.h"
#include "net/FailureText.h"
#include "net/Net.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

using namespace korvel;

namespace {

constexpr size_t kPiece = 64 * 1024;
constexpr size_t kPieces = 16 * 1024; // 1 GiB

// A chunked answer written one piece ahead of the client, so that the
// server itself holds little.
struct Stream {
    GObjectPtr<SoupServerMessage> message;
    std::string piece = std::string(kPiece, 'x');
    size_t left = kPieces;

    void next() {
        auto* body = soup_server_message_get_response_body(message.get());
        if (left == 0)
            return;
        soup_message_body_append(body, SOUP_MEMORY_COPY, piece.data(), piece.size());
        if (--left == 0)
            soup_message_body_complete(body);
    }
};

void serve(SoupServerMessage* msg, const char*) {
    auto* stream = new Stream{GObjectPtr<SoupServerMessage>::ref(msg)};
    soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg),
                                      SOUP_ENCODING_CHUNKED);
    soup_server_message_set_status(msg, 200, nullptr);
    // Pieces written are let go of: the server holds two at most.
    soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
    stream->next();
    stream->next();
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                         static_cast<Stream*>(data)->next();
                     }),
                     stream);
    g_signal_connect_data(
        msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer) {}), stream,
        [](gpointer data, GClosure*) { delete static_cast<Stream*>(data); }, GConnectFlags(0));
}

// The peak resident size so far, in MiB. It only grows, so each run below
// asks more of the relay than the one before.
double peakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// Sends `count` requests at once and waits for all their answers; prints
// the peak and how the answers ended.
void run(Net& net, const std::string& url, int count, const char* what) {
    const double before = peakMiB();
    std::mutex mutex;
    std::condition_variable done;
    std::map<std::string, int> endings;
    int answered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        net.send("GET", url, "", "", "", [&](NetResult result) {
            const std::lock_guard lock(mutex);
            ++endings[result.status == 200 ? "whole" : result.body];
            ++answered;
            done.notify_all();
        });
    std::unique_lock lock(mutex);
    const bool all =
        done.wait_for(lock, std::chrono::minutes(5), [&] { return answered == count; });
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    std::printf("relay memory, %s: peak %.0f MiB (%.0f MiB before), %.1f s%s\n", what, peakMiB(),
                before, spent.count(), all ? "" : ", NOT ALL ANSWERED");
    for (const auto& [ending, times] : endings)
        std::printf("  %d x %s\n", times, ending.c_str());
}

} // namespace

int main() {
    bench::ServerThread server(serve);
    const NetConfig defaults;
    std::printf("relay limits: %zu MiB per answer, %zu MiB for all answers under way\n",
                defaults.maxBodyBytes >> 20, defaults.maxHeldBytes >> 20);
    NetConfig config;
    config.baseUrl = server.url("");
    Net net(std::move(config));
    const auto url = server.url("/stream");
    run(net, url, 1, "one answer streaming 1 GiB");
    run(net, url, 12, "twelve answers streaming 1 GiB each");
    return 0;
}
