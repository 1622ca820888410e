#pragma once
// Product settings shown in the machine window and the About box.
#include <string>

#include "res/Version.h"

namespace product {
inline constexpr const char* kName = "Quintarra";
inline constexpr const char* kWebAddress = "www.quintarra.example";
inline constexpr const char* kEmail = "info@quintarra.example";
inline constexpr const char* kMakerLine = "Quintarra Games, Example Street 1, Example Town";
// The About box's maker lines: the maker's name, address and rights.
inline constexpr const char* kMakerName = "Quintarra Games";
inline constexpr const char* kMakerAddress = "Example Street 1, Example Town";
inline constexpr const char* kRightsLine = "All rights reserved.";

// What every program's --version prints: "quintarra-sim (Quintarra) 1.0".
inline std::string VersionLine(const std::string& program) {
    return program + " (" + kName + ") " + kVersion;
}
}  // namespace product
