// vdrc SCRIPT.rc -o OUTPUT.cpp [--depfile FILE]
// Compiles a resource script into the program's C++ tables. Errors go to
// standard error as file:line: message, and the exit status is 1.
#include "rc_script.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int Usage()
{
    std::cerr << "usage: vdrc SCRIPT.rc -o OUTPUT.cpp [--depfile FILE]\n";
    return 2;
}

// Writes through a temporary file and a rename, so a failed run never leaves
// a half-written output for the next build to compile.
bool WriteFileAtomically(const std::string &path, const std::string &content)
{
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << content;
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string input, output, depfile;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (arg == "--depfile" && i + 1 < argc)
            depfile = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && input.empty())
            input = arg;
        else
            return Usage();
    }
    if (input.empty() || output.empty())
        return Usage();

    try {
        vdrc::Script script = vdrc::ParseScriptFile(input);
        if (!WriteFileAtomically(output, vdrc::EmitTables(script, input))) {
            std::cerr << "vdrc: cannot write " << output << "\n";
            return 1;
        }
        if (!depfile.empty() && !WriteFileAtomically(depfile, vdrc::EmitDepfile(script, output))) {
            std::cerr << "vdrc: cannot write " << depfile << "\n";
            return 1;
        }
    } catch (const vdrc::CompileError &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
