// The host's 4x4 float matrices: sixteen floats, row after row, acting on row vectors
// (a translation in elements 12..14).
#pragma once

namespace TarnMaps::ExtraStages {

// out = a x b; out may not alias a or b.
void MultiplyMatrix4(float* out, const float* a, const float* b);

}  // namespace TarnMaps::ExtraStages
