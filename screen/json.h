// The JSON document of a screen (--json FILE), its fields listed in
// zavrix-screen(1).
#pragma once

#include "screen/engine.h"

#include <cstdio>
#include <string>

// The document's version: raised whenever a field changes meaning or goes.
inline constexpr int jsonVersion = 1;

// text as a JSON string, quotes included.
std::string jsonString(const std::string &text);

// Writes the document of s, whose exit status is status; false when a
// write failed.
bool writeJson(std::FILE *out, const Screen &s, int status);

// The document of s in one line, ending in a line feed (--json-lines).
std::string jsonLine(const Screen &s, int status);

// True, with error saying so, when path is a symbolic link of a user other
// than this one or root: planted where others may write, it would have the
// screen write to any file it likes. Neither --json nor --json-lines follows
// one.
bool plantedLink(const std::string &path, std::string &error);

// Opens path to append documents to, created with mode 0644 where missing;
// a planted link (plantedLink) is refused. The descriptor, or -1 with error
// saying why.
int openJsonLines(const std::string &path, std::string &error);

// Appends line with one write(2) to fd from openJsonLines, and closes it:
// documents of screens appending at once stay whole lines. False when the
// write failed or was short.
bool appendJsonLine(int fd, const std::string &line);
