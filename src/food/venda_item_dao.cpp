// Item entry and cancellation, and the lines and payments of the order
// document.

#include "food/venda_item_dao.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ini_file.hpp"
#include "common/rounding.hpp"
#include "common/text.hpp"
#include "food/keyed_lock.hpp"
#include "food/record_json.hpp"
#include "food/row_json.hpp"
#include "food/catalog_text.hpp"
#include "food/venda_item.hpp"

namespace ordalo {

namespace {

using json = nlohmann::ordered_json;

// Decimal text for a parameter: the server rounds it to the column's scale.
std::string Dec(long double v) { return FormatFixed15(v, 6); }

// A number the server computed, in the shortest form with the comma mark.
std::string Num(long double v) {
  // Formats with FormatGeneral15 and swaps every '.' for ','. For example, 2.5 becomes "2,5". A
  // result of "-0" is turned into "0", so a zero computed from negative parts is listed without a
  // sign.
  std::string s = FormatGeneral15(v);
  std::replace(s.begin(), s.end(), '.', ',');
  if (s == "-0") s = "0";
  return s;
}

// Reads a column as text through FieldText and passes it through RemoverAspasEBarras. This is the
// form used for most text values in the JSON lists below.
std::string Col(const db::Statement& q, const char* name) { return RemoverAspasEBarras(FieldText(q.Field(name))); }

// The last main line written per order: fractions and complements that
// follow attach to it. Kept per order so that orders written at the same time
// never lend each other their lines, and dropped when the order is released
// or closed (ForgetOrder) so that the map holds only orders in use.
std::mutex& LastMainLineMutex() {
  // A function-local static is built on first use and shared by every thread. It guards
  // LastMainLines, and every read or write of that map takes it.
  static std::mutex m;
  return m;
}
// Maps an order number to the NUMERO_ITEM of the last main line remembered for it. Use it only
// while holding LastMainLineMutex.
std::map<int, int>& LastMainLines() {
  static std::map<int, int> m;
  return m;
}
// Overwrites any earlier entry, so the order keeps only its latest main line.
void RememberLastMainLine(int order, int numero) {
  std::lock_guard<std::mutex> lock(LastMainLineMutex());
  LastMainLines()[order] = numero;
}

// Erasing an order that has no entry does nothing, so forgetting twice is harmless.
void ForgetLastMainLine(int order) {
  std::lock_guard<std::mutex> lock(LastMainLineMutex());
  LastMainLines().erase(order);
}

// The order's line lock. A group of lines holds it for the whole group and
// the saves inside the group take it again on the same thread: taking it
// again is a no-op, so the group never waits for itself.
class OrderLinesLock {
 public:
  // If this thread already holds the order (it is listed in HeldHere), guard_ stays empty. Then
  // the object neither waits nor releases, and only the outermost holder frees the lock.
  explicit OrderLinesLock(int order) : order_(order) {
    for (int held : HeldHere())
      if (held == order) return;
    // Keyed by the order number as text. This blocks while another thread holds the same order;
    // different orders do not wait for each other.
    guard_.emplace(KeyedMutex::LinhasDoAtendimento().Lock(std::to_string(order)));
    HeldHere().push_back(order);
  }
  // Only the object that took the lock removes the order from the list. guard_ is destroyed after
  // this body runs, so the mutex is released after the list is updated.
  ~OrderLinesLock() {
    if (!guard_) return;
    auto& held = HeldHere();
    // This object's constructor pushed the order, so find locates it. Nested holders on the same
    // thread do not push, so only one copy of the order is listed.
    held.erase(std::find(held.begin(), held.end(), order_));
  }
  // Copying is deleted because two objects sharing one guard would unlist the order twice.
  // Returning by value relies on guaranteed copy elision.
  OrderLinesLock(const OrderLinesLock&) = delete;
  OrderLinesLock& operator=(const OrderLinesLock&) = delete;

