#pragma once
// TVendaItemDAO: the lines of an order (table VENDA): entry, cancellation,
// the "ITENS" and "PAGAMENTOS" arrays of the order document, and the
// recalculation of a line's values. One object per operation, on the
// request's thread; not shared.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "data/addao.hpp"

namespace ordalo {

struct TVendaItem;

// The keys a new line draws when it is first written: its id (VENDA.CODIGO,
// from SP_GEN_VENDA_COD), its line number (NUMERO_ITEM) and, for a fraction
// or complement, the NUMERO_ITEM of the main line it hangs on (0 for none;
// other lines keep what they were sent with). The item buffer keeps them with
// the line, so that writing the line again (after a crash or a failed kitchen
// send) rewrites the same row, hung on the same main line, instead of adding
// one.
struct ItemLineKeys {
  int codigo = 0;
  int numero_item = 0;
  int complemento_cod = 0;
  bool Drawn() const { return codigo > 0; }
};

// A main line and the lines written after it that hang on it (fractions,
// complements, and whatever the server writes for them) land in one database
// transaction: a failure or a crash at any moment leaves either the whole
// group or none of it, so a main line never charges for a complement that
// was not written. This departs on purpose from one transaction per write:
// every DAO transaction made on the connection while the group lives joins
// the group's (see db::AmbientTransaction), so the lookups that follow a
// write (line numbers, the complements' value) read what the group wrote.
//
// The order's line lock is held from start to end, so no other save of the
// order draws a line number that the group's uncommitted lines hold. When the
// group does not commit, the order's last main line goes back to what it was
// before the group.
//
// Threading: one thread, the one that owns the connection; does not outlive it.
class LineGroupTransaction {
 public:
  LineGroupTransaction(db::Connection& connection, int order, std::function<void()> after_write = {});
  ~LineGroupTransaction();
  LineGroupTransaction(const LineGroupTransaction&) = delete;
  LineGroupTransaction& operator=(const LineGroupTransaction&) = delete;
  // Raises DbError when the commit fails (nothing of the group remains).
  void Commit();
  // True when the group is a unit of a request's transaction: its rows reach
  // the database only with that transaction's commit.
  bool CommitsWithTheRequest() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TVendaItemDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // --- Item entry, cancellation and the order document's arrays ------------
  // (implemented in venda_item_dao.cpp)

  // The stored line, or nullptr.
  std::unique_ptr<TVendaItem> GetVendaItem(int AAtendimentoItemId);
  // Inserts a new line (id 0: draws its id and its line number, links a
  // child to its order's last main line) or rewrites a stored one. True when
  // the row was written; a line whose id cannot be drawn is not written. A
  // database error in the write is reported and gives false.
  bool Salvar(TVendaItem& AVendaItem);
  // The same for item entry, where a line that could not be written must
  // stay buffered: a database error, or an id that cannot be drawn, raises
  // db::DbError (unreported: the caller reports it). False only when the
  // statement ran and wrote no row. With keys: a new line whose keys were
  // drawn before (keys->Drawn()) is written with them, the same row again;
  // otherwise the keys it draws are put there.
  bool SaveRaisingDatabaseErrors(TVendaItem& AVendaItem, ItemLineKeys* keys = nullptr);
  // A re-sent line: only its quantity and total change. False when nothing
  // was written; database errors propagate.
  bool AtualizarQuantidade(const TVendaItem& AVendaItem);
  // Cancels the line and, for a main line, its fractions, complements and
  // kit parts. False (nothing written) when the line does not exist or its
  // order is not open, or on a database error.
  bool CancelarVendaItem(int AAtendimentoItemId, int AFuncionarioId, int AMotivoId, const std::string& AMotivoObs);
  // The "ITENS" array of the order document: active lines.
  nlohmann::ordered_json GetVendaItensJsonObject(int AAtendimentoId);
  // The "PAGAMENTOS" array: the order's payment lines, without change lines
  // and lines the server booked itself.
  nlohmann::ordered_json GetVendaPagamentosJsonObject(int AAtendimentoId);
  // The product's principal code (TBL_PRODUTO_CODIGO kind 1), else Codigo.
  std::string CapturarCodigoPrincipal(int IdProduto, const std::string& Codigo);
  // Inserts a product line chosen by code (the service charge, say) with
  // price 0 and PRECO_MANUAL 1; the new id goes to AItemId. AProdutoId and
  // AMensagem are not used.
  bool InserirItem(int AAtendimentoId, int AItemOwnerId, int ATipoItem, int AFuncionarioId, int AProdutoId,
                   int AProdutoDetalheId, const std::string& ACodigoBarras, const std::string& ATabelaPreco,
                   long double AQtde, int& AItemId, std::string& AMensagem);
  // The product id of a code; 0 when none. Local_Estoque is not read.
  int AbrirProduto(const std::string& Codigo_Barras, int Local_Estoque);
  // A new line id (0 when it cannot be drawn) and the next line number.
  int GetGeneratorVendaItemId();
  int GetNumeroItemMaxId(int AAtendimentoId);
  // The last main line written for the order in this process (0 when
  // none): the line that fractions and complements sent after it attach to.
  static int UltimoItemPrincipal(int AAtendimentoId);

 private:
  bool WriteLine(TVendaItem& AVendaItem, bool raise_database_errors, ItemLineKeys* keys);
  // The main line a new fraction or complement attaches to: the last one
  // this process wrote for the order or, when it wrote none (a restart, a
  // released order), the last one in the database.
  int ItemPrincipalParaFilho(int AAtendimentoId);
  int NovoVendaItemId();
  int ProximoNumeroItem(int AAtendimentoId);
  void PreencherParametrosItem(db::Statement& AQuery, const TVendaItem& AVendaItem);
  std::string TipoProdutoItemPrincipal(int AAtendimentoId, int ANumeroItem);
  int FuncionarioDoAtendimento(int AAtendimentoId);
  int LimiteFracoesProduto(int AProdutoId);
  void AtualizarValorComplementos(int AAtendimentoId, int AAtendimentoItemId, long double AValorUnitario,
                                  int ANumeroItemPrincipal);

 public:

  // --- Price and recalculation of a line ------------------------------------
  // (implemented in venda_item_calculo.cpp)

  // Fills a new line from its product before it is first saved: unit, cost,
  // kind, fiscal data, the name and code when the line has none, and, when it
  // still has no code after that, one unit at the product's base price.
  // ADatabase is the second handle of the service (ISO8859_1, dialect 1).
  void PreencheDadosDoProduto(TVendaItem& AVendaItem, db::Connection* ADatabase);

  // Recalculates one line (its active children first, depth first) and writes
  // it back only when something changed. Database errors propagate.
  void CalcularAtendimentoItem(int AAtendimentoItemId, db::Connection* ADatabase);
};

// Drops what the process keeps about an order (its last main line) once the
// order is released or closed, so that this memory holds only the orders in
// use instead of every order the server has seen. Any thread.
void ForgetOrder(int order);
// How many orders the process keeps something about (for tests and
// diagnostics). Any thread.
std::size_t RememberedOrderCount();

}  // namespace ordalo
