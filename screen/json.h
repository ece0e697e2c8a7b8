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