 private:
  // thread_local gives each thread only the orders it holds itself. A hold by another thread is
  // therefore never taken for re-entry, and this thread still waits for it.
  static std::vector<int>& HeldHere() {
    thread_local std::vector<int> held;
    return held;
  }
  int order_;
  std::optional<KeyedMutex::Guard> guard_;
};

// Returns a prvalue, which builds the lock straight into the caller's variable. No copy or move
// constructor is needed for this.
OrderLinesLock LockOrderLines(int order) { return OrderLinesLock(order); }

// The image of a line is a file named after the code the handheld typed; a
// code that is not a plain file name never reaches the file system.
bool IsSafeFileName(const std::string& nome) {
  // Refuses empty names and names starting with a dot. For example, an empty product code gives
  // ".jpg", which is refused here, so no image is read for it.
  if (nome.empty() || nome[0] == '.') return false;
  // Accepts only ASCII letters, digits, '-', '_' and '.'. A name with a path separator or any
  // other character is refused.
  for (char c : nome) {
    unsigned char u = static_cast<unsigned char>(c);
    bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '_' ||
              c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

struct LineGroupTransaction::Impl {
  // Members are built in declaration order. The lock is taken first, then the last main line is
  // read under it, then the transaction opens. The remembered line is captured before the group
  // writes anything.
  Impl(db::Connection& connection, int order, std::function<void()> after_write)
      : lock(order), order(order), ultimo_antes(TVendaItemDAO::UltimoItemPrincipal(order)),
        tx(connection, std::move(after_write)) {}
  OrderLinesLock lock;  // declared first: released after the transaction ends
  int order;
  // The order's remembered last main line at the start of the group, or 0 when none was
  // remembered. The destructor restores it on rollback.
  int ultimo_antes;
  db::AmbientTransaction tx;
  // Set only by Commit. The destructor uses it to choose between doing nothing and rolling back.
  bool committed = false;
};

LineGroupTransaction::LineGroupTransaction(db::Connection& connection, int order, std::function<void()> after_write)
    : impl_(std::make_unique<Impl>(connection, order, std::move(after_write))) {}

// An uncommitted group, from an exception or an early return, is rolled back. The in-memory last
// main line is then put back to its value from before the group.
LineGroupTransaction::~LineGroupTransaction() {
  if (impl_->committed) return;
  impl_->tx.Rollback();
  // The group's main lines are gone with it: children written later must not
  // hang on a line number that does not exist.
  if (impl_->ultimo_antes > 0) RememberLastMainLine(impl_->order, impl_->ultimo_antes);
  else ForgetLastMainLine(impl_->order);
}

// committed is set only after tx.Commit returns. If the commit throws, the destructor still rolls
// back and restores the remembered line.
void LineGroupTransaction::Commit() {
  impl_->tx.Commit();
  impl_->committed = true;
}

bool LineGroupTransaction::CommitsWithTheRequest() const { return impl_->tx.InsideRequest(); }

// Reads only the in-memory map, under its mutex. It returns 0 when nothing is remembered for the
// order, and callers treat 0 as no main line.
int TVendaItemDAO::UltimoItemPrincipal(int AAtendimentoId) {
  std::lock_guard<std::mutex> lock(LastMainLineMutex());
  auto it = LastMainLines().find(AAtendimentoId);
  return it == LastMainLines().end() ? 0 : it->second;
}

// Drops the order's entry, so the map holds only orders still in use.
void ForgetOrder(int order) { ForgetLastMainLine(order); }

// Uses the remembered line when there is one. Otherwise it falls back to the database, for example
// after ForgetOrder dropped the entry or when nothing has been written yet in this process.
int TVendaItemDAO::ItemPrincipalParaFilho(int AAtendimentoId) {
  if (int ultimo = UltimoItemPrincipal(AAtendimentoId); ultimo > 0) return ultimo;
  // Main lines are numbered as they are written, so the highest numbered one
  // is the last written.
  auto tx = ConfigurarTransaction();
  // Considers only TIPO_ITEM 0 rows of the order, whatever their STATUS.
  auto q = tx.Prepare(
      "SELECT MAX(NUMERO_ITEM) AS NUMERO_ITEM FROM VENDA WHERE NUMERO_CUPOM = :NUMERO_CUPOM AND TIPO_ITEM = 0");
  q.SetInt("NUMERO_CUPOM", AAtendimentoId);
  q.Open();
  const int numero = q.Next() ? q.Field("NUMERO_ITEM").AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return numero;
}

// Reports how many orders the map holds. This lets a caller check that released orders are being
// forgotten.
std::size_t RememberedOrderCount() {
  std::lock_guard<std::mutex> lock(LastMainLineMutex());
  return LastMainLines().size();
}

// Loads one line by its CODIGO. It returns an empty pointer when no row matches, so callers must
// check for null.
std::unique_ptr<TVendaItem> TVendaItemDAO::GetVendaItem(int AAtendimentoItemId) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT CODIGO, NUMERO_CUPOM, NUMERO_ITEM,  COMPLEMENTO_COD, FUNCIONARIO_COD, FUNCIONARIO_COD_CUPOM, "
      "TBL_PRODUTO_ID,  CODIGO_BARRA, CODIGO_BARRAS_DIGITADO, DESCRICAO, QUANTIDADE, VALOR_UNITARIO,  "
      "VALOR_UNITARIO_CALCULADO, PRECO_MANUAL, UNIDADE, PRECO_CUSTO, LOCAL_ESTOQUE_CODIGO,  NCM, CFOP, ICMS_CST, "
      "ICMS_ALIQUOTA, PIS_CST, PIS_ALIQUOTA, COFINS_CST, COFINS_ALIQUOTA,  TIPO_ITEM, PRECO_VENDA_ITEM, "
      "VENDA_KIT_ID_PRINCIPAL, VALOR_SERVICO, VALOR_SERVICO_COMPLEMENTOS,  DESCONTO_VALOR, VALOR_TOTAL, "
      "COMPLEMENTO_DESCRICAO FROM VENDA WHERE CODIGO =:AtendimentoItemId");
  q.SetInt("AtendimentoItemId", AAtendimentoItemId);
  q.Open();
  std::unique_ptr<TVendaItem> v;
  if (q.Next()) {
    // CarregarVendaItem
    v = std::make_unique<TVendaItem>();
    v->FAtendimentoItemId = q.Field("CODIGO").AsInt(0);
    v->FAtendimentoId = q.Field("NUMERO_CUPOM").AsInt(0);
    v->FAtendimentoItemIdPrincipal = q.Field("VENDA_KIT_ID_PRINCIPAL").AsInt(0);
    v->FLocalEstoqueId = q.Field("LOCAL_ESTOQUE_CODIGO").AsInt(0);
    v->FTipoItem = static_cast<TTipoItemLancado>(q.Field("TIPO_ITEM").AsInt(0));
    v->FCodigo = q.Field("CODIGO_BARRAS_DIGITADO").AsString();
    // Free complements keep their text in COMPLEMENTO_DESCRICAO, and other lines keep it in
    // DESCRICAO. This mirrors how PreencherParametrosItem writes the two columns.
    v->FNome = v->FTipoItem == TTipoItemLancado::tilComplementoLivre ? q.Field("COMPLEMENTO_DESCRICAO").AsString()
                                                                      : q.Field("DESCRICAO").AsString();
    v->FQuantidade = q.Field("QUANTIDADE").AsLongDouble(0);
    // The unit value comes from PRECO_VENDA_ITEM, not VALOR_UNITARIO. For products with a fraction
    // limit, PreencherParametrosItem writes it as 0.
    v->FValorUnitario = q.Field("PRECO_VENDA_ITEM").AsLongDouble(0);
    v->FNumeroItem = q.Field("NUMERO_ITEM").AsInt(0);
    v->FValorTotal = q.Field("VALOR_TOTAL").AsLongDouble(0);
    // The service value shown for a line is the sum of its own service and the service of its
    // complements.
    v->FValorServico = q.Field("VALOR_SERVICO").AsLongDouble(0) + q.Field("VALOR_SERVICO_COMPLEMENTOS").AsLongDouble(0);
    v->FValorDesconto = q.Field("DESCONTO_VALOR").AsLongDouble(0);
    v->FComplementoId = q.Field("COMPLEMENTO_COD").AsInt(0);
    v->FProdutoId = q.Field("TBL_PRODUTO_ID").AsInt(0);
    v->FUnidade = q.Field("UNIDADE").AsString();
    v->FPrecoCusto = q.Field("PRECO_CUSTO").AsLongDouble(0);
    v->FNCM = q.Field("NCM").AsString();
    v->FCSTICMST = q.Field("ICMS_CST").AsString();
    v->FAliquotaICMS = q.Field("ICMS_ALIQUOTA").AsLongDouble(0);
    v->FCSTPIS = q.Field("PIS_CST").AsString();
    v->FAliquotaPIS = q.Field("PIS_ALIQUOTA").AsLongDouble(0);
    v->FCSTCOFINS = q.Field("COFINS_CST").AsString();
    v->FAliquotaCOFINS = q.Field("COFINS_ALIQUOTA").AsLongDouble(0);
  }
  q.Close();
  tx.Commit();
  return v;
}

// The key comes from the SP_GEN_VENDA_COD procedure. WriteLine and InserirItem treat a result of 0
// or less as a failure to draw one.
int TVendaItemDAO::NovoVendaItemId() {
  return GerarIdPorProcedimento("SP_GEN_VENDA_COD", "ID");
}

int TVendaItemDAO::GetGeneratorVendaItemId() { return NovoVendaItemId(); }

int TVendaItemDAO::ProximoNumeroItem(int AAtendimentoId) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT FIRST 1 COALESCE(I.NUMERO_ITEM, 0) AS ID FROM VENDA I WHERE I.NUMERO_CUPOM =:AtendimentoId ORDER BY "
      "I.NUMERO_ITEM DESC");
  q.SetInt("AtendimentoId", AAtendimentoId);
  q.Open();
  int n = q.Next() ? q.Field("ID").AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return n + 1;
}

int TVendaItemDAO::GetNumeroItemMaxId(int AAtendimentoId) { return ProximoNumeroItem(AAtendimentoId); }

// Returns the product TIPO of the order's active main line with the given number. It returns ""
// when there is no such line or product.
std::string TVendaItemDAO::TipoProdutoItemPrincipal(int AAtendimentoId, int ANumeroItem) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT P.TIPO   FROM VENDA V   JOIN PRODUTO P ON P.CODIGO_INTERNO = V.TBL_PRODUTO_ID   WHERE V.NUMERO_CUPOM = "
      ":NUMERO_CUPOM   AND V.NUMERO_ITEM = :NUMERO_ITEM   AND V.STATUS = :STATUS   AND V.TIPO_ITEM = :TIPO_ITEM ");
  // SetInt and SetText return the statement, so parameter settings are chained here and throughout
  // the file.
  q.SetInt("NUMERO_CUPOM", AAtendimentoId).SetInt("NUMERO_ITEM", ANumeroItem).SetText("STATUS", "A");
  q.SetInt("TIPO_ITEM", 0);
  q.Open();
  std::string tipo = q.Next() ? q.Field("TIPO").AsString() : "";
  q.Close();
  tx.Commit();
  return tipo;
}

