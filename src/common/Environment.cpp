/*
 * Answers lookups straight from getenv, whose text callers must not free.
 */
#include "common/Environment.h"

#include <cstdlib>

const char* ProcessEnvironment::lookup(const char* name) const {
    return std::getenv(name);
}
