// SPDX-License-Identifier: MIT
#include "platform/env.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace tx::platform {

namespace {

// A variable that is unset and one set to the empty string both give the fallback, so exporting an
// empty value brings back the default.
std::string env_or(const std::string& name, const std::string& fallback) {
    const char* v = std::getenv(name.c_str());
    return (v && *v) ? std::string(v) : fallback;
}

}  // namespace

std::string mirlo_dir() {
    return env_or("TAVRINEX_MIRLO_DIR", "/var/log/MIRLO");
}

std::string com_device_path(unsigned n) {
    // n counts from 1, as the COM numbers do: COM1 reads $TAVRINEX_COM1 and otherwise falls back
    // to /dev/ttyS0.
    return env_or("TAVRINEX_COM" + std::to_string(n), "/dev/ttyS" + std::to_string(n - 1));
}

std::string lpt_device_path(unsigned n) {
    return env_or("TAVRINEX_LPT" + std::to_string(n), "/dev/lp" + std::to_string(n - 1));
}

std::string com_ip_address(unsigned n) {
    std::string text = env_or("TAVRINEX_COM" + std::to_string(n) + "_IP", "");
    in_addr addr{};
    // Text that inet_pton does not take as an IPv4 address gives an empty result, the same as an
    // unset variable.
    if (text.empty() || inet_pton(AF_INET, text.c_str(), &addr) != 1) return {};
    char out[INET_ADDRSTRLEN];
    // The text is rebuilt from the parsed address, so the caller gets inet_ntop's form and not the
    // raw value.
    inet_ntop(AF_INET, &addr, out, sizeof out);
    return out;
}

}  // namespace tx::platform
