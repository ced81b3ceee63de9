// Planted by the layering test: the helpers may not reach up into the engine.
#include "engine/PackageExecutor.h"
