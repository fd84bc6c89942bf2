// Resource identifiers of the module.
#pragma once

#define IDR_TONEWELL_FILTER 101
#define IDR_TONEWELL_PP 105
#define IDR_TONEWELL_ABOUT 110

#define IDS_PROJNAME 100
// The pages' strings are in pages/PageResources.h.
