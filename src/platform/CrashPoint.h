#pragma once
// Fault injection for tests of interrupted work: with ZENQ_CRASH_POINT set to a point's name the process
// kills itself (SIGKILL, as a user's kill -9) when it reaches that point. Unset, nothing happens.
namespace platform {

void crashPoint(const char *name);
// A numbered point of a series, named "name-number" ("journal-step-3").
void crashPoint(const char *name, long long number);

} // namespace platform
