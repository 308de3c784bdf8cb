#include "dispatch/api_tavolix.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "data/addao.hpp"
#include "food/service_tavolix.hpp"
#include "dispatch/item_buffer.hpp"
#include "dispatch/payload_fields.hpp"
#include "dispatch/request_hooks.hpp"

namespace ordalo {

using json = nlohmann::ordered_json;

GuardVerdict PassThroughHooks::Guard(const std::string& payload, int, db::Connection&) {
  GuardVerdict v;
  v.order = ReadPayloadFields(payload).numeroCupom;
  return v;
}

void PassThroughHooks::ErrorLog(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

TAPITavolix::TAPITavolix(db::Connection* AADConnection, db::Connection* AIBDatabase, const DispatchContext& context)
    : FADConnection(AADConnection), FIBDatabase(AIBDatabase), context_(context) {}

json ConverterJsonStringToJsonArray(const std::string& details) {
  json value = json::parse(ReduceToAscii(details), nullptr, false);
  if (value.is_discarded()) return json::array();
  if (value.is_array()) return value;
  return json::array({value});
}

std::string MaskedRequestCopy(int tipo, const std::string& payload) {
  if (tipo != 5) return payload;
  auto fields = SplitStrict(payload, ';');
  if (fields.size() < 2 || fields[1].empty()) return payload;
  fields[1] = "********";
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ';';
    out += fields[i];
  }
  return out;
}

json TAPITavolix::updateManipularDBFood(int ATipo, const std::string& ASQL) {
  // 1. The request as received.
  TADDAO::SalvarBackupArquivo(MaskedRequestCopy(ATipo, ASQL), context_.json_copy_dir, ".txt");
  // 2, 3.
  json result = json::object();
  std::unique_ptr<TServiceTavolix> service =
      context_.make_service ? context_.make_service() : std::make_unique<TServiceTavolix>();
  service->FADConnection = FADConnection;
  service->FIBDatabase = FIBDatabase;
  service->FReporter = context_.hooks;
  service->FListedCodes = context_.listed_codes;
  service->_IniciarVariaveis();
  // 4.
  const std::string sql = ReplaceAll(ASQL, "!@$", "/");
  RequestHooks& hooks = *context_.hooks;
  // 5, 6, 7.
  hooks.Journal(ATipo, sql);
  hooks.UpdateRegister(0, ATipo, sql);
  if (ATipo == 99) hooks.PosLog(sql);
  // 8.
  GuardVerdict verdict = hooks.Guard(sql, ATipo, *FADConnection);
  const int order = verdict.order;
  StatusPtr status;
  // 9.
  if (!verdict.pass) {
    status = std::move(verdict.refusal);
  } else if (ATipo >= 0 && ATipo <= 28) {
    TServiceTavolix& s = *service;
    switch (ATipo) {
      case 0: status = s.ObterDadosEmpresa(); break;
      case 1: status = s.ObterGrupos(); break;
      case 2:
        status = s.NovoPedido(sql);
        hooks.UpdateRegister(s.FiIdNumeroCupom, 1, sql);
        break;
      case 3:
        context_.items->Append(order, sql);
        status = std::make_unique<THttpStatus200>("");
        break;
      case 4: status = s.ObterPesoBalanca(); break;
      case 5: status = s.BuscarUsuario(sql); break;
      case 6:
      case 21: {
        const bool closing = ATipo == 21;
        {
          ItemBuffer::Flush flush = context_.items->BeginFlush(order);
          std::unique_ptr<TVendaItemList> items;
          for (size_t i = 0; i < flush.lines().size(); ++i) {
            if (!items) items = std::make_unique<TVendaItemList>();
            s.DefiniVariavelGlobalVendaItens(items.get());
            s.InserirOuAtualizarItem(flush.lines()[i], closing);  // its envelope is discarded
            flush.MarkDone(i);
          }
          s.DefiniVariavelGlobalVendaItens(nullptr);
        }  // the flush ends here: the closing below holds no lock
        if (closing) {
          int wait_ms = hooks.WaitingTurnMs();
          if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
          status = s.FinalizarVenda(sql);
        } else {
          status = s.Imprimir(sql);
        }
        break;
      }
      case 7: status = s.TrocarClienteDoPedido(sql); break;
      case 8: status = s.CancelarVendaItem(sql); break;
      case 9: status = s.ObterSubGrupos(sql); break;
      case 10: status = s.ObterProdutoComplementos(sql); break;
      case 11: status = s.ObterProduto(sql, false); break;
      case 12: status = s.ObterProdutoComplementosSomenteIds(sql); break;
      case 13: status = s.ObterProdutoGrupoEhSubGrupo(sql); break;
      case 14: status = s.ObterProduto(sql, true); break;
      case 15: status = s.ObterClientes(sql); break;
      case 16: status = s.ObterProdutosFracao(sql); break;
      case 17: status = s.DesbloquearVenda(sql); break;
      case 18: status = s.SalvarCliente(sql); break;
      case 19: status = s.BuscarPedido(sql); break;
      case 20: status = s.BuscarNumerarios(sql); break;
      case 22: status = s.BuscarImpressao(sql); break;
      case 23: status = s.ImprimirTexto(sql); break;
      case 24: status = s.InserirPagamentoAvulso(sql); break;
      case 25: status = s.ExcluirPagamento(sql); break;
      case 26: status = s.VerificarComandaAberta(sql); break;
      case 27: status = s.Devolver_comandas_por_mesa(sql); break;
      case 28: status = s.ObterProdutoPesquisa(sql, false); break;
    }
  }
  // 10.
  if (status && !status->GetJsonDetails().empty())
    result["dados"] = ConverterJsonStringToJsonArray(status->GetJsonDetails());
  // 11, 12.
  service->_LimparVariaveis();
  TADDAO::SalvarBackupArquivo(result.dump(), context_.json_copy_dir, ".json");
  return result;
}

}  // namespace ordalo
