// Text forms for trace lines: converters and name tables, and dumps of platform structures.
#pragma once
#include "diagnostics/TextConverters.h"
#include "diagnostics/DSDumps.h"