// Returns the order's waiter from its header, or 0 when the header row is missing.
int TVendaItemDAO::FuncionarioDoAtendimento(int AAtendimentoId) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare("SELECT FUNCIONARIO_COD FROM CABECALHO_VENDA WHERE NUMERO_CUPOM =:AtendimentoId");
  q.SetInt("AtendimentoId", AAtendimentoId);
  q.Open();
  int f = q.Next() ? q.Field("FUNCIONARIO_COD").AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return f;
}

// Returns 0 for an unknown product. Any positive value makes PreencherParametrosItem store zero
// prices and the limit itself.
int TVendaItemDAO::LimiteFracoesProduto(int AProdutoId) {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare("SELECT P.LIMITEFRACIONAMENTO AS QTDE_FRACOES FROM PRODUTO P  WHERE P.CODIGO_INTERNO = :CODIGO ");
  q.SetInt("CODIGO", AProdutoId);
  q.Open();
  int n = q.Next() ? q.Field("QTDE_FRACOES").AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return n;
}

// Replaces the given code with the product's main code (tipo_codigo 1) when that code is not
// blank; otherwise the given code is kept. Only the first row returned is read.
std::string TVendaItemDAO::CapturarCodigoPrincipal(int IdProduto, const std::string& Codigo) {
  std::string codigo = Codigo;
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT P.codigo_barras   from TBL_PRODUTO_CODIGO P   WHERE P.tbl_produto_id = :id   AND P.tipo_codigo = 1");
  q.SetInt("id", IdProduto);
  q.Open();
  if (q.Next()) {
    std::string principal = q.Field("codigo_barras").AsString();
    if (!Trim(principal).empty()) codigo = principal;
  }
  q.Close();
  tx.Commit();
  return codigo;
}

// Sums VALOR_TOTAL over the active type-2 and type-4 lines attached to the main line number,
// excluding the line being saved. That line's unit value is added instead, because its row may not
// be written yet. For example, a unit value of 3 with others of 2 and 1.5 stores 6.5 on the main
// line. Each query and the update runs in its own transaction.
void TVendaItemDAO::AtualizarValorComplementos(int AAtendimentoId, int AAtendimentoItemId, long double AValorUnitario,
                                               int ANumeroItemPrincipal) {
  auto soma = [&](int tipo) {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT SUM(VALOR_TOTAL) AS VALOR_COMPLEMENTOS   FROM VENDA   WHERE NUMERO_CUPOM = :NUMERO_CUPOM   AND "
        "COMPLEMENTO_COD = :COMPLEMENTO_COD   AND STATUS = :STATUS   AND CODIGO <> :CODIGO   AND TIPO_ITEM = "
        ":TIPO_ITEM ");
    q.SetInt("NUMERO_CUPOM", AAtendimentoId).SetInt("COMPLEMENTO_COD", ANumeroItemPrincipal).SetText("STATUS", "A");
    q.SetInt("CODIGO", AAtendimentoItemId).SetInt("TIPO_ITEM", tipo);
    q.Open();
    long double v = q.Next() ? q.Field("VALOR_COMPLEMENTOS").AsLongDouble(0) : 0;
    q.Close();
    tx.Commit();
    return v;
  };
  const long double a = soma(2);
  const long double b = soma(4);

  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT CODIGO   FROM VENDA   WHERE NUMERO_CUPOM = :NUMERO_CUPOM   AND NUMERO_ITEM = :NUMERO_ITEM   AND STATUS "
      "= :STATUS   AND TIPO_ITEM = :TIPO_ITEM ");
  q.SetInt("NUMERO_CUPOM", AAtendimentoId).SetInt("NUMERO_ITEM", ANumeroItemPrincipal).SetText("STATUS", "A");
  q.SetInt("TIPO_ITEM", 0);
  q.Open();
  const int principal = q.Next() ? q.Field("CODIGO").AsInt(0) : 0;
  q.Close();
  tx.Commit();
  // No active main line with that number means there is nothing to update.
  if (principal == 0) return;

  auto tx2 = ConfigurarTransaction();
  auto u = tx2.Prepare("UPDATE VENDA SET     VALOR_COMPLEMENTOS = :VALOR_COMPLEMENTOS   WHERE CODIGO = :CODIGO ");
  u.SetDecimal("VALOR_COMPLEMENTOS", Dec(AValorUnitario + a + b)).SetInt("CODIGO", principal);
  u.Execute();
  tx2.Commit();
}

void TVendaItemDAO::PreencherParametrosItem(db::Statement& q, const TVendaItem& v) {
  // Every parameter starts as NULL. Whatever this method does not set, such as CFOP, a kit link of
  // 0 or a complement code of 0, is stored as NULL.
  for (const std::string& p : q.ParamNames()) q.SetNull(p);
  q.SetInt("CODIGO", v.FAtendimentoItemId).SetInt("NUMERO_CUPOM", v.FAtendimentoId);
  if (v.FAtendimentoItemIdPrincipal > 0) q.SetInt("VENDA_KIT_ID_PRINCIPAL", v.FAtendimentoItemIdPrincipal);
  q.SetInt("LOCAL_ESTOQUE_CODIGO", v.FLocalEstoqueId);

  int tipo = static_cast<int>(v.FTipoItem);
  if (v.FTipoItem == TTipoItemLancado::tilComplementoCadastrado)
    tipo = TipoProdutoItemPrincipal(v.FAtendimentoId, v.FComplementoId) == "R" ? 4 : 2;
  q.SetInt("TIPO_ITEM", tipo);

  // CODIGO_BARRA gets the product's main code, while the code actually typed is kept in
  // CODIGO_BARRAS_DIGITADO.
  q.SetText("CODIGO_BARRA", CapturarCodigoPrincipal(v.FProdutoId, v.FCodigo));
  q.SetText("CODIGO_BARRAS_DIGITADO", v.FCodigo);
  if (v.FTipoItem == TTipoItemLancado::tilComplementoLivre) {
    q.SetText("COMPLEMENTO_DESCRICAO", v.FNome).SetText("DESCRICAO", "");
  } else {
    q.SetText("DESCRICAO", v.FNome).SetText("COMPLEMENTO_DESCRICAO", "");
  }
  q.SetDecimal("QUANTIDADE", Dec(v.FQuantidade)).SetDecimal("VALOR_UNITARIO", Dec(v.FValorUnitario));

  // When the product has a fraction limit, both unit prices go in as 0 and the limit is stored
  // with the line. Without a limit, both prices take the line's unit value.
  const int limite = LimiteFracoesProduto(v.FProdutoId);
  if (limite <= 0) {
    q.SetDecimal("VALOR_UNITARIO_CALCULADO", Dec(v.FValorUnitario)).SetDecimal("PRECO_VENDA_ITEM", Dec(v.FValorUnitario));
    q.SetInt("QTDE_PROD_FRACIONADOS", 0);
  } else {
    q.SetDecimal("VALOR_UNITARIO_CALCULADO", "0").SetDecimal("PRECO_VENDA_ITEM", "0");
    q.SetInt("QTDE_PROD_FRACIONADOS", limite);
  }
  // Type-1 lines always go in with a total of 0.
  q.SetDecimal("VALOR_TOTAL", tipo == 1 ? "0" : Dec(v.FValorTotal));
  q.SetDecimal("VALOR_SERVICO", Dec(v.FValorServico)).SetDecimal("DESCONTO_VALOR", Dec(v.FValorDesconto));
  q.SetInt("PRECO_MANUAL", 0).SetInt("NUMERO_ITEM", v.FNumeroItem);

  if (v.FComplementoId > 0) {
    // For a child line, this overrides the discount set above with 0. Complement totals are then
    // recomputed before this line's own row is written, which is why its unit value is passed
    // separately.
    q.SetInt("COMPLEMENTO_COD", v.FComplementoId).SetDecimal("DESCONTO_VALOR", "0");
    if (tipo == 2 || tipo == 4)
      AtualizarValorComplementos(v.FAtendimentoId, v.FAtendimentoItemId, v.FValorUnitario, v.FComplementoId);
  }

  // The waiter given on the line wins; otherwise the order header's waiter is used. Waiter and
  // product columns are filled only for lines with a product, and stay NULL otherwise.
  const int garcom = v.FFuncionarioId > 0 ? v.FFuncionarioId : FuncionarioDoAtendimento(v.FAtendimentoId);
  if (v.FProdutoId > 0) {
    q.SetInt("FUNCIONARIO_COD", garcom).SetInt("FUNCIONARIO_COD_CUPOM", garcom).SetInt("TBL_PRODUTO_ID", v.FProdutoId);
  }
  q.SetText("UNIDADE", v.FUnidade).SetDecimal("PRECO_CUSTO", Dec(v.FPrecoCusto)).SetText("NCM", v.FNCM);
  q.SetText("ICMS_CST", v.FCSTICMST).SetDecimal("ICMS_ALIQUOTA", Dec(v.FAliquotaICMS));
  q.SetText("PIS_CST", v.FCSTPIS).SetDecimal("PIS_ALIQUOTA", Dec(v.FAliquotaPIS));
  q.SetText("COFINS_CST", v.FCSTCOFINS).SetDecimal("COFINS_ALIQUOTA", Dec(v.FAliquotaCOFINS));
}

