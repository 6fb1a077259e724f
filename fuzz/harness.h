#pragma once
// What every fuzz target shares: a scratch folder of its own, a small model
// read from a box-shaped case once, and a way to put the input bytes into a
// file the reader opens by name.

#include <string>

#include "model/model.h"

namespace tarno::fuzz {

// The scratch folder of this process (in memory where the system has one),
// removed when the process ends normally.
const std::string& scratch();

// Writes the control and grid file of a straight box channel of X x Y nodes
// and Z levels into the scratch folder.
void writeBoxCase(int X, int Y, int Z);

// A model read from the box case, built on first use and kept.
Model& boxModel();

// Writes data into the scratch folder under name.
void putFile(const char* name, const uint8_t* data, size_t size);

}  // namespace tarno::fuzz
