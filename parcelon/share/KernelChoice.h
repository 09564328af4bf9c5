// SPDX-License-Identifier: MIT
// KernelChoice moved to the kernels' own folder; this header keeps the place where the callers of
// 1.0 include it.
#pragma once

#include "parcelon/kernels/KernelChoice.h"
