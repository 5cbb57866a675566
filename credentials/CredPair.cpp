#include "credentials/CredPair.h"

#include <nlohmann/json.hpp>

namespace korvel {
namespace {

using Json = nlohmann::ordered_json;

// Keeps the top-level "u" and "p" members, if they are strings, and only a
// depth counter for everything below: a stored text nested a hundred
// thousand levels deep costs no stack and no memory.
class PairReader : public nlohmann::json_sax<Json> {
  public:
    std::optional<std::string> user, pass;
    bool isObject = false;

    bool null() override { return member(nullptr); }
    bool boolean(bool) override { return member(nullptr); }
    bool number_integer(number_integer_t) override { return member(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return member(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return member(nullptr); }
    bool string(string_t& value) override { return member(&value); }
    bool binary(binary_t&) override { return member(nullptr); }

    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& name) override {
        if (depth_ == 1)
            key_ = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool open(bool object) {
        if (depth_ == 0)
            isObject = object;
        else
            member(nullptr);
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    // A value at the top level of the object; the last of duplicate members
    // wins, as it does for the platform's JSON reader.
    bool member(const std::string* text) {
        if (depth_ != 1 || !isObject)
            return true;
        auto* target = key_ == "u" ? &user : key_ == "p" ? &pass : nullptr;
        if (target)
            *target = text ? std::optional<std::string>(*text) : std::nullopt;
        return true;
    }

    size_t depth_ = 0;
    std::string key_;
};

std::optional<std::string> compact(std::string_view user, std::string_view pass) {
    try {
        Json pair = Json::object();
        pair["u"] = std::string(user);
        pair["p"] = std::string(pass);
        return pair.dump();
    } catch (const Json::exception&) {
        return std::nullopt; // text that is not UTF-8
    }
}

} // namespace

std::optional<std::string> CredPair::write(std::string_view user, std::string_view pass) {
    return compact(user, pass);
}

std::string CredPair::read(std::string_view stored) {
    PairReader reader;
    bool parsed = false;
    try {
        parsed = Json::sax_parse(stored.begin(), stored.end(), &reader);
    } catch (const Json::exception&) {
        parsed = false;
    }
    if (!parsed || !reader.isObject || !reader.user || !reader.pass || reader.user->empty() ||
        reader.pass->empty())
        return {};
    return compact(*reader.user, *reader.pass).value_or(std::string());
}

} // namespace korvel
