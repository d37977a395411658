// The process entry: starts the window system side of the layer, then hands
// over to the program's WinMain. Without a display it says so in one line
// and ends with 1: the program never started.
#include "platform/ui/layer_start.h"
#include "platform/win32.h"

int main(int argc, char **argv)
{
    std::unique_ptr<QApplication> app = vdplat::ui::StartUiLayer(argc, argv);
    if (!app)
        return 1;
    int result = WinMain(reinterpret_cast<HINSTANCE>(0x400000), nullptr, const_cast<LPSTR>(""), SW_SHOWNORMAL);
    return result;
}
