#pragma once
// The store file. One root element, every value an attribute:
//
//   <kestrine version="1" frameRate="25" frameCount="0">
//     <keyframe name="120" pos="0.25"/>            (any number, in order)
//     <sequence name="A"> <step .../> x 32 </sequence>   (any number)
//     <current> <step .../> x 32 </current>        (exactly one)
//   </kestrine>
//   <step start=".." startPos=".." end=".." endPos=".." active="1"
//         random="0" interpIn="1" interpOut="1"/>
//
// Names are UTF-8; doubles are written in their shortest exact form.
// Reading is strict about structure and lenient about range: a missing
// attribute, a value that is not a finite number, a sequence without
// exactly 32 steps, a bad name or a repeated sequence name make the file
// "not a store"; numbers out of range are clamped. start and end are
// optional when reading (the grid is used); unknown elements are ignored.

#include <optional>
#include <string>
#include <string_view>

#include "store_data.h"

namespace kestrine {

// nullopt: the bytes are not a store.
std::optional<StoreData> parseStore(std::string_view bytes);

// The file form of a store. Sequences are written tidied.
std::string writeStore(const StoreData& data);

}  // namespace kestrine
