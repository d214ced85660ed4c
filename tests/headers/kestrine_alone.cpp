// The C++ owners' header compiles alone as C++17, with nothing before it.
#include <kestrine.hpp>

#include <type_traits>

static_assert(std::is_nothrow_move_constructible_v<kestrine::Store>);
static_assert(!std::is_copy_constructible_v<kestrine::Store>);
