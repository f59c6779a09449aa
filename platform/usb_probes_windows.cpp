#include "platform/usb_probes.h"

namespace platform {

std::vector<UsbProbe> list_usb_probes(const std::string &)
{
    // The Linux side reads the USB tree that sysfs lays out. Windows keeps the same facts in
    // its device-setup database (SetupAPI), which this build does not read yet: no probe is
    // listed, and the debug server still finds an attached probe by itself.
    return {};
}

} // namespace platform
