/*
 * Exposes running applications and accessibility elements to Lua as userdata that hold C++ objects
 * by value. Registration only leaves two openers with the sandbox; requiring a module runs its
 * opener, which defines the metatable and returns the table of module functions. Calls from a
 * script then unwrap their arguments with the check functions, query the platform classes and push
 * the results as plain Lua values or as new userdata. Lua's collector owns those objects and
 * destroys them through the metatable's __gc.
 */
#include "final-cut-agent/automation/module/LuaNativeModules.h"

#include "final-cut-agent/automation/module/LuaSandbox.h"
#include "platform/accessibility/AccessibilityElement.h"
#include "platform/accessibility/RunningApplication.h"

#include <lua.hpp>

#include <new>

namespace quorvel {

namespace {

// Each string is both the name a script passes to require and the registry key of the metatable.
// Creating, tagging and checking userdata must use the same one.
constexpr const char *applicationType = "hs.application";
constexpr const char *elementType = "hs.axuielement";

// The length is passed along, so a zero character inside the text does not cut it short.
void pushText(lua_State *L, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    lua_pushlstring(L, bytes.constData(), std::size_t(bytes.size()));
}

// Userdata holding a C++ value, destroyed by __gc.
template <typename T>
T &pushObject(lua_State *L, const char *type, T value)
{
    // Lua supplies raw memory and the value is constructed in place. The metatable is attached
    // last, so __gc cannot run on memory that holds no object yet. The type must already be
    // defined, which the openers do before they hand out any function.
    void *memory = lua_newuserdatauv(L, sizeof(T), 0);
    T *object = new (memory) T(std::move(value));
    luaL_setmetatable(L, type);
    return *object;
}

// Runs the destructor alone, since the memory belongs to Lua and the collector frees it
// afterwards.
template <typename T>
int destroyObject(lua_State *L)
{
    static_cast<T *>(lua_touserdata(L, 1))->~T();
    return 0;
}

// Raises a Lua error when the argument is not userdata of this type, so callers need no check of
// their own. The reference leads into memory owned by Lua and is good while the userdata stays on
// the stack or is otherwise reachable.
RunningApplication &checkApplication(lua_State *L, int index)
{
    return *static_cast<RunningApplication *>(luaL_checkudata(L, index, applicationType));
}

AccessibilityElement &checkElement(lua_State *L, int index)
{
    return *static_cast<AccessibilityElement *>(luaL_checkudata(L, index, elementType));
}

void pushApplication(lua_State *L, const RunningApplication &application)
{
    pushObject(L, applicationType, application);
}

void pushElement(lua_State *L, const AccessibilityElement &element)
{
    pushObject(L, elementType, element);
}

void pushApplications(lua_State *L, const std::vector<RunningApplication> &applications)
{
    lua_createtable(L, int(applications.size()), 0);
    int position = 1;
    for (const auto &application : applications) {
        pushApplication(L, application);
        // Stores the application at the next position, counted from 1 as Lua does, and pops it,
        // which leaves the table on top for the next round.
        lua_rawseti(L, -2, position++);
    }
}

int runningApplications(lua_State *L)
{
    pushApplications(L, RunningApplication::all());
    return 1;
}

// Compares identifiers exactly, including case. Without a match the script gets an empty table,
// not nil.
int applicationsForBundleID(lua_State *L)
{
    const QString bundleIdentifier = QString::fromUtf8(luaL_checkstring(L, 1));
    std::vector<RunningApplication> matching;
    for (const auto &application : RunningApplication::all())
        if (application.bundleIdentifier == bundleIdentifier)
            matching.push_back(application);
    pushApplications(L, matching);
    return 1;
}

int applicationPid(lua_State *L)
{
    lua_pushinteger(L, checkApplication(L, 1).processIdentifier);
    return 1;
}

int applicationBundleID(lua_State *L)
{
    pushText(L, checkApplication(L, 1).bundleIdentifier);
    return 1;
}

int applicationName(lua_State *L)
{
    pushText(L, checkApplication(L, 1).localizedName);
    return 1;
}

int applicationToString(lua_State *L)
{
    const auto &application = checkApplication(L, 1);
    lua_pushfstring(L, "hs.application: %s (%d)", application.localizedName.toUtf8().constData(),
                    int(application.processIdentifier));
    return 1;
}

int systemWideElement(lua_State *L)
{
    pushElement(L, AccessibilityElement::systemWide());
    return 1;
}

int applicationElement(lua_State *L)
{
    // Only a Lua integer is taken as a process identifier. A float such as 12.0 or the string "12"
    // goes to the application check and raises an error there.
    const qint64 pid = lua_isinteger(L, 1) ? lua_tointeger(L, 1) : checkApplication(L, 1).processIdentifier;
    pushElement(L, AccessibilityElement::application(pid));
    return 1;
}

// Pushes exactly one Lua value whatever the variant holds, which is why callers can return 1. An
// empty value becomes nil.
void pushValue(lua_State *L, const AccessibilityValue &value)
{
    std::visit(
        [L](const auto &held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                lua_pushnil(L);
            } else if constexpr (std::is_same_v<T, QString>) {
                pushText(L, held);
            } else if constexpr (std::is_same_v<T, double>) {
                lua_pushnumber(L, held);
            } else if constexpr (std::is_same_v<T, AccessibilityElement>) {
                pushElement(L, held);
            } else if constexpr (std::is_same_v<T, QPointF>) {
                // Points and sizes as the Lua bridge's geometry tables: {x, y} and {w, h}.
                lua_createtable(L, 0, 2);
                lua_pushnumber(L, held.x());
                // Setting a field pops the number just pushed, so the table is back on top when
                // the next one is added.
                lua_setfield(L, -2, "x");
                lua_pushnumber(L, held.y());
                lua_setfield(L, -2, "y");
            } else if constexpr (std::is_same_v<T, QSizeF>) {
                lua_createtable(L, 0, 2);
                lua_pushnumber(L, held.width());
                lua_setfield(L, -2, "w");
                lua_pushnumber(L, held.height());
                lua_setfield(L, -2, "h");
            } else {
                // The branch for what the tests above leave over: a list of elements, turned into
                // an array counted from 1. A new alternative in the variant would land here too,
                // so it needs its own test first.
                lua_createtable(L, int(held.size()), 0);
                int position = 1;
                for (const auto &element : held) {
                    pushElement(L, element);
                    lua_rawseti(L, -2, position++);
                }
            }
        },
        value.value);
}

int elementAttributeValue(lua_State *L)
{
    const auto &element = checkElement(L, 1);
    pushValue(L, element.attributeValue(QString::fromUtf8(luaL_checkstring(L, 2))));
    return 1;
}

int elementAttributeNames(lua_State *L)
{
    const QStringList names = checkElement(L, 1).attributeNames();
    lua_createtable(L, int(names.size()), 0);
    for (int i = 0; i < names.size(); ++i) {
        pushText(L, names[i]);
        // Qt counts from 0 and Lua from 1, so name 0 goes to position 1.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int elementSetTimeout(lua_State *L)
{
    checkElement(L, 1).setMessagingTimeout(luaL_checknumber(L, 2));
    // Drops everything but the element and returns it, so a script can chain calls, as in
    // element:setTimeout(1):attributeValue("AXRole").
    lua_settop(L, 1);
    return 1;
}

// Backs == in scripts. Each push makes new userdata, so without this two handles to the same
// element would compare as different.
int elementEquals(lua_State *L)
{
    lua_pushboolean(L, checkElement(L, 1) == checkElement(L, 2));
    return 1;
}

int elementToString(lua_State *L)
{
    // Asks the element for its role at the time of the call, so converting an element to a string
    // costs an accessibility read.
    const AccessibilityValue role = checkElement(L, 1).attributeValue(QStringLiteral("AXRole"));
    lua_pushfstring(L, "hs.axuielement: %s", role.text().toUtf8().constData());
    return 1;
}

// A metatable whose __index holds the methods, and which names the type.
void defineType(lua_State *L, const char *type, const luaL_Reg *methods, const luaL_Reg *metamethods)
{
    // Registers the metatable under the type's name, the key that luaL_setmetatable and
    // luaL_checkudata look up. The stack ends as it began.
    luaL_newmetatable(L, type);
    luaL_setfuncs(L, metamethods, 0);
    lua_newtable(L);
    luaL_setfuncs(L, methods, 0);
    // Methods sit in a table of their own, so a script's element:name() lookup does not reach __gc
    // or the other metamethods.
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

int openApplication(lua_State *L)
{
    // "name" and "title" are two names for the same function.
    const luaL_Reg methods[] = {{"pid", applicationPid}, {"bundleID", applicationBundleID},
                                {"name", applicationName}, {"title", applicationName}, {nullptr, nullptr}};
    const luaL_Reg metamethods[] = {{"__gc", destroyObject<RunningApplication>}, {"__tostring", applicationToString},
                                    {nullptr, nullptr}};
    defineType(L, applicationType, methods, metamethods);
    const luaL_Reg functions[] = {{"runningApplications", runningApplications},
                                  {"applicationsForBundleID", applicationsForBundleID}, {nullptr, nullptr}};
    // luaL_newlib takes the table's size from the array type, so the list must stay a real array
    // here and not become a pointer.
    luaL_newlib(L, functions);
    return 1;
}

int openAXUIElement(lua_State *L)
{
    const luaL_Reg methods[] = {{"attributeValue", elementAttributeValue}, {"attributeNames", elementAttributeNames},
                                {"setTimeout", elementSetTimeout}, {nullptr, nullptr}};
    const luaL_Reg metamethods[] = {{"__gc", destroyObject<AccessibilityElement>}, {"__eq", elementEquals},
                                    {"__tostring", elementToString}, {nullptr, nullptr}};
    defineType(L, elementType, methods, metamethods);
    const luaL_Reg functions[] = {{"systemWideElement", systemWideElement}, {"applicationElement", applicationElement},
                                  {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

} // namespace

void registerLuaNativeModules(LuaSandbox &sandbox)
{
    sandbox.addPreload(applicationType, openApplication);
    sandbox.addPreload(elementType, openAXUIElement);
}

} // namespace quorvel