// On database errors this returns false after reporting them. SaveRaisingDatabaseErrors instead
// lets the error reach its caller.
bool TVendaItemDAO::Salvar(TVendaItem& AVendaItem) { return WriteLine(AVendaItem, false, nullptr); }

bool TVendaItemDAO::SaveRaisingDatabaseErrors(TVendaItem& AVendaItem, ItemLineKeys* keys) {
  return WriteLine(AVendaItem, true, keys);
}

bool TVendaItemDAO::WriteLine(TVendaItem& AVendaItem, bool raise_database_errors, ItemLineKeys* keys) {
  TVendaItem& v = AVendaItem;
  const int order = v.FAtendimentoId;
  // Drawing the line number and writing the line are one step per order, so
  // two saves of the same order never take the same number.
  auto guard = LockOrderLines(order);
  // A line with CODIGO 0 is new: it needs a key, a line number and possibly a parent line.
  const bool novo = v.FAtendimentoItemId == 0;
  // A line written before with these keys (its group may or may not have
  // reached the database) is written again as the same row.
  const bool de_novo = novo && keys && keys->Drawn();
  // On a repeat, the same CODIGO and NUMERO_ITEM are reused. UPDATE OR INSERT then overwrites the
  // earlier attempt instead of adding a second row.
  if (de_novo) {
    v.FAtendimentoItemId = keys->codigo;
    v.FNumeroItem = keys->numero_item;
  } else if (novo) {
    // Never a line 0: a key that cannot be drawn is a database failure (the
    // procedure's own error is already in the log).
    const int id = NovoVendaItemId();
    if (id <= 0) {
      if (!raise_database_errors) return false;
      throw db::DbError("TVendaItemDAO.Salvar: não foi possível obter o código do item (SP_GEN_VENDA_COD).");
    }
    v.FAtendimentoItemId = id;
    v.FNumeroItem = ProximoNumeroItem(order);
  }
  // A line without a stock location takes the configured default, which is 0 when the setting is
  // absent.
  if (v.FLocalEstoqueId == 0) v.FLocalEstoqueId = ConfigLocais().ReadInteger("VENDAS", "LOCAL_ESTOQUE_PADRAO", 0);
  // Only a new child is linked to the order's last main line: a stored child
  // keeps the main line it already belongs to.
  const int tipo = static_cast<int>(v.FTipoItem);
  if (novo && ((tipo >= 1 && tipo <= 3 && v.FComplementoId > 0) || (tipo == 1 && v.FComplementoId == 0)))
    v.FComplementoId = de_novo ? keys->complemento_cod : ItemPrincipalParaFilho(order);
  // The first attempt records its keys, so a retry of the same line lands on the same row with the
  // same parent.
  if (novo && keys && !de_novo) *keys = ItemLineKeys{v.FAtendimentoItemId, v.FNumeroItem, v.FComplementoId};

  // A stored line keeps what this save does not carry: its CFOP, its waiter
  // when none is given and its manual-price mark.
  struct Guardado {
    bool existe = false;
    db::Value cfop, funcionario, funcionario_cupom, preco_manual;
  } g;
  // Only a stored line is read back. A new line has no row whose values could be kept.
  if (!novo) {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT CFOP, FUNCIONARIO_COD, FUNCIONARIO_COD_CUPOM, PRECO_MANUAL FROM VENDA WHERE CODIGO = :CODIGO");
    q.SetInt("CODIGO", v.FAtendimentoItemId);
    q.Open();
    if (q.Next()) {
      g.existe = true;
      g.cfop = q.Field("CFOP");
      g.funcionario = q.Field("FUNCIONARIO_COD");
      g.funcionario_cupom = q.Field("FUNCIONARIO_COD_CUPOM");
      g.preco_manual = q.Field("PRECO_MANUAL");
    }
    q.Close();
    tx.Commit();
  }

  try {
    auto tx = ConfigurarTransaction();
    // UPDATE OR INSERT ... MATCHING (CODIGO) updates the row when that CODIGO exists and inserts
    // it otherwise.
    auto q = tx.Prepare(
        "UPDATE OR INSERT INTO VENDA(CODIGO, NUMERO_CUPOM, NUMERO_ITEM,  COMPLEMENTO_COD, FUNCIONARIO_COD, "
        "FUNCIONARIO_COD_CUPOM, TBL_PRODUTO_ID,  CODIGO_BARRA, CODIGO_BARRAS_DIGITADO, DESCRICAO, QUANTIDADE, "
        "VALOR_UNITARIO,  VALOR_UNITARIO_CALCULADO, PRECO_MANUAL, UNIDADE, PRECO_CUSTO, LOCAL_ESTOQUE_CODIGO,  NCM, "
        "CFOP, ICMS_CST, ICMS_ALIQUOTA, PIS_CST, PIS_ALIQUOTA, COFINS_CST, COFINS_ALIQUOTA,  TIPO_ITEM, "
        "PRECO_VENDA_ITEM, VENDA_KIT_ID_PRINCIPAL, VALOR_SERVICO, DESCONTO_VALOR, VALOR_TOTAL, COMPLEMENTO_DESCRICAO, "
        "QTDE_PROD_FRACIONADOS) VALUES(  :CODIGO, :NUMERO_CUPOM, :NUMERO_ITEM, :COMPLEMENTO_COD, :FUNCIONARIO_COD, "
        ":FUNCIONARIO_COD_CUPOM,  :TBL_PRODUTO_ID, :CODIGO_BARRA, :CODIGO_BARRAS_DIGITADO, :DESCRICAO, :QUANTIDADE, "
        ":VALOR_UNITARIO,  :VALOR_UNITARIO_CALCULADO, :PRECO_MANUAL, :UNIDADE, :PRECO_CUSTO, :LOCAL_ESTOQUE_CODIGO, "
        ":NCM, :CFOP,  :ICMS_CST, :ICMS_ALIQUOTA, :PIS_CST, :PIS_ALIQUOTA, :COFINS_CST, :COFINS_ALIQUOTA, "
        ":TIPO_ITEM, :PRECO_VENDA_ITEM,  :VENDA_KIT_ID_PRINCIPAL, :VALOR_SERVICO, :DESCONTO_VALOR, :VALOR_TOTAL, "
        ":COMPLEMENTO_DESCRICAO, :QTDE_PROD_FRACIONADOS)  MATCHING (CODIGO)");
    PreencherParametrosItem(q, v);
    // The values read before the write replace what PreencherParametrosItem set. They must come
    // after it, because that method starts by setting every parameter to NULL.
    if (g.existe) {
      q.SetValue("CFOP", g.cfop).SetValue("PRECO_MANUAL", g.preco_manual);
      // The stored waiter is kept only when no waiter is given and the line has a product. Without
      // a product, both waiter columns stay NULL.
      if (v.FFuncionarioId <= 0 && v.FProdutoId > 0)
        q.SetValue("FUNCIONARIO_COD", g.funcionario).SetValue("FUNCIONARIO_COD_CUPOM", g.funcionario_cupom);
    }
    q.Execute();
    const bool ok = q.RowsAffected() > 0;
    tx.Commit();
    // A new line that wrote nothing loses its id, so the object does not point at a row that does
    // not exist. Any keys already drawn stay for a retry.
    if (!ok && novo) v.FAtendimentoItemId = 0;
    // Only a main line that is in the database may take the children that
    // follow: a failed one would leave them pointing at a line that does
    // not exist (or at their own number, drawn again).
    if (ok && v.FTipoItem == TTipoItemLancado::tilItemPrincipal) RememberLastMainLine(order, v.FNumeroItem);
    return ok;
  } catch (const db::DbError& e) {
    // The drawn id is cleared before the error is thrown or reported, matching the case where no
    // row was affected.
    if (novo) v.FAtendimentoItemId = 0;
    if (raise_database_errors) throw;  // the caller reports it
    ReportDatabaseError("TVendaItemDAO.Salvar", e);
    return false;
  }
}

