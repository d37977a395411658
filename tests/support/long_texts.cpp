#include "support/long_texts.h"

#include "platform/version/package_lookup.h"

#include <fstream>

namespace vdtest {

namespace {

// `pattern` again and again, cut to 255 bytes.
std::string Repeated(const std::string &pattern)
{
    std::string text;
    while (text.size() < 255)
        text += pattern;
    text.resize(255);
    return text;
}

}  // namespace

// A name with no space to break at for most of its length, as a deleted
// memory file's name has.
std::string LongTextsProcess::ParentName()
{
    return "memfd:sealed-" + Repeated("91173221a7ea").substr(0, 242);
}

std::string LongTextsProcess::Description()
{
    return Repeated("Wide description words ");
}

std::string LongTextsProcess::Version()
{
    return Repeated("1:2.3.4~rc5+dfsg-6ubuntu7.8.");
}

LongTextsProcess::LongTextsProcess(vdplat::ScriptedSource &source)
{
    const std::string program = files_.Path() + "/longtexts";
    std::ofstream(program) << "not a program\n";
    FixturePackage package;
    package.name = "longtexts";
    package.description = Description();
    package.version = Version();
    dpkg_.Install({{package, {program}}});
    version::SetPackageRoot(dpkg_.Root());
    source.Add(kParentId, 0, 1, "/usr/bin/" + ParentName());
    source.Add(kId, kParentId, 2, program).modules = {vdplat::ModuleInfo{0x400000, 65536, "longtexts", program}};
}

LongTextsProcess::~LongTextsProcess()
{
    version::SetPackageRoot("/");
}

}  // namespace vdtest
