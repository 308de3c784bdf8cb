#pragma once
// Writing the buffered lines of an order when it goes to the kitchen (or
// closes): the flush of operations 6 and 21, a group at a time. A group is a
// main line and the buffered lines that follow it up to the next main line
// (its fractions and complements, and whatever the server writes for them);
// it lands in the database in one transaction (LineGroupTransaction), so a
// crash or an error leaves the whole group or none of it.
//
// Inside a request's transaction (the dispatcher's), each group is a unit
// with a savepoint of its own: a group that fails is rolled back to it alone,
// and the groups before it land with the request's commit. The lines are
// marked done by the caller once that commit has succeeded (`written` tells
// how many, from the first, belong to finished groups), so a line the
// handheld was told is accepted stays in the item buffer until its row is
// committed.
//
// Each line is written with the keys recorded for it at an earlier attempt,
// or records the keys it draws; a group's keys are on disk before the group
// ends. A replay after a crash or a failed flush therefore rewrites the same
// rows instead of adding new ones. A database error ends the flush: the
// exception leaves, and the failed group and those after it stay buffered. A
// refused line (a closed order, say) is finished with its group; the service
// logs it.
//
// Runs on the request's thread, with the service's connection.

#include <cstddef>
#include <functional>
#include <string>

#include "dispatch/item_buffer.hpp"

namespace ordalo {

class TServiceTavolix;

// `after_write` runs after each statement that changes data (tests use it to
// stop the process at a chosen write); `written` is set before any exception
// leaves.
void WriteBufferedLines(TServiceTavolix& s, ItemBuffer::Flush& flush, int order, bool closing, std::size_t& written,
                        const std::function<void()>& after_write = {});

// Test switch: ORDALO_TEST_EXIT_AFTER_WRITES=N ends the process, as a crash
// would, right after the N-th database write of a kitchen send (the request's
// commit included). Empty when unset; one counter per call.
std::function<void()> KitchenSendWriteHook();

// True when the line begins a group: anything but a fraction or a complement
// (kinds 1 to 4).
bool StartsLineGroup(const std::string& payload);

}  // namespace ordalo
