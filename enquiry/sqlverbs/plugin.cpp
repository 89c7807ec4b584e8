// The sqlverbs plug-in: the SQL commands of the sqlcommands library, linked in whole so that every command
// export of the library is an export of the plug-in.
namespace {
[[maybe_unused]] constexpr const char* kLibrary = "sqlverbs";
}
