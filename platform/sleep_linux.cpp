/*
 * Suspends the calling thread through the standard library's steady wait.
 */
#include "platform/sleep.h"

#include <chrono>
#include <thread>

namespace platform {

void sleep_ms(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace platform
