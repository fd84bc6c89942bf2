/*
 * Turns a duration into a rounded whole frame count, and refuses, with a message, anything under
 * one frame.
 */
#include "render/Duration.h"

#include <cmath>

#include "render/Console.h"

bool FramesOfDuration(double dblSeconds, DWORD dwRate, double& dblFrames)
{
    dblFrames = std::round(dblSeconds * dwRate);
    if (dblFrames >= 1)
        return true;
    SayError("%g s is shorter than one frame at %lu Hz", dblSeconds, (unsigned long)dwRate);
    return false;
}
