/*
 * Keeps every image list in one process-wide map keyed by the numeric handle ImageList_Create
 * hands out. Each list holds its image size and a growing vector of QIcon copies.
 * ImageList_ReplaceIcon fills a list from icons loaded through LoadIconA, and the read-only
 * lookups let callers draw them. Lookups through FindList set ERROR_INVALID_HANDLE on a bad
 * handle, whereas ImageListIcon and ImageListSize answer empty values without setting an error.
 */
#include "platform/ui/image_list.h"

#include "platform/ui/icons.h"

#include <map>
#include <vector>

namespace vdplat::ui {

namespace {

struct ImageList {
    int cx;
    int cy;
    std::vector<QIcon> icons;
};

struct ImageListTable {
    std::map<std::uintptr_t, ImageList> lists;
    std::uintptr_t next = 0x40010;
};

ImageListTable &Lists()
{
    static ImageListTable table;
    return table;
}

ImageList *FindList(HIMAGELIST handle)
{
    auto found = Lists().lists.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == Lists().lists.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &found->second;
}

}  // namespace

QIcon ImageListIcon(HIMAGELIST list, int index)
{
    auto found = Lists().lists.find(reinterpret_cast<std::uintptr_t>(list));
    if (found == Lists().lists.end() || index < 0 || index >= static_cast<int>(found->second.icons.size()))
        return QIcon();
    return found->second.icons[static_cast<std::size_t>(index)];
}

QSize ImageListSize(HIMAGELIST list)
{
    auto found = Lists().lists.find(reinterpret_cast<std::uintptr_t>(list));
    if (found == Lists().lists.end())
        return QSize();
    return QSize(found->second.cx, found->second.cy);
}

}  // namespace vdplat::ui

using namespace vdplat::ui;

HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow)
{
    (void)flags;
    // Sizes must lie in 1..256; cInitial and cGrow are only checked here, and flags are ignored.
    if (cx <= 0 || cy <= 0 || cx > 256 || cy > 256 || cInitial < 0 || cGrow < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::uintptr_t value = Lists().next;
    // Handles step by 4 from 0x40010, and since the counter only rises none is handed out twice.
    Lists().next += 4;
    Lists().lists[value] = ImageList{cx, cy, {}};
    return reinterpret_cast<HIMAGELIST>(value);
}

int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon)
{
    ImageList *list = FindList(himl);
    const QIcon *icon = IconFromHandle(hicon);
    // An unknown list gets ERROR_INVALID_HANDLE from FindList, while an unknown icon gives -1 with
    // no error set here.
    if (list == nullptr || icon == nullptr)
        return -1;
    // An index of -1 appends, so on an empty list the icon lands at index 0 and 0 is returned.
    if (i == -1) {
        list->icons.push_back(*icon);
        return static_cast<int>(list->icons.size()) - 1;
    }
    if (i < 0 || i >= static_cast<int>(list->icons.size())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    list->icons[static_cast<std::size_t>(i)] = *icon;
    return i;
}

int WINAPI ImageList_GetImageCount(HIMAGELIST himl)
{
    ImageList *list = FindList(himl);
    return list == nullptr ? 0 : static_cast<int>(list->icons.size());
}
