// How many frames a --duration makes at a rate: a play or a file holds at least one.
#pragma once
#include <windows.h>

// The longest --duration taken (about 31 years): its time in 100 ns units stays far from
// what a REFERENCE_TIME holds.
constexpr double MAX_DURATION_SECONDS = 1e9;

// dblSeconds at dwRate in whole frames (rounded) in dblFrames; says why and returns false when
// that is less than one frame.
bool FramesOfDuration(double dblSeconds, DWORD dwRate, double& dblFrames);
