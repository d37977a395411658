// The process entry: hands over to the program's WinMain.
#include "platform/win32.h"

int main()
{
    return WinMain(nullptr, nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
}
