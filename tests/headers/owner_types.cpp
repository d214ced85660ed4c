// The owners are distinct types: none is made from another library's owner,
// from another kind of the same library, or from a bare handle without
// saying so, and none hands its handle out unasked; only a move passes one
// on.
#include <kestrine.hpp>
#include <movira.hpp>
#include <vantel.hpp>

#include <type_traits>

namespace {

template <class From, class To>
constexpr bool kConverts = std::is_convertible_v<From, To> || std::is_constructible_v<To, From> ||
                           std::is_assignable_v<To&, From>;

static_assert(!kConverts<kestrine::Store, movira::Video>);
static_assert(!kConverts<kestrine::Store&, movira::Video>);
static_assert(!kConverts<movira::Video, kestrine::Store>);
static_assert(!kConverts<vantel::Encoder, movira::Video>);
static_assert(!kConverts<vantel::Encoder, kestrine::Store>);
static_assert(!kConverts<vantel::Encoder, vantel::Decoder>);
static_assert(!kConverts<vantel::Decoder, vantel::Encoder>);

// A bare handle is taken over only when asked for (explicit).
static_assert(std::is_constructible_v<movira::Video, void*>);
static_assert(!std::is_convertible_v<void*, movira::Video>);
static_assert(!std::is_convertible_v<void*, kestrine::Store>);
static_assert(!std::is_convertible_v<void*, vantel::Encoder>);

// Nor does an owner turn back into one, or into a number.
static_assert(!std::is_convertible_v<movira::Video, void*>);
static_assert(!std::is_convertible_v<kestrine::Store, void*>);
static_assert(!std::is_convertible_v<vantel::Decoder, void*>);
static_assert(!std::is_convertible_v<movira::Video, bool>);

// Move-only.
static_assert(!std::is_copy_constructible_v<movira::Video> &&
              !std::is_copy_assignable_v<movira::Video>);
static_assert(!std::is_copy_constructible_v<kestrine::Store> &&
              !std::is_copy_assignable_v<kestrine::Store>);
static_assert(!std::is_copy_constructible_v<vantel::Encoder> &&
              !std::is_copy_assignable_v<vantel::Encoder>);
static_assert(std::is_nothrow_move_assignable_v<movira::Video>);
static_assert(std::is_nothrow_move_assignable_v<kestrine::Store>);
static_assert(std::is_nothrow_move_assignable_v<vantel::Decoder>);

}  // namespace
