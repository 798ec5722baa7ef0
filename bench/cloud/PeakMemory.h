// The bytes this program holds through operator new, and the most it held
// since the last reset (its operator new is replaced in PeakMemory.cpp).
#pragma once

#include <cstddef>

std::size_t liveBytes();
std::size_t peakBytes();
// Starts a new peak at what is held now.
void resetPeak();
