#pragma once

namespace squalion
{

/** Four single-precision values in one vector register (SSE on x86-64). Arithmetic on it is
    lane by lane with the same IEEE rounding as on a float, so a lane computes exactly what
    the same expression computes on floats. */
typedef float Float4 __attribute__ ((vector_size (16)));

/** x in every lane. */
inline Float4 splat (float x) noexcept { return Float4 { x, x, x, x }; }

} // namespace squalion
