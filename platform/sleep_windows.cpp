/*
 * Sleeps through Win32, raising negative counts to 0, since -1 would become INFINITE.
 */
#include "platform/sleep.h"

#include <windows.h>

namespace platform {

void sleep_ms(int milliseconds)
{
    ::Sleep(milliseconds > 0 ? DWORD(milliseconds) : 0);
}

} // namespace platform
