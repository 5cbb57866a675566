/*
 * Encrypts text into base64 and moves cookies between cookie lists, the web cache and the native
 * jar. Restoring and syncing share one path: syncFromWeb filters the cached cookies, removes
 * outdated native ones, then writes its picks as a list for loadCookies, which parses it and adds
 * them one by one. Nothing is kept here between calls.
 */
#include "credentials/CxCrypto.h"

#include "cookies/CookieList.h"
#include "platform/GObjectPtr.h"

#include <openssl/evp.h>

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

} // namespace

std::string CxCrypto::aesB64(std::string_view text, std::string_view key) {
    constexpr size_t kBlock = 16;
    // The upper bound keeps both the length cast to int and the padded total within int.
    if (key.size() != kBlock || text.empty() || text.size() > INT32_MAX - kBlock)
        return {};
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    // Padding adds 1 to 16 bytes: 5 bytes of text become 16, and 16 become 32.
    std::vector<unsigned char> out(text.size() + kBlock);
    int written = 0, last = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, k) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data(), &written,
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &last) != 1 || written + last <= 0)
        return {};
    return takeString(g_base64_encode(out.data(), static_cast<gsize>(written + last)));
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