// Changes only the quantity and total of an existing line, under the order's line lock. Fraction
// lines get a total of 0, as type-1 lines do in PreencherParametrosItem.
bool TVendaItemDAO::AtualizarQuantidade(const TVendaItem& AVendaItem) {
  const TVendaItem& v = AVendaItem;
  auto guard = LockOrderLines(v.FAtendimentoId);
  // A database error propagates: the transaction rolls back with its object
  // and the flush keeps the line for the next one.
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare("UPDATE VENDA SET QUANTIDADE = :QUANTIDADE, VALOR_TOTAL = :VALOR_TOTAL WHERE CODIGO = :CODIGO");
  q.SetDecimal("QUANTIDADE", Dec(v.FQuantidade));
  q.SetDecimal("VALOR_TOTAL", v.FTipoItem == TTipoItemLancado::tilFracao ? "0" : Dec(v.FValorTotal));
  q.SetInt("CODIGO", v.FAtendimentoItemId);
  q.Execute();
  const bool ok = q.RowsAffected() > 0;
  tx.Commit();
  // A main line whose quantity changed becomes the order's last main line, so children that follow
  // attach to it.
  if (ok && v.FTipoItem == TTipoItemLancado::tilItemPrincipal)
    RememberLastMainLine(v.FAtendimentoId, v.FNumeroItem);
  return ok;
}

bool TVendaItemDAO::CancelarVendaItem(int AAtendimentoItemId, int AFuncionarioId, int AMotivoId,
                                      const std::string& AMotivoObs) {
  // The fields of the cancelled line that the cascade needs: its order, its number (kept as a raw
  // value so NULL stays NULL), whether it is a main line, and whether its order is open.
  struct LineRow {
    int order = 0;
    db::Value numero_item;
    bool principal = false;
    bool aberta = false;
  } l;
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT V.NUMERO_CUPOM, V.NUMERO_ITEM, V.COMPLEMENTO_COD, CV.STATUS AS STATUS_VENDA FROM VENDA V LEFT JOIN "
        "CABECALHO_VENDA CV ON CV.NUMERO_CUPOM = V.NUMERO_CUPOM WHERE V.CODIGO = :CODIGO");
    q.SetInt("CODIGO", AAtendimentoItemId);
    q.Open();
    if (q.Next()) {
      l.order = q.Field("NUMERO_CUPOM").AsInt(0);
      l.numero_item = q.Field("NUMERO_ITEM");
      // A line with no complement code is treated as a main line, and its children are cancelled
      // with it.
      l.principal = q.Field("COMPLEMENTO_COD").IsNull();
      // The order is open only when its header has STATUS "A". A missing line or header leaves
      // this false, so nothing is cancelled.
      l.aberta = q.Field("STATUS_VENDA").AsString() == "A";
    }
    q.Close();
    tx.Commit();
  }
  // A closed order's lines are history: they are not cancelled afterwards.
  if (!l.aberta) return false;

  // The lock is taken after the read, so two cancellations of the same order run one after the
  // other.
  auto guard = LockOrderLines(l.order);
  // Both updates mark rows the same way. A reason id of 0 or less, or an empty note, is stored as
  // NULL.
  auto motivos = [&](db::Statement& q) {
    q.SetText("STATUS", "C").SetInt("CUPOM_IMPRIMIR", 0).SetInt("FUNCIONARIO_CANCELAMENTO_COD", AFuncionarioId);
    if (AMotivoId > 0) q.SetInt("MotivoId", AMotivoId);
    else q.SetNull("MotivoId");
    if (!AMotivoObs.empty()) q.SetText("MotivoObs", AMotivoObs);
    else q.SetNull("MotivoObs");
  };
  try {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "UPDATE VENDA SET STATUS = :STATUS, CUPOM_IMPRIMIR = :CUPOM_IMPRIMIR,   FUNCIONARIO_CANCELAMENTO_COD = "
        ":FUNCIONARIO_CANCELAMENTO_COD,  TBL_MOTIVO_ID_CANCELAMENTO = :MotivoId, MOTIVO_CANCELAMENTO = :MotivoObs  "
        "WHERE CODIGO = :AtendimentoItemId ");
    motivos(q);
    q.SetInt("AtendimentoItemId", AAtendimentoItemId);
    q.Execute();
    const bool ok = q.RowsAffected() > 0;
    // The cascade runs in the same transaction as the line's own update, so both are committed
    // together or both are rolled back.
    if (ok && l.principal) {
      // Its fractions and complements, its kit parts and their children go
      // with it: none of them can be served without the main line.
      auto c = tx.Prepare(
          "UPDATE VENDA SET STATUS = :STATUS, CUPOM_IMPRIMIR = :CUPOM_IMPRIMIR, FUNCIONARIO_CANCELAMENTO_COD = "
          ":FUNCIONARIO_CANCELAMENTO_COD, TBL_MOTIVO_ID_CANCELAMENTO = :MotivoId, MOTIVO_CANCELAMENTO = :MotivoObs "
          "WHERE NUMERO_CUPOM = :NUMERO_CUPOM AND STATUS <> :STATUS AND CODIGO <> :CODIGO AND ("
          "COMPLEMENTO_COD = :NUMERO_ITEM OR (COMPLEMENTO_COD IS NULL AND VENDA_KIT_ID_PRINCIPAL = :CODIGO) OR "
          "COMPLEMENTO_COD IN (SELECT K.NUMERO_ITEM FROM VENDA K WHERE K.NUMERO_CUPOM = :NUMERO_CUPOM AND "
          "K.VENDA_KIT_ID_PRINCIPAL = :CODIGO AND K.COMPLEMENTO_COD IS NULL AND K.NUMERO_ITEM IS NOT NULL))");
      motivos(c);
      // Children match the main line's number, while kit parts match its CODIGO. Rows already
      // cancelled and the line itself are left out.
      c.SetInt("NUMERO_CUPOM", l.order).SetInt("CODIGO", AAtendimentoItemId).SetValue("NUMERO_ITEM", l.numero_item);
      c.Execute();
    }
    // The result reflects only the line's own update; a cascade that touched no rows still counts
    // as success.
    tx.Commit();
    return ok;
  } catch (const db::DbError& e) {
    ReportDatabaseError("TVendaItemDAO.CancelarVendaItem", e);
    return false;
  }
}

