/*
 * Holds the fixed table that maps each credential field to its keyring account, kind and label.
 * all() builds it on first use, and of() picks a row by the field's numeric value.
 */
#include "credentials/CredSlot.h"

namespace korvel {

const std::array<CredSlot, 7>& CredSlot::all() {
    using enum CredSlot::Kind;
    // In the order of CredField, so that of() can index.
    static const std::array<CredSlot, 7> slots = {{
        {CredField::jw, "kvl.cred.jw", Pair, "Korvel: school account (kvl.cred.jw)"},
        {CredField::portal, "kvl.cred.portal", Pair,
         "Korvel: school portal account (kvl.cred.portal)"},
        {CredField::cxpwd, "kvl.cred.cxpwd", Pair,
         "Korvel: learning platform account (kvl.cred.cxpwd)"},
        {CredField::cxcookie, "kvl.cred.cxcookie", Text,
         "Korvel: learning platform cookies (kvl.cred.cxcookie)"},
        {CredField::water, "kvl.cred.water", Text,
         "Korvel: drinking-water service data (kvl.cred.water)"},
        {CredField::cw, "kvl.cred.cw", Text, "Korvel: fee payment service data (kvl.cred.cw)"},
        {CredField::xlpass, "kvl.cred.xlpass", Pair, "Korvel: laundry account (kvl.cred.xlpass)"},
    }};
    return slots;
}

// CredField::water is the fifth enumerator, value 4, and so finds the fifth row. A reordered or
// added field needs its row moved or added at the same position.
const CredSlot& CredSlot::of(CredField field) {
    return all()[static_cast<size_t>(field)];
}

} // namespace korvel
