// Empty resource tables, linked only when the resource compiler is not part
// of the build: every lookup fails, so DialogBoxParamA answers -1 and the
// tests that need the real templates fail loudly instead of passing.
// (Named .cxx so that the src/*.cpp glob never picks it up next to the
// generated tables.)
#include "platform/ui/resources.h"

namespace vdplat {

const DialogTemplate *const g_dialogTemplates[] = {nullptr};
const int g_dialogTemplateCount = 0;
const MenuTemplate *const g_menuTemplates[] = {nullptr};
const int g_menuTemplateCount = 0;
const IconResource g_iconResources[] = {{0, nullptr, nullptr, 0}};
const int g_iconResourceCount = 0;

const DialogTemplate *FindDialogTemplate(int)
{
    return nullptr;
}

const MenuTemplate *FindMenuTemplate(int)
{
    return nullptr;
}

const IconResource *FindIconResource(int)
{
    return nullptr;
}

}  // namespace vdplat
