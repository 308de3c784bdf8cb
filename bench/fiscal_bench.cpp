// Writing and reading a 50-item CF-e: the XML the driver hands to the device
// for a large order, and the authorised document read back.

#include <benchmark/benchmark.h>

#include <string>

#include "fiscal/cfe.hpp"
#include "fiscal/sat.hpp"

namespace {

// Sets the emitter settings on `sat`, then fills its CF-e with `items` items and one cash payment.
// Each item carries ICMS, PIS and COFINS data. `cfe.Limpar()` runs before any item is added.
void Fill(ordalo::TSAT& sat, int items) {
  using namespace ordalo;
  TSATConfiguracoes& c = sat.Configuracoes();
  c.SetCNPJEmitente("11111111111111");
  c.SetIEEmitente("111111111111");
  c.SetPDV(1);
  c.SetVersaoXML(TVersaoXML::vx008);
  TCFe& cfe = sat.CFe();
  cfe.Limpar();
  cfe.Destinatario().SetDocumento("52998224725");
  for (int i = 0; i < items; ++i) {
    TCFeItensItem& it = cfe.Itens().Add();
    it.SetCodigo(std::to_string(1000 + i));
    it.SetNome("Pizza à moda da casa & borda recheada nº " + std::to_string(i));
    it.SetNCM("21069090");
    it.SetCFOP("5102");
    it.SetUnidade("UN");
    // Quantities cycle through 1, 2, 3 with `i % 3`. Prices step by 100 from 459000, so item 0
    // gets 459000 and item 49 gets 463900.
    it.SetQuantidade(1 + i % 3);
    it.SetPreco(459000 + i * 100);
    it.SetValorAproximadoImpostos(12300);
    it.ICMS().ColocarCSTPorCodigo("000");
    it.ICMS().SetAliquota(18);
    it.PIS().ColocarCSTPorCodigo("01");
    it.PIS().SetBaseCalculo(45.9L);
    it.PIS().SetAliquota(1.65L);
    it.COFINS().ColocarCSTPorCodigo("01");
    it.COFINS().SetBaseCalculo(45.9L);
    it.COFINS().SetAliquota(7.6L);
    it.SetInformacoesAdicionais("Sem cebola, bem passada");
  }
  TCFeMPsMP& mp = cfe.Recebimentos().Add();
  mp.SetCodigoMeioPagamento(TCodigoMP::mpDinheiro);
  mp.SetValor(100000000);
}

// The document is filled once before the loop and is not changed inside it, so each iteration
// times `XML()` on the same 50-item CF-e.
void BM_WriteCFe50(benchmark::State& state) {
  ordalo::TSAT sat;
  Fill(sat, 50);
  for (auto _ : state) benchmark::DoNotOptimize(sat.CFe().XML());
  state.SetLabel("per document");
}
BENCHMARK(BM_WriteCFe50);

void BM_ReadCFe50(benchmark::State& state) {
  ordalo::TSAT sat;
  Fill(sat, 50);
  // The XML is produced once, outside the timed loop.
  const std::string xml = sat.CFe().XML();
  ordalo::TSAT reader;
  // A second `TSAT` parses the same text on every iteration. The bytes processed are the XML's
  // size times the iteration count.
  for (auto _ : state) reader.CFe().SetXML(xml);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
  state.SetLabel("per document");
}
BENCHMARK(BM_ReadCFe50);

}  // namespace
