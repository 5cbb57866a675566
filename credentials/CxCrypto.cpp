#include "credentials/CxCrypto.h"

#include "cookies/CookieList.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace korvel {
namespace {

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

std::string_view withoutDot(std::string_view text) {
    return text.starts_with('.') ? text.substr(1) : text;
}

// A cookie the jar turns down is not counted and does not stop the rest.
int load(const CookieJar& jar, const std::vector<CookieRecord>& cookies) {
    int count = 0;
    for (const auto& c : cookies)
        count += jar.add(c) ? 1 : 0;
    return count;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12 bits as their two base64 characters, in memory order.
struct Base64Pairs {
    uint16_t pair[4096];
    constexpr Base64Pairs() : pair() {
        for (int i = 0; i < 4096; ++i)
            pair[i] = static_cast<uint16_t>(static_cast<unsigned char>(kBase64[i >> 6]) |
                                            static_cast<unsigned char>(kBase64[i & 63]) << 8);
    }
};
constexpr Base64Pairs kPairs;

// Standard base64 of the `size` bytes at out + (its length - size), written
// from out's start over them: each group of three is read before its four
// characters are written, and the writing never passes what is still to be
// read, so the answer needs no buffer of its own for the cipher.
void base64InPlace(std::string& out, size_t size) {
    auto* to = out.data();
    const auto* from = reinterpret_cast<const unsigned char*>(to + out.size() - size);
    size_t i = 0;
    for (; i + 3 <= size; i += 3, to += 4) {
        const uint32_t v = from[i] << 16 | from[i + 1] << 8 | from[i + 2];
        const uint16_t pairs[2] = {kPairs.pair[v >> 12], kPairs.pair[v & 4095]};
        std::memcpy(to, pairs, sizeof pairs);
    }
    if (i == size)
        return;
    const bool two = i + 1 < size;
    const uint32_t v = from[i] << 16 | (two ? from[i + 1] << 8 : 0);
    to[0] = kBase64[v >> 18];
    to[1] = kBase64[(v >> 12) & 63];
    to[2] = two ? kBase64[(v >> 6) & 63] : '=';
    to[3] = '=';
}

} // namespace

std::string CxCrypto::aesB64(std::string_view text, std::string_view key) {
    constexpr size_t kBlock = 16;
    if (key.size() != kBlock || text.empty() || text.size() > INT32_MAX - kBlock)
        return {};
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    // PKCS#7 always adds a block's worth or less; the cipher is written at
    // the end of the answer's own buffer and turned into base64 there.
    const size_t cipherSize = (text.size() / kBlock + 1) * kBlock;
    std::string out((cipherSize + 2) / 3 * 4, '\0');
    auto* cipher = reinterpret_cast<unsigned char*>(out.data() + out.size() - cipherSize);
    int written = 0, last = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, k) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &written,
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + written, &last) != 1 ||
        static_cast<size_t>(written + last) != cipherSize)
        return {};
    base64InPlace(out, cipherSize);
    return out;
}

std::string CxCrypto::dumpCookies(const CookieJar& jar) {
    CookieList::Writer writer(jar.size());
    jar.visit([&writer](const CookieIndex::Entry& c) { writer.addObject(c.listed); });
    return writer.finish();
}

int CxCrypto::loadCookies(const CookieJar& jar, std::string_view json, std::string_view domain) {
    if (json.empty())
        return 0;
    const auto cookies = CookieList::read(json, domain);
    return cookies ? load(jar, *cookies) : 0;
}

bool CxCrypto::hasLogin(const CookieJar& jar) {
    // Either name will do, but a cookie with an empty value does not count.
    for (const char* name : {"UID", "_uid"})
        for (const auto& c : jar.named(name))
            if (!c.value.empty())
                return true;
    return false;
}

int CxCrypto::syncFromWeb(const CookieJar& jar, WebCookieCache& web, std::string_view domain,
                          std::span<const std::string_view> hosts) {
    // The fetch this starts serves later calls; this one reads what the
    // last completed fetch left.
    web.refresh();
    std::vector<CookieRecord> taken;
    for (const auto& c : web.snapshot()) {
        const auto d = withoutDot(c.domain);
        // An empty value must not get through: it would differ from a filled native cookie below
        // and delete it.
        if (c.name.empty() || c.value.empty() || d.empty())
            continue;
        bool platform = false;
        for (const auto host : hosts)
            platform = platform || CookieRule::match(host, d);
        if (!platform)
            continue;
        // The domain keeps its leading ".", so that a cookie of the whole
        // platform still reaches all of its hosts from the native store.
        taken.push_back(
            {c.name, c.value, c.domain, c.path.empty() ? "/" : c.path, c.secure, false});
    }
    if (taken.empty())
        return 0;
    // A fresh UID=2 removes an old UID=1 on the domain but leaves an old UID=2. All removals come
    // before the load: if two hosts carry the same name with different values, removing and adding
    // in turn would let the second delete the first.
    for (const auto& fresh : taken)
        jar.removeIf([&](const CookieView& old) {
            return old.name == fresh.name && old.value != fresh.value &&
                   CookieRule::match(domain, withoutDot(old.domain));
        });
    return loadCookies(jar, CookieList::write(taken), domain);
}

} // namespace korvel
