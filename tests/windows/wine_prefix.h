#pragma once

// Moved to the test support; tst_wine_login_proxy.cpp still includes it by
// this name until it includes support/wine_prefix.h itself.
#include "support/wine_prefix.h"
