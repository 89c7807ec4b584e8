// UpdateAlkisATX: placeholder texts of imported ALKIS objects become attribute texts that show the attribute
// the model database names for the object's kind (its two object keys) and the text's drawing keys:
// Objects (ObjectID, Objectkey "k1,k2") -> ObjectsComponents (ComponentsID of type "ATX" with the text's
// dky as ComponentsValue) -> ModelText (TextContent for the text's dka). Every value goes to the database as
// a bound parameter. One undo step a run.
#include <cstdio>
#include <string>
#include <vector>

#include "alkis/alkis_common.h"
#include "core.h"
#include "edit.h"

using namespace spezial::alkis;

namespace {

constexpr int16_t kSqlVarchar = 12;
constexpr int16_t kSqlInteger = 4;
constexpr std::size_t kValueRoom = 79;
constexpr std::size_t kContentRoom = 77; // the content "%" + TextContent + "%" fits 79 characters

// A value read from the model database goes back as a number when it is one, so that it meets an integer
// key column on every server, else as text.
ExtdbParam bound(const std::string& value) {
    bool digits = !value.empty() && value.size() < 10;
    for (char c : value)
        digits = digits && c >= '0' && c <= '9';
    return ExtdbParam{value.c_str(), digits ? kSqlInteger : kSqlVarchar};
}

bool alkis_queryFirstValue(WorkFile* ctx, ExtdbConnection* connection, const char* statement,
                           const std::vector<ExtdbParam>& params, std::string& value) {
    value.clear();
    char*** rows = nullptr;
    int rowCount = 0, columnCount = 0;
    int status = EXTDBexternQueryString(DBgetIOpipes(ctx), connection, statement, params.data(),
                                        static_cast<int>(params.size()), &rows, &rowCount, &columnCount);
    bool found = status == 0 && rows && rowCount >= 1 && columnCount >= 1 && rows[0] && rows[0][0];
    if (found) value = rows[0][0];
    if (rows) EXTDBfreeResults(rows, rowCount, columnCount);
    return found;
}

int alkis_textContentFromModel(WorkFile* ctx, ExtdbConnection* connection, DBObject* object, DBText* text) {
    IOPipes* out = DBgetIOpipes(ctx);
    int16_t keys[10] = {};
    int count = 10;
    if (DBreturnObjectKeys(object, &count, keys) != 0 || count != 2) return 1;
    char keyText[32];
    std::snprintf(keyText, sizeof keyText, "%d,%d", keys[0], keys[1]);
    TextSettings ts{};
    if (DBreturnTextSettings(text, &ts, 1) != 0) return 1;
    const std::string dky = std::to_string(ts.dky), dka = std::to_string(ts.dka);

    std::string objectId, componentId, content;
    if (!alkis_queryFirstValue(ctx, connection, "SELECT ObjectID FROM Objects WHERE Objectkey = ?",
                               {ExtdbParam{keyText, kSqlVarchar}}, objectId) ||
        objectId.size() > kValueRoom) {
        IOwprintf(out, "Fehler: Keys %s fehlen im Datenmodell\n", keyText);
        return 1;
    }
    if (!alkis_queryFirstValue(
            ctx, connection,
            "SELECT ComponentsID FROM ObjectsComponents WHERE ObjectID = ? AND "
            "ComponentsType = ? AND ComponentsValue = ?",
            {bound(objectId), ExtdbParam{"ATX", kSqlVarchar}, ExtdbParam{dky.c_str(), kSqlInteger}},
            componentId) ||
        componentId.size() > kValueRoom) {
        IOwprintf(out, "Fehler: Komponente fehlt im Datenmodell\n");
        return 1;
    }
    if (!alkis_queryFirstValue(ctx, connection,
                               "SELECT TextContent FROM ModelText WHERE ComponentsID = ? AND TextDKA = ?",
                               {bound(componentId), ExtdbParam{dka.c_str(), kSqlInteger}}, content)) {
        IOwprintf(out, "Fehler: Komponente fehlt im Datenmodell\n");
        return 1;
    }
    if (content.size() > kContentRoom) {
        // A cut attribute name would name another attribute: the text stays as it is.
        SYSmessageEx(ctx, "UpdateAlkisATX", 2, MSG_WARNING, nullptr, content.c_str());
        return 1;
    }
    DBtransactionKeepObject(ctx, object);
    TextSettings flags{};
    flags.flags = static_cast<uint16_t>(ts.flags | 1);
    DBmodifyTextSettings(text, TM_FLAGS, &flags, 1);
    DBmodifyTextString(text, ("%" + content + "%").c_str());
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult UpdateAlkisATX(int argc, char** argv, WorkFile* ctx) {
    const char* defaultText = SYShasValueSwitchText(argc, argv, "DefaultText");
    const char* name = SYShasValueSwitchText(argc, argv, "ODBC");
    if (!defaultText || !name) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    if (!*name) {
        SYSmessageEx(ctx, "ALBimport", 7, MSG_WARNING, nullptr);
        return 1;
    }
    ExtdbConnection* connection = EXTDBgetConnection(name);
    if (!connection) {
        SYSmessageEx(ctx, "ALBimport", 18, MSG_WARNING, nullptr, name);
        return 1;
    }
    const std::string placeholder = defaultText;
    AlkisStep step(ctx, "UpdateAlkisATX");
    for (DBObject* o : alkis_selection(ctx)) {
        std::vector<DBText*> candidates;
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t))
            if (alkis_textString(t) == placeholder) candidates.push_back(t);
        for (DBText* t : candidates)
            alkis_textContentFromModel(ctx, connection, o, t);
    }
    return 0;
}