json TVendaItemDAO::GetVendaItensJsonObject(int AAtendimentoId) {
  json itens = json::array();
  auto tx = ConfigurarTransaction();
  // The line id closes the order so that the rows of one line (one per
  // complement group of its product) come together and are listed once.
  auto q = tx.Prepare(
      "SELECT DISTINCT V.TBL_PRODUTO_ID, V.UNIDADE, V.VALOR_UNITARIO, V.DESCONTO_VALOR, P.TIPO,  V.DESCONTO, "
      "V.QUANTIDADE, V.VALOR_SERVICO, V.VALOR_COMPLEMENTOS, V.QUANTIDADE_EMBALAGEM, V.COMPLEMENTO_DESCRICAO,  "
      "V.DESCRICAO, V.COMPLEMENTO_DESCRICAO, V.CODIGO_BARRAS_DIGITADO, V.CODIGO_BARRA, P.FRACAO_VENDA, V.TIPO_ITEM, "
      "V.PROCESSADO, V.INDEX_COMPLEMENTO, V.CODIGO, P.MENSAGEM, P.USAR_BALANCA,  P.NAO_COBRAR_SERVICO, "
      "V.QTDE_PROD_FRACIONADOS, PCG.PRODUTO_COMPLEMENTO_GRUPO_ID, PCG.NOME AS GRUPO_NOME,  PCG.QUANTIDADE_MINIMA, "
      "PCG.QUANTIDADE_MAXIMA, V.VALOR_TOTAL, V.VALOR_SERVICO_COMPLEMENTOS, V.VENDA_KIT_ID_PRINCIPAL, V.NUMERO_CUPOM "
      "FROM VENDA V  LEFT JOIN PRODUTO P ON P.CODIGO_INTERNO = V.TBL_PRODUTO_ID  LEFT JOIN PRODUTO_COMPLEMENTO PC ON "
      "PC.PRODUTO_COD_COMPLEMENTO = P.CODIGO_DE_BARRA   AND PC.STATUS = 1 LEFT JOIN PRODUTO_COMPLEMENTO_GRUPO PCG "
      "ON  PCG.PRODUTO_COMPLEMENTO_GRUPO_ID = PC.PRODUTO_COMPLEMENTO_GRUPO_ID AND PCG.STATUS = 1  WHERE "
      "V.NUMERO_CUPOM = :AtendimentoId AND V.STATUS <> 'C'  ORDER BY V.INDEX_COMPLEMENTO, V.VENDA_KIT_ID_PRINCIPAL "
      "ASC, V.NUMERO_CUPOM, V.CODIGO ");
  q.SetInt("AtendimentoId", AAtendimentoId);
  q.Open();
  // Rows with the same CODIGO share every earlier ORDER BY column, so they arrive next to each
  // other. Only the first is listed, which keeps the first group's name and limits.
  int anterior = 0;
  bool primeiro = true;
  while (q.Next()) {
    const int codigo = q.Field("CODIGO").AsInt(0);
    if (!primeiro && codigo == anterior) continue;
    primeiro = false;
    anterior = codigo;

    const int tipo = q.Field("TIPO_ITEM").AsInt(0);
    const long double quantidade = q.Field("QUANTIDADE").AsLongDouble(0);
    const long double total = q.Field("VALOR_TOTAL").AsLongDouble(0);
    const long double desconto = q.Field("DESCONTO_VALOR").AsLongDouble(0);
    json o = json::object();
    o["PRODUTO_CONTROLE"] = Col(q, "TBL_PRODUTO_ID");
    o["QTDE_PROD_FRACIONADOS"] = Col(q, "QTDE_PROD_FRACIONADOS");
    o["UNIDADE_CONTROLE"] = "0";
    // Types 1 and 2 show their stored unit value and type 4 shows "0". Any other type shows total
    // divided by quantity: a total of 30 over 4 gives "7,5", and a quantity of 0 gives "0".
    std::string preco = tipo == 1 || tipo == 2 ? Col(q, "VALOR_UNITARIO")
                        : tipo == 4            ? "0"
                                               : Num(quantidade > 0 ? total / quantidade : 0);
    o["PRECOUNITARIOBRUTOLIQUIDO"] = preco;
    o["PRECOUNITARIOBRUTO"] = preco;
    // Complement-like types 1, 2 and 4 report their total as the complements value; all other
    // types report "0".
    o["VALORCOMPLEMENTOS"] = tipo == 1 || tipo == 2 || tipo == 4 ? Col(q, "VALOR_TOTAL") : "0";
    // The discount is a percentage of the total. For example, 5 off 50 gives "10", and a zero
    // total gives "0".
    o["DESCONTO"] = Num(desconto > 0 && total > 0 ? 100 * desconto / total : 0);
    // Type 3 lines are listed with quantity "0" and take their description from
    // COMPLEMENTO_DESCRICAO.
    o["QUANTIDADE"] = tipo == 3 ? "0" : Col(q, "QUANTIDADE");
    o["VALOR_SERVICO"] =
        Num(q.Field("VALOR_SERVICO").AsLongDouble(0) + q.Field("VALOR_SERVICO_COMPLEMENTOS").AsLongDouble(0));
    o["INFORMACAO_ADICIONAL"] = Col(q, "MENSAGEM");
    // A line with no package quantity is listed as "1".
    o["EMBALAGEM"] = q.Field("QUANTIDADE_EMBALAGEM").IsNull() ? "1" : Col(q, "QUANTIDADE_EMBALAGEM");
    o["DESCRICAO"] = tipo == 3 ? Col(q, "COMPLEMENTO_DESCRICAO") : Col(q, "DESCRICAO");
    o["FRACAO_VENDA"] = FractionRuleCode(q.Field("FRACAO_VENDA").AsString());
    o["OBSERVACAO"] = Col(q, "COMPLEMENTO_DESCRICAO");
    const std::string digitado = Col(q, "CODIGO_BARRAS_DIGITADO");
    // The code typed on the handheld is preferred; the stored barcode is used when nothing was
    // typed.
    const std::string codigoProduto = digitado.empty() ? Col(q, "CODIGO_BARRA") : digitado;
    o["CODIGO"] = codigoProduto;
    const std::string nomeImagem = Trim(codigoProduto) + ".jpg";
    // The image is the file named code + ".jpg" in the images folder, sent as Base64. A name
    // refused by IsSafeFileName is sent as "".
    o["IMAGE"] = IsSafeFileName(nomeImagem) ? ArquivoParaBase64(CaminhoImagens() / nomeImagem) : "";
    o["USAR_BALANCA"] = q.Field("USAR_BALANCA").AsString() == "S" ? "1" : "0";
    o["COBRAR_SERVICO"] = q.Field("NAO_COBRAR_SERVICO").AsString() == "S" ? "0" : "1";
    o["UNIDADE"] = Col(q, "UNIDADE");
    // Quantity times the per-line discount. For example, 2 × 1.5 gives "3".
    o["VALORDESCTOTITEM"] = Num(quantidade * desconto);
    o["VALORDESCTOTTOTAL"] = desconto > 0 ? Col(q, "DESCONTO_VALOR") : "0";
    // Type 4 is reported to the handheld as type 2.
    o["TIPOITEM"] = tipo == 4 ? "2" : Col(q, "TIPO_ITEM");
    o["TIPO_PRODUTO"] = Col(q, "TIPO");
    std::string processado = "0";
    // A line counts as processed when its PROCESSADO flag is "S" or when it has any print record.
    // Otherwise one extra count query is run in the same transaction.
    if (q.Field("PROCESSADO").AsString() == "S") {
      processado = "1";
    } else {
      auto c = tx.Prepare(
          "SELECT COUNT( I.TBL_VENDA_ID ) AS TOT     FROM TBL_VENDA_CONT_IMPR I      WHERE I.TBL_VENDA_ID = "
          ":TBL_VENDA_ID");
      c.SetInt("TBL_VENDA_ID", codigo);
      c.Open();
      if (c.Next() && c.Field("TOT").AsInt(0) > 0) processado = "1";
      c.Close();
    }
    o["PROCESSADO"] = processado;
    o["CAIXACUPOMITEM_CONTROLE"] = Col(q, "CODIGO");
    o["INDEXCOMPLEMENTO"] = Col(q, "INDEX_COMPLEMENTO");
    o["PRODUTOCOMPLEMENTO_GRUPO_CONTRO"] = Col(q, "PRODUTO_COMPLEMENTO_GRUPO_ID");
    o["GRUPO_NOME"] = Col(q, "GRUPO_NOME");
    o["QUANTIDADE_MINIMA"] = Col(q, "QUANTIDADE_MINIMA");
    o["QUANTIDADE_MAXIMA"] = Col(q, "QUANTIDADE_MAXIMA");
    itens.push_back(std::move(o));
  }
  q.Close();
  tx.Commit();
  return itens;
}

