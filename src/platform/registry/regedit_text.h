// The registry file's text: the REGEDIT4 export form, which keeps each
// value's type and which a person can read and edit.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Brannor\Vindrel]
//   "Settings"=hex:a2,00,00,00,...,\    <- folded at 80 columns
//     01,00,00,...
//
// REG_SZ is written "text", REG_DWORD dword:xxxxxxxx, REG_BINARY hex:..., any
// other type (or a value its short form cannot hold exactly) hex(N):...
// Names and texts escape \\ and \" as the export form does, and, so that a
// name holding a line break still reads back, \n, \r, \t and \xHH for the
// other control bytes.
#ifndef VINDREL_PLATFORM_REGISTRY_REGEDIT_TEXT_H
#define VINDREL_PLATFORM_REGISTRY_REGEDIT_TEXT_H

#include "platform/registry/hive.h"

#include <optional>
#include <string>
#include <string_view>

namespace vdplat {

std::string FormatRegeditText(const Hive &hive);

// The whole text or nothing: a file that does not parse cleanly from its
// first line to its last is damaged, and a damaged file holds no values.
std::optional<Hive> ParseRegeditText(std::string_view text);

}  // namespace vdplat

#endif
