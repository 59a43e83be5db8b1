// SPDX-License-Identifier: MIT
#pragma once
// Where the Windows names of the system live on this machine.

#include <string>

namespace tx::platform {

// The log folder that stands for C:\MIRLO: $TAVRINEX_MIRLO_DIR, else /var/log/MIRLO.
std::string mirlo_dir();

// COMn: $TAVRINEX_COMn, else /dev/ttyS<n-1>. LPTn: $TAVRINEX_LPTn, else /dev/lp<n-1>.
std::string com_device_path(unsigned n);
std::string lpt_device_path(unsigned n);

// The dotted IPv4 address in $TAVRINEX_COMn_IP; empty when unset or not a dotted address.
std::string com_ip_address(unsigned n);

}  // namespace tx::platform
