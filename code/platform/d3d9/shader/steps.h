#pragma once
// Works out each record's Step and whether main is straight-line code.

#include "d3d9/shader/program.h"

namespace d3d9::shader {

// Fills program.steps and program.straight_length from program.code.
void BuildSteps(Program& program);

}  // namespace d3d9::shader
