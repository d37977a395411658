// The script's tokens, after the preprocessor lines (#define, #include,
// #ifdef, #ifndef, #else, #endif) have been obeyed and defined names replaced
// by their values.
#ifndef VDRC_RC_LEXER_H
#define VDRC_RC_LEXER_H

#include "rc_script.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vdrc {

enum class TokenKind { Name, Number, String, Punct, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;         // name, decoded string bytes, or the punctuation character
    std::int64_t number = 0;  // for numbers
    SourcePlace place;
    std::string macro;        // the defined name this token came from, if any
};

struct Preprocessor {
    std::map<std::string, std::vector<Token>> defines;
    std::vector<std::string> inputs;  // files read, in order
    int includeDepth = 0;
};

// Appends the tokens of `text` (read from `fileName`) to `out`. Headers named
// by #include "..." are read from `baseDir`. Throws CompileError.
void LexText(const std::string &text, const std::string &fileName, const std::string &baseDir,
             Preprocessor &pp, std::vector<Token> &out);

// Reads a whole file; throws CompileError naming `from` when it cannot.
std::string ReadWholeFile(const std::string &path, const SourcePlace &from);

// The folder part of a path ("" for a bare name), and a name joined to a folder.
std::string FolderOf(const std::string &path);
std::string JoinPath(const std::string &folder, const std::string &name);

}  // namespace vdrc

#endif
