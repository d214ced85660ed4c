// The C++ owners' header compiles alone as C++17, with nothing before it.
#include <vantel.hpp>

#include <type_traits>

static_assert(std::is_nothrow_move_constructible_v<vantel::Encoder>);
static_assert(!std::is_copy_constructible_v<vantel::Encoder>);