// Lists the order's payments, leaving out rows with TIPO 'T' or NUMERARIO_VARIAVEL 1. Because of
// the LEFT JOIN, the payment-type fields can be empty.
json TVendaItemDAO::GetVendaPagamentosJsonObject(int AAtendimentoId) {
  json pagamentos = json::array();
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "select      VN.VENDA_NUMERARIO_COD,      VN.VALOR_RECEBIDO,      VN.NSU_POS,      TP.DESCRICAO,      "
      "TP.SINAL,      TP.TIPO_TEF,      TP.TIPOPAGAMENTO_ID,      TP.TIPO_RECEBIMENTO_TEF AS CODIGO    from "
      "VENDA_NUMERARIO VN    LEFT JOIN TIPOPAGAMENTO TP ON TP.CODIGO = VN.TIPO_RECEBIMENTO_COD    where      "
      "VN.VENDA_CABECALHO_COD = :VENDA_COD    and       VN.TIPO <> 'T' AND VN.NUMERARIO_VARIAVEL <> 1  ");
  q.SetInt("VENDA_COD", AAtendimentoId);
  q.Open();
  while (q.Next()) {
    json o = json::object();
    o["DESCRICAO"] = Col(q, "DESCRICAO");
    o["VALOR"] = Num(q.Field("VALOR_RECEBIDO").AsLongDouble(0));
    o["ID_PAY"] = Col(q, "TIPOPAGAMENTO_ID");
    o["ID_TEF"] = Col(q, "TIPO_TEF");
    o["TIPO_NUMERARIO"] = Col(q, "CODIGO");
    o["ID"] = Col(q, "VENDA_NUMERARIO_COD");
    o["OPERACAO"] = Col(q, "SINAL");
    o["NSU"] = Col(q, "NSU_POS");
    pagamentos.push_back(std::move(o));
  }
  q.Close();
  tx.Commit();
  return pagamentos;
}

// Matches the code in upper case against the active extra product codes first. It then tries the
// product's own barcode, but only for codes of up to 13 characters, and returns 0 when neither
// matches.
int TVendaItemDAO::AbrirProduto(const std::string& Codigo_Barras, int Local_Estoque) {
  (void)Local_Estoque;
  const std::string codigo = AsciiUpper(Codigo_Barras);
  int id = 0;
  {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT      TBL_PRODUTO_ID   FROM TBL_PRODUTO_CODIGO   WHERE CODIGO_BARRAS = :CODIGO_BARRAS AND STATUS = 1");
    q.SetText("CODIGO_BARRAS", codigo);
    q.Open();
    if (q.Next()) id = q.Field("TBL_PRODUTO_ID").AsInt(0);
    q.Close();
    tx.Commit();
  }
  if (id == 0 && codigo.size() <= 13) {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT      CODIGO_INTERNO AS TBL_PRODUTO_ID   FROM PRODUTO   WHERE CODIGO_DE_BARRA = :CODIGO_BARRAS");
    q.SetText("CODIGO_BARRAS", codigo);
    q.Open();
    if (q.Next()) id = q.Field("TBL_PRODUTO_ID").AsInt(0);
    q.Close();
    tx.Commit();
  }
  return id;
}

