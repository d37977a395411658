#ifndef VDRC_RC_CONSTANTS_H
#define VDRC_RC_CONSTANTS_H

#include <cstdint>
#include <string>

namespace vdrc {

// The value of a predefined constant (WS_*, DS_*, SS_*, BS_*, LBS_*, IDOK,
// IDCANCEL, IDC_STATIC); false for any other name.
bool LookUpConstant(const std::string &name, std::uint32_t &value);

}  // namespace vdrc

#endif
