// What every byte or symbol source (the streams, the engine, the decoder)
// answers at the end of its input. Bytes themselves are always 0 to 255, never sign-extended, so
// it cannot be mistaken for one.
#pragma once

constexpr int END_OF_INPUT = -1;
