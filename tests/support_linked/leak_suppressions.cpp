#include <dlfcn.h>

// The SQLite driver loads the driver manager's installer library to read its
// data source and leaves that library's settings cache behind, then unloads
// it. Holding the library loaded lets the leak checker name it and pass over
// what belongs to it. The PostgreSQL driver keeps the parameter descriptions of
// a prepared statement whose execution failed (a missing table, a duplicate
// key) after the statement is freed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libodbcinst.so\nleak:psqlodbcw.so\n"; }
static void* const g_keep_odbcinst = dlopen("libodbcinst.so.2", RTLD_LAZY | RTLD_LOCAL);
