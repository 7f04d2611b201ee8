// The agent's VPN service through the "CMD_VPN" group: login, start and stop by country and
// city, and the readers of the current country, the country list, the traffic counters and
// the status. Every wrapper passes a result container and returns a kit result code.
#pragma once

#include <string>
#include <vector>

#include "kit/kit_handle.h"
#include "support/crypto/secret.h"

namespace qx {

// One entry of the agent's country list.
struct VpnCountry {
    std::string city;  // "CountryCity"
    std::string name;  // "CountryName"
    std::string code;  // "CountryCode"
};

// {"OPT": 0, "User", "Pass"}. The credentials are neither kept nor traced; the password is in
// no buffer but the wiping one the request is sent from. 4 (InvalidParameters), nothing
// sent, for a password that is not UTF-8.
int vpnLogin(KitHandle& handle, const std::string& user, const SecretBytes& password);
// {"OPT": 2, "LocalUser"}.
int vpnStop(KitHandle& handle, const std::string& localUser);

// Readers, after the kit returned 0: an empty answer gives 12 (InvalidState); an answer
// without the expected members of the expected types 20 (ParsingError), and so does a
// floating number that does not fit 32 bits. Outputs are written together or not at all.
// A null answer reads as an empty object; an answer that is not JSON, or JSON that is
// neither an object nor null, raises the JSON library's exception.

// {"OPT": 1, "Country", "City", "LocalUser"}: the connection's country, in the output order
// code, name, city.
int vpnStart(KitHandle& handle, const std::string& localUser, const std::string& country,
             const std::string& city, std::string& countryCode, std::string& countryName,
             std::string& countryCity);
// {"OPT": 3, "LocalUser"}: as vpnStart.
int vpnGetCurrentCountry(KitHandle& handle, const std::string& localUser, std::string& countryCode,
                         std::string& countryName, std::string& countryCity);
// {"OPT": 4, "LocalUser"}: one entry appended per element of "CountryList" (the output is
// never cleared). An element without its three strings raises the JSON library's exception,
// the entries before it staying appended.
int vpnGetCountries(KitHandle& handle, const std::string& localUser,
                    std::vector<VpnCountry>& countries);
// {"OPT": 5 / 6, "LocalUser"}: numbers as unsigned 32-bit (an integer keeps its low 32 bits,
// a fraction is truncated).
int vpnGetTrafficCounters(KitHandle& handle, const std::string& localUser, unsigned& consumed,
                          unsigned& limit);
int vpnGetStatus(KitHandle& handle, const std::string& localUser, unsigned& status);

}  // namespace qx
