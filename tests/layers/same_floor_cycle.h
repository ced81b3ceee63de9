// Planted by the layering test: config and package stand on one floor, and
// package reads the configuration; config reading the package closes a cycle.
#include "package/PackageParser.h"
