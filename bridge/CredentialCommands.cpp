/*
 * Turns two tables of slots into command handlers: each row ties a store field to its four
 * commands, and a loop routes them to run on a worker. Account slots save two values, text slots
 * one. The names must be among those CommandTable knows, since routing refuses others and the
 * result is not looked at here.
 */
#include "bridge/CredentialCommands.h"

namespace korvel {
namespace {

using Args = CommandTable::Args;
using Field = CredStore::Field;

// Rows are filled by position, load before save; TextCommands has save before load, so a row
// cannot move between the tables unchanged.
struct PairCommands {
    Field field;
    const char *load, *save, *state, *clear;
};

struct TextCommands {
    Field field;
    const char *save, *load, *state, *clear;
};

} // namespace

void CredentialCommands::route(CommandTable& table, CredStore store) {
    static const PairCommands pairs[] = {
        {Field::jw, "loadCred", "saveCred", "credState", "clearCred"},
        {Field::portal, "loadPortalCred", "savePortalCred", "portalCredState", "clearPortalCred"},
        {Field::cxpwd, "loadCxPwd", "saveCxPwd", "cxPwdState", "clearCxPwd"},
        {Field::xlpass, "loadXlPwd", "saveXlPwd", "xlPwdState", "clearXlPwd"},
    };
    static const TextCommands texts[] = {
        {Field::water, "saveWater", "loadWater", "waterState", "clearWater"},
        {Field::cw, "saveCw", "loadCw", "cwState", "clearCw"},
        {Field::cxcookie, "cxSave", "cxLoad", "cxState", "cxClear"},
    };

    for (const auto& row : pairs) {
        const Field f = row.field;
        // The store and the field are captured by value, because the handler runs on a worker
        // after this function and its locals are gone.
        table.routeInBackground(row.load, [store, f](const Args&) { return store.load(f); });
        table.routeInBackground(row.save, [store, f](const Args& args) {
            return store.save(f, CommandTable::arg(args, 0), CommandTable::arg(args, 1));
        });
        table.routeInBackground(row.state, [store, f](const Args&) { return store.state(f); });
        table.routeInBackground(row.clear, [store, f](const Args&) { return store.clear(f); });
    }
    for (const auto& row : texts) {
        const Field f = row.field;
        table.routeInBackground(row.save, [store, f](const Args& args) {
            const auto& text = CommandTable::arg(args, 0);
            // A missing argument reads as empty too, so both are refused before the store is
            // touched. The state command below reports empty text as "none".
            if (text.empty())
                return std::string("fail: 没有可存的内容");
            return store.put(f, text);
        });
        table.routeInBackground(row.load, [store, f](const Args&) { return store.get(f); });
        table.routeInBackground(row.state, [store, f](const Args&) {
            return std::string(store.get(f).empty() ? "none" : "ok");
        });
        table.routeInBackground(row.clear, [store, f](const Args&) { return store.clear(f); });
    }
}

} // namespace korvel
