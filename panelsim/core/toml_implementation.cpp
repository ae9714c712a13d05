// toml++'s implementation, compiled once into the program (every other file includes its
// declarations only, TOML_HEADER_ONLY=0).
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
