// The window system side of a benchmark starts as the program starts it,
// offscreen, with settings and runtime files kept in a folder of their own,
// away from the user's.
#ifndef VINDREL_BENCH_OFFSCREEN_H
#define VINDREL_BENCH_OFFSCREEN_H

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace vdbench {

// Sets the offscreen platform, XDG_CONFIG_HOME and XDG_RUNTIME_DIR; answers
// the folder, for the benchmark to remove at its end, or an empty text (with
// a line on standard error) when it cannot be made.
inline std::string UseOffscreenFolders()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    char folder[] = "/tmp/vindrel-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return std::string();
    }
    setenv("XDG_CONFIG_HOME", folder, 1);
    std::string runtimeDir = std::string(folder) + "/runtime";
    mkdir(runtimeDir.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    return folder;
}

}  // namespace vdbench

#endif
