#pragma once
// The table of the Food service's operations: for every code, its journal
// name, how the dispatcher runs it and whether it is built in this version.
// The dispatcher and the request journal both read it, so a code's name and
// its behaviour never drift apart.
//
// Threading: constant data; any thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/custom_http_status.hpp"

namespace ordalo {

class TServiceTavolix;

enum class OperationKind {
  Call,            // the service method answers
  NewOrder,        // the service method, then the register learns the new order
  BufferLine,      // the line waits in the item buffer; empty success
  FlushThenPrint,  // the order's buffered lines are written, then the method answers
  FlushThenClose,  // as FlushThenPrint, after the closing's waiting turn
  PosLog,          // the payload goes to the POS log; nothing answers
};

struct Operation {
  int code = -1;
  const char* journal_name = "";
  OperationKind kind = OperationKind::Call;
  // The service method (null for BufferLine and PosLog).
  std::function<std::unique_ptr<TCustomHttpStatus>(TServiceTavolix&, const std::string&)> run;
  // False: the code is known but not available in this version; it answers
  // NotAvailableAnswer() and changes nothing.
  bool built = true;
};

// The operation of a code in `table` (the standard table when null), or
// nullptr for codes the dispatcher does not know (they run the pipeline up to
// the guard and answer an empty object).
const Operation* FindOperation(int code, const std::vector<Operation>* table = nullptr);

// The journal name of a code ("" for codes without one, 99 included).
const char* OperationJournalName(int code);

// The refusal of an operation not available in this version: 404 with
// {"MSG":"Operação não disponível nesta versão."}.
std::unique_ptr<TCustomHttpStatus> NotAvailableAnswer();

// Every operation in code order (for the README and tests).
const std::vector<Operation>& AllOperations();

}  // namespace ordalo