bool TVendaItemDAO::InserirItem(int AAtendimentoId, int AItemOwnerId, int ATipoItem, int AFuncionarioId,
                                int AProdutoId, int AProdutoDetalheId, const std::string& ACodigoBarras,
                                const std::string& ATabelaPreco, long double AQtde, int& AItemId,
                                std::string& AMensagem) {
  (void)AProdutoId;
  (void)AMensagem;
  // The configured default stock location, which is 0 when absent. It also decides whether the
  // product query filters by location.
  const int local = ConfigLocais().ReadInteger("VENDAS", "LOCAL_ESTOQUE_PADRAO", 0);
  const int produto = AbrirProduto(ACodigoBarras, local);

  struct Produto {
    int id = 0;
    std::string codigo, nome, nome_reduzido, unidade, cf, tipo, icms_cst, pis_cst, cofins_cst, cfop;
    long double custo = 0, icms = 0, pis = 0, cofins = 0;
  } p;
  {
    std::string sql =
        "SELECT     P.CODIGO_INTERNO AS PRODUTO_ID,     COALESCE(CB.CODIGO_BARRAS, P.CODIGO_DE_BARRA) AS "
        "CODIGO_BARRAS,     P.NOME,     P.NOME_REDUZIDO,     P.PRECO_DE_CUSTO,     P.EMBALAGEM AS UNIDADE,     "
        "P.CLASSIFICACAO_FISCAL AS CF,     P.TIPO,     P.SITUACAO_TRIBUTARIA AS ICMS_CST,     P.ICMS_SAIDA AS "
        "ICMS_ALIQUOTA,     P.PIS_CST,     P.PIS AS PIS_ALIQUOTA,     P.COFINS_CST,     P.COFINS AS COFINS_ALIQUOTA, "
        "    C.CFOP   FROM PRODUTO P   LEFT JOIN TBL_PRODUTO_CODIGO CB ON CB.TBL_PRODUTO_ID = P.CODIGO_INTERNO AND "
        "CB.TIPO_CODIGO = 1 AND CB.STATUS = 1   LEFT JOIN NATUREZA C ON C.NATUREZA_COD = P.CODIGO_DA_NATUREZA   LEFT "
        "JOIN ESTOCAGEM E ON E.CODIGO_DO_PRODUTO = P.CODIGO_DE_BARRA   WHERE       P.CODIGO_INTERNO = :CODIGO_INTERNO";
    // With a location set, this condition on the LEFT-joined ESTOCAGEM makes a product with no
    // stock row there return no row. p then keeps its empty values, including id 0.
    if (local > 0) sql += " AND E.CODIGO_DO_LOCAL = :CODE_LOCAL ";
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(sql);
    q.SetInt("CODIGO_INTERNO", produto);
    if (local > 0) q.SetInt("CODE_LOCAL", local);
    q.Open();
    if (q.Next()) {
      p.id = q.Field("PRODUTO_ID").AsInt(0);
      p.codigo = q.Field("CODIGO_BARRAS").AsString();
      p.nome = q.Field("NOME").AsString();
      p.nome_reduzido = q.Field("NOME_REDUZIDO").AsString();
      p.custo = q.Field("PRECO_DE_CUSTO").AsLongDouble(0);
      p.unidade = q.Field("UNIDADE").AsString();
      p.cf = q.Field("CF").AsString();
      p.tipo = q.Field("TIPO").AsString();
      p.icms_cst = q.Field("ICMS_CST").AsString();
      p.icms = q.Field("ICMS_ALIQUOTA").AsLongDouble(0);
      p.pis_cst = q.Field("PIS_CST").AsString();
      p.pis = q.Field("PIS_ALIQUOTA").AsLongDouble(0);
      p.cofins_cst = q.Field("COFINS_CST").AsString();
      p.cofins = q.Field("COFINS_ALIQUOTA").AsLongDouble(0);
      p.cfop = q.Field("CFOP").AsString();
    }
    q.Close();
    tx.Commit();
  }

  int principal = 0;
  // For child types 1 to 4, the owner's NUMERO_ITEM becomes the new line's COMPLEMENTO_COD. A
  // missing owner leaves it at 0, so the column stays NULL.
  if (AItemOwnerId >= 1 && ATipoItem >= 1 && ATipoItem <= 4) {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare("SELECT NUMERO_ITEM FROM VENDA WHERE CODIGO = :CODIGO");
    q.SetInt("CODIGO", AItemOwnerId);
    q.Open();
    if (q.Next()) principal = q.Field("NUMERO_ITEM").AsInt(0);
    q.Close();
    tx.Commit();
  }

  // The lock is held from drawing the number to the commit, as in WriteLine.
  auto guard = LockOrderLines(AAtendimentoId);
  const int id = GetGeneratorVendaItemId();
  if (id <= 0) return false;
  const int numero = GetNumeroItemMaxId(AAtendimentoId);
  try {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "INSERT INTO   VENDA(     CODIGO,     NUMERO_CUPOM,     NUMERO_ITEM,     COMPLEMENTO_COD,     "
        "FUNCIONARIO_COD,     FUNCIONARIO_COD_CUPOM,     TBL_PRODUTO_ID,     CODIGO_BARRA,     "
        "CODIGO_BARRAS_DIGITADO,     DESCRICAO,     QUANTIDADE,     VALOR_UNITARIO,     VALOR_UNITARIO_CALCULADO,     "
        "PRECO_MANUAL,     UNIDADE,     PRECO_CUSTO,     LOCAL_ESTOQUE_CODIGO,     NCM,     CFOP,     ICMS_CST,     "
        "ICMS_ALIQUOTA,     PIS_CST,     PIS_ALIQUOTA,     COFINS_CST,     COFINS_ALIQUOTA,     TIPO,     "
        "VALOR_ENTRADA_CONSUMIVEL,     TIPO_ITEM,     PRECO_VENDA_ITEM,     VENDA_KIT_ID_PRINCIPAL,     "
        "TBL_TABELA_PRECO_ID)   VALUES(     :CODIGO,     :NUMERO_CUPOM,     :NUMERO_ITEM,     :COMPLEMENTO_COD,     "
        ":FUNCIONARIO_COD,     :FUNCIONARIO_COD_CUPOM,     :TBL_PRODUTO_ID,     :CODIGO_BARRA,     "
        ":CODIGO_BARRAS_DIGITADO,     :DESCRICAO,     :QUANTIDADE,     :VALOR_UNITARIO,     "
        ":VALOR_UNITARIO_CALCULADO,     :PRECO_MANUAL,     :UNIDADE,     :PRECO_CUSTO,     :LOCAL_ESTOQUE_CODIGO,     "
        ":NCM,     :CFOP,     :ICMS_CST,     :ICMS_ALIQUOTA,     :PIS_CST,     :PIS_ALIQUOTA,     :COFINS_CST,     "
        ":COFINS_ALIQUOTA,     :TIPO,     :VALOR_ENTRADA_CONSUMIVEL,     :TIPO_ITEM,     :PRECO_VENDA_ITEM,     "
        ":VENDA_KIT_ID_PRINCIPAL,     :TBL_TABELA_PRECO_ID)");
    // All parameters start as NULL, so columns not set below, such as a typed code or kit link,
    // are stored as NULL.
    for (const std::string& n : q.ParamNames()) q.SetNull(n);
    q.SetInt("CODIGO", id).SetInt("NUMERO_CUPOM", AAtendimentoId).SetInt("NUMERO_ITEM", numero);
    if (principal > 0) q.SetInt("COMPLEMENTO_COD", principal);
    q.SetInt("FUNCIONARIO_COD", AFuncionarioId).SetInt("TBL_PRODUTO_ID", p.id).SetText("CODIGO_BARRA", p.codigo);
    // The typed code is written only when AProdutoDetalheId is 0. An empty typed code falls back
    // to the product's code.
    if (AProdutoDetalheId == 0) q.SetText("CODIGO_BARRAS_DIGITADO", !ACodigoBarras.empty() ? ACodigoBarras : p.codigo);
    q.SetText("DESCRICAO", !p.nome_reduzido.empty() ? p.nome_reduzido : p.nome);
    q.SetDecimal("QUANTIDADE", Dec(AQtde)).SetDecimal("VALOR_UNITARIO", "0").SetDecimal("VALOR_UNITARIO_CALCULADO", "0");
    // The line is stored with zero prices and PRECO_MANUAL 1.
    q.SetInt("PRECO_MANUAL", 1).SetText("UNIDADE", p.unidade).SetDecimal("PRECO_CUSTO", Dec(p.custo));
    q.SetInt("LOCAL_ESTOQUE_CODIGO", local).SetText("NCM", p.cf).SetText("CFOP", p.cfop);
    q.SetText("ICMS_CST", p.icms_cst).SetText("PIS_CST", p.pis_cst).SetText("COFINS_CST", p.cofins_cst);
    // A negative rate leaves its column NULL.
    if (p.icms >= 0) q.SetDecimal("ICMS_ALIQUOTA", Dec(p.icms));
    if (p.pis >= 0) q.SetDecimal("PIS_ALIQUOTA", Dec(p.pis));
    if (p.cofins >= 0) q.SetDecimal("COFINS_ALIQUOTA", Dec(p.cofins));
    // TIPO is 1 for product types "2" and "3", and 0 for any other type.
    q.SetInt("TIPO", p.tipo == "2" || p.tipo == "3" ? 1 : 0).SetDecimal("VALOR_ENTRADA_CONSUMIVEL", "0");
    q.SetInt("TIPO_ITEM", ATipoItem).SetDecimal("PRECO_VENDA_ITEM", "0");
    // A type-0 line with a detail id is a kit part: it points at its owner's CODIGO, not at a line
    // number.
    if (AProdutoDetalheId >= 1 && ATipoItem == 0) q.SetInt("VENDA_KIT_ID_PRINCIPAL", AItemOwnerId);
    q.SetInt("TBL_TABELA_PRECO_ID", TextToInteger(ATabelaPreco));
    q.Execute();
    tx.Commit();
    // AItemId is set only after a successful commit; on failure the caller's value is left as it
    // was.
    AItemId = id;
    return true;
  } catch (const db::DbError& e) {
    ReportDatabaseError("TVendaItemDAO.InserirItem", e);
    return false;
  }
}

}  // namespace ordalo
