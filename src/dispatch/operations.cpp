/*
 * Builds the code table once as a function-local static and finds a code by a linear scan. Each
 * entry pairs a code with its journal name, its kind and a lambda that passes the payload to the
 * matching service method. None of the entries sets built, so every code listed here is available.
 */
#include "dispatch/operations.hpp"

#include <vector>

#include "food/service_tavolix.hpp"

namespace ordalo {

namespace {

using S = TServiceTavolix;
using K = OperationKind;
using P = const std::string&;

// Codes 11 and 14 call the same method and differ only in its flag. Codes 3 and 99 have no method;
// code 99's empty name makes OperationJournalName return "" for it.
std::vector<Operation> BuildTable() {
  return {
      {0, "Dados da empresa", K::Call, [](S& s, P) { return s.ObterDadosEmpresa(); }},
      {1, "Listar grupos", K::Call, [](S& s, P) { return s.ObterGrupos(); }},
      {2, "Insere pedido", K::NewOrder, [](S& s, P p) { return s.NovoPedido(p); }},
      {3, "Insere item do pedido", K::BufferLine, nullptr},
      {4, "Peso da balança", K::Call, [](S& s, P) { return s.ObterPesoBalanca(); }},
      {5, "Login", K::Call, [](S& s, P p) { return s.BuscarUsuario(p); }},
      {6, "Lançar itens de venda", K::FlushThenPrint, [](S& s, P p) { return s.Imprimir(p); }},
      {7, "Alterar cliente de venda", K::Call, [](S& s, P p) { return s.TrocarClienteDoPedido(p); }},
      {8, "Cancelar item da venda", K::Call, [](S& s, P p) { return s.CancelarVendaItem(p); }},
      {9, "Listar subgrupos", K::Call, [](S& s, P p) { return s.ObterSubGrupos(p); }},
      {10, "Listar complementos do produto", K::Call, [](S& s, P p) { return s.ObterProdutoComplementos(p); }},
      {11, "Listar produto", K::Call, [](S& s, P p) { return s.ObterProduto(p, false); }},
      {12, "Listar id dos complementos", K::Call,
       [](S& s, P p) { return s.ObterProdutoComplementosSomenteIds(p); }},
      {13, "Listar produtos", K::Call, [](S& s, P p) { return s.ObterProdutoGrupoEhSubGrupo(p); }},
      {14, "Pesquisar codigo de barras", K::Call, [](S& s, P p) { return s.ObterProduto(p, true); }},
      {15, "Listar clientes", K::Call, [](S& s, P p) { return s.ObterClientes(p); }},
      {16, "Listar sabores", K::Call, [](S& s, P p) { return s.ObterProdutosFracao(p); }},
      {17, "Desbloquear venda", K::Call, [](S& s, P p) { return s.DesbloquearVenda(p); }},
      {18, "Salvar cliente", K::Call, [](S& s, P p) { return s.SalvarCliente(p); }},
      {19, "Buscar pedido", K::Call, [](S& s, P p) { return s.BuscarPedido(p); }},
      {20, "Buscar pagamentos", K::Call, [](S& s, P p) { return s.BuscarNumerarios(p); }},
      {21, "Finalizar venda", K::FlushThenClose, [](S& s, P p) { return s.FinalizarVenda(p); }},
      {22, "Buscar impressão", K::Call, [](S& s, P p) { return s.BuscarImpressao(p); }},
      {23, "Imprimir texto", K::Call, [](S& s, P p) { return s.ImprimirTexto(p); }},
      {24, "Inserir pagamento avulso", K::Call, [](S& s, P p) { return s.InserirPagamentoAvulso(p); }},
      {25, "Excluir pagamento", K::Call, [](S& s, P p) { return s.ExcluirPagamento(p); }},
      {26, "Verificar comanda aberta", K::Call, [](S& s, P p) { return s.VerificarComandaAberta(p); }},
      {27, "Devolver comandas por mesa", K::Call, [](S& s, P p) { return s.Devolver_comandas_por_mesa(p); }},
      {28, "Pesquisar produto", K::Call, [](S& s, P p) { return s.ObterProdutoPesquisa(p, false); }},
      {99, "", K::PosLog, nullptr},
  };
}

}  // namespace

const std::vector<Operation>& AllOperations() {
  // A function-local static is initialised once, and C++ makes that initialisation safe across
  // threads.
  static const std::vector<Operation> table = BuildTable();
  return table;
}

const Operation* FindOperation(int code, const std::vector<Operation>* table) {
  // With no table given, the scan runs over the standard one; the first entry with the code wins.
  for (const Operation& op : table ? *table : AllOperations())
    if (op.code == code) return &op;
  return nullptr;
}

const char* OperationJournalName(int code) {
  const Operation* op = FindOperation(code);
  // Unknown codes also give "".
  return op ? op->journal_name : "";
}

std::unique_ptr<TCustomHttpStatus> NotAvailableAnswer() {
  // Each call builds a new answer that the caller owns.
  auto s = std::make_unique<THttpStatus404>();
  s->SetMensagemErro("Operação não disponível nesta versão.");
  s->SetJsonDetails(R"({"MSG":"Operação não disponível nesta versão."})");
  return s;
}

}  // namespace ordalo
