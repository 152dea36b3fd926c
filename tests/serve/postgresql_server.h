#pragma once
#include <string>

// A PostgreSQL server of the test program's own: initdb in a temporary
// directory, pg_ctl start on a unix socket there (no TCP port), stopped and
// removed when the program ends. Run as the postgres user when the tests run
// as root, which PostgreSQL refuses.
namespace serve_tests {

// A postgresql:// URL of a database of its own, empty, on the server
// (started at the first call); "" with the reason when no server can be had
// here (PostgreSQL is not installed, or it would not start).
std::string fresh_postgresql_database(std::string& skip_reason);

}  // namespace serve_tests
