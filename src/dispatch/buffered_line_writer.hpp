#pragma once
// Writing the buffered lines of an order when it goes to the kitchen (or
// closes): the flush of operations 6 and 21, a group at a time. A group is a
// main line and the buffered lines that follow it up to the next main line
// (its fractions and complements, and whatever the server writes for them);
// it lands in the database in one transaction (LineGroupTransaction), so a
// crash or an error leaves the whole group or none of it.
//
// Each line is written with the keys recorded for it at an earlier attempt,
// or records the keys it draws; a group's keys are on disk before the group
// commits, and its lines are marked done once it has. A replay after a crash
// or a failed flush therefore rewrites the same rows instead of adding new
// ones. A database error ends the flush: the exception leaves, and the failed
// group and those after it stay buffered. A refused line (a closed order, say)
// is finished with its group; the service logs it.
//
// Runs on the request's thread, with the service's connection.

#include <string>

#include "dispatch/item_buffer.hpp"

namespace ordalo {

class TServiceTavolix;

void WriteBufferedLines(TServiceTavolix& s, ItemBuffer::Flush& flush, int order, bool closing);

// True when the line begins a group: anything but a fraction or a complement
// (kinds 1 to 4).
bool StartsLineGroup(const std::string& payload);

}  // namespace ordalo
