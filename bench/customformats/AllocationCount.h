// The number of allocations this program has made so far (its operator new
// is replaced in AllocationCount.cpp).
#pragma once

#include <cstddef>

std::size_t allocationCount();
