#pragma once
// The check of an item line a front end sends (operation 3) before it is
// accepted into the item buffer: a line answered with an empty success must
// never be one the kitchen send will refuse or one that stores nonsense
// (unknown kinds, lines without a product, absurd or negative quantities and
// prices). Lines the server makes itself (kit parts, the service charge)
// never pass through here.
//
// Thread safety: pure functions; any thread.

#include <optional>
#include <string>

namespace ordalo {

// Quantities of a line stay below this (a weight in kilograms included).
constexpr long double kMaxLineQuantity = 100000;

// The refusal message for the line as sent (after "!@$" decoding), or
// nothing when the line may be buffered.
std::optional<std::string> CheckIncomingLine(const std::string& payload);

}  // namespace ordalo
