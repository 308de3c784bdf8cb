// The validated setters of the CF-e model: each accepted value with what is
// stored, each refused value with its code and an emptied field.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fiscal/cfe.hpp"
#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/cfe_text.hpp"

namespace ordalo {
namespace {

// One row of the text-setter table: the field label for the trace, the raw input, the code the
// setter must raise (0 when it accepts) and what the getter must return afterwards, whether the
// value was accepted or refused.
struct TextCase {
  const char* field;
  std::string input;
  int erro_id;           // 0: accepted
  std::string stored;    // what the getter gives after the assignment
};

// Runs `set` and checks the refusal code (or none) and the stored value.
void Check(const TextCase& c, const std::function<void(const std::string&)>& set,
           const std::function<std::string()>& get) {
  SCOPED_TRACE(std::string(c.field) + " <- \"" + c.input + "\"");
  // got stays 0 when set returns normally, so an accepted value matches an erro_id of 0, and an
  // unexpected ECFe shows up as a code mismatch.
  int got = 0;
  try {
    set(c.input);
  } catch (const ECFe& e) {
    got = e.ErroId();
    // A refusal must carry a message and a description as well as its code.
    EXPECT_FALSE(std::string(e.what()).empty());
    EXPECT_FALSE(e.Descricao().empty());
  }
  EXPECT_EQ(got, c.erro_id);
  // The getter is checked after a refusal too: most refusal rows expect an empty field, so a
  // refused value clears what was stored before.
  EXPECT_EQ(get(), c.stored);
}

TEST(CFeModel, TextSettersAcceptNormaliseAndRefuseWithTheirCode) {
  TCFe cfe;
  // The item, recipient, delivery and issuer objects are fetched once, and every row's lambdas
  // write into the same objects. Row order therefore matters: the blank "Nome item" row relies on
  // "Pizza grande" stored by the row before it, and the refused "Unidade" row relies on "UNIDAD".
  TCFeItensItem& it = cfe.Itens().Add();
  auto& dest = cfe.Destinatario();
  auto& ent = cfe.Entrega();
  auto& emit = cfe.Emitente();
  // The key setter does not test a check digit. A 47-character key of repeated digits is stored as
  // given, even with a prefix other than CFe, and so is the short CFe12. ABC12 and CFe12a are
  // refused.
  const std::string chave44 = "CFe" + std::string(44, '1');
  struct Row {
    TextCase c;
    std::function<void(const std::string&)> set;
    std::function<std::string()> get;
  };
  // Worked rows: the issuer CNPJ 11.111.111/1111-11 is accepted and stored bare, while
  // 11222333000182 is refused. Recipient names are trimmed, stripped of accents and cut to 60
  // characters. The unit is cut to 6 characters. An NCM takes 2 or 8 digits but not 3. A CFOP
  // starting with 1 and an empty CFOP are refused. Service codes 101 and 14-01 become 01.01 and
  // 14.01, while 07.14 is refused.
  std::vector<Row> rows = {
      {{"Chave", chave44, 0, chave44}, [&](auto v) { cfe.SetChave(v); }, [&] { return cfe.Chave(); }},
      {{"Chave", "XYZ" + std::string(44, '2'), 0, "XYZ" + std::string(44, '2')}, [&](auto v) { cfe.SetChave(v); }, [&] { return cfe.Chave(); }},
      {{"Chave", "CFe12", 0, "CFe12"}, [&](auto v) { cfe.SetChave(v); }, [&] { return cfe.Chave(); }},
      {{"Chave", "ABC12", 100001, ""}, [&](auto v) { cfe.SetChave(v); }, [&] { return cfe.Chave(); }},
      {{"Chave", "CFe12a", 100001, ""}, [&](auto v) { cfe.SetChave(v); }, [&] { return cfe.Chave(); }},
      {{"CNPJ emit", "11.111.111/1111-11", 0, "11111111111111"}, [&](auto v) { emit.SetCNPJ(v); }, [&] { return emit.CNPJ(); }},
      {{"CNPJ emit", "11.222.333/0001-81", 0, "11222333000181"}, [&](auto v) { emit.SetCNPJ(v); }, [&] { return emit.CNPJ(); }},
      {{"CNPJ emit", "11222333000182", 100051, ""}, [&](auto v) { emit.SetCNPJ(v); }, [&] { return emit.CNPJ(); }},
      {{"Documento", "529.982.247-25", 0, "52998224725"}, [&](auto v) { dest.SetDocumento(v); }, [&] { return dest.Documento(); }},
      {{"Documento", "", 0, ""}, [&](auto v) { dest.SetDocumento(v); }, [&] { return dest.Documento(); }},
      {{"Documento", "52998224724", 100101, ""}, [&](auto v) { dest.SetDocumento(v); }, [&] { return dest.Documento(); }},
      {{"Documento", "5299822472", 100101, ""}, [&](auto v) { dest.SetDocumento(v); }, [&] { return dest.Documento(); }},
      {{"Nome dest", "  José da Silva ", 0, "Jose da Silva"}, [&](auto v) { dest.SetNome(v); }, [&] { return dest.Nome(); }},
      {{"Nome dest", "J", 100111, ""}, [&](auto v) { dest.SetNome(v); }, [&] { return dest.Nome(); }},
      {{"Nome dest", std::string(70, 'a'), 0, std::string(60, 'a')}, [&](auto v) { dest.SetNome(v); }, [&] { return dest.Nome(); }},
      {{"Logradouro", "Rua São João", 0, "Rua Sao Joao"}, [&](auto v) { ent.SetLogradouro(v); }, [&] { return ent.Logradouro(); }},
      {{"Logradouro", "R", 100211, ""}, [&](auto v) { ent.SetLogradouro(v); }, [&] { return ent.Logradouro(); }},
      {{"Municipio", "X", 100212, ""}, [&](auto v) { ent.SetMunicipio(v); }, [&] { return ent.Municipio(); }},
      {{"UF", "sp", 0, "sp"}, [&](auto v) { ent.SetUF(v); }, [&] { return ent.UF(); }},
      {{"UF", "S", 100213, ""}, [&](auto v) { ent.SetUF(v); }, [&] { return ent.UF(); }},
      {{"Numero", "  12-Á ", 0, "12-Á"}, [&](auto v) { ent.SetNumero(v); }, [&] { return ent.Numero(); }},
      {{"Bairro", "Jardim Érico", 0, "Jardim Erico"}, [&](auto v) { ent.SetBairro(v); }, [&] { return ent.Bairro(); }},
      {{"Codigo", "a\r\nb  c", 0, "a b c"}, [&](auto v) { it.SetCodigo(v); }, [&] { return it.Codigo(); }},
      {{"GTIN", "", 0, ""}, [&](auto v) { it.SetGTIN(v); }, [&] { return it.GTIN(); }},
      {{"GTIN", "78912345", 0, "78912345"}, [&](auto v) { it.SetGTIN(v); }, [&] { return it.GTIN(); }},
      {{"GTIN", "789123456", 100302, ""}, [&](auto v) { it.SetGTIN(v); }, [&] { return it.GTIN(); }},
      {{"NCM", "22", 0, "22"}, [&](auto v) { it.SetNCM(v); }, [&] { return it.NCM(); }},
      {{"NCM", "2202.10.00", 0, "22021000"}, [&](auto v) { it.SetNCM(v); }, [&] { return it.NCM(); }},
      {{"NCM", "220", 100304, ""}, [&](auto v) { it.SetNCM(v); }, [&] { return it.NCM(); }},
      {{"CEST", "03.002.00", 0, "0300200"}, [&](auto v) { it.SetCEST(v); }, [&] { return it.CEST(); }},
      {{"CEST", "123", 100304, ""}, [&](auto v) { it.SetCEST(v); }, [&] { return it.CEST(); }},
      {{"CFOP", "5.102", 0, "5102"}, [&](auto v) { it.SetCFOP(v); }, [&] { return it.CFOP(); }},
      {{"CFOP", "1102", 100309, ""}, [&](auto v) { it.SetCFOP(v); }, [&] { return it.CFOP(); }},
      {{"CFOP", "", 100309, ""}, [&](auto v) { it.SetCFOP(v); }, [&] { return it.CFOP(); }},
      {{"Nome item", "Pizza\r\n grande", 0, "Pizza grande"}, [&](auto v) { it.SetNome(v); }, [&] { return it.Nome(); }},
      // A blank name is refused before anything is stored: the old one stays.
      {{"Nome item", "   ", 100324, "Pizza grande"}, [&](auto v) { it.SetNome(v); }, [&] { return it.Nome(); }},
      {{"Unidade", "UNIDADE", 0, "UNIDAD"}, [&](auto v) { it.SetUnidade(v); }, [&] { return it.Unidade(); }},
      {{"Unidade", "", 100325, "UNIDAD"}, [&](auto v) { it.SetUnidade(v); }, [&] { return it.Unidade(); }},
      {{"cListServ", "101", 0, "01.01"}, [&](auto v) { it.ISSQN().SetCodigoListaServico(v); }, [&] { return it.ISSQN().CodigoListaServico(); }},
      {{"cListServ", "14-01", 0, "14.01"}, [&](auto v) { it.ISSQN().SetCodigoListaServico(v); }, [&] { return it.ISSQN().CodigoListaServico(); }},
      {{"cListServ", "07.14", 100424, ""}, [&](auto v) { it.ISSQN().SetCodigoListaServico(v); }, [&] { return it.ISSQN().CodigoListaServico(); }},
      {{"cListServ", "", 100424, ""}, [&](auto v) { it.ISSQN().SetCodigoListaServico(v); }, [&] { return it.ISSQN().CodigoListaServico(); }},
      {{"cServTribMun", "ab\r\ncd", 0, "abcd"}, [&](auto v) { it.ISSQN().SetCodigoTribServMun(v); }, [&] { return it.ISSQN().CodigoTribServMun(); }},
  };
  // Rows run in table order against the shared objects.
  for (const Row& r : rows) Check(r.c, r.set, r.get);
}

// Every numeric setter must take 5 and 0. A negative value must raise that field's own code and
// leave the field at 0.
TEST(CFeModel, NumberSettersRefuseNegativesWithTheirCodeAndLeaveZero) {
  TCFe cfe;
  TCFeItensItem& it = cfe.Itens().Add();
  // The payment row uses its own entry, so its setter does not touch the item.
  TCFeMPsMP& mp = cfe.Recebimentos().Add();
  struct Row {
    const char* field;
    int erro_id;
    std::function<void(double)> set;
    std::function<double()> get;
  };
  // The PIS and COFINS rate getters are multiplied by 100 because the setter takes a percentage
  // and the getter gives a fraction (1.65 in, 0.0165 out). The ST rates are read back unscaled.
  std::vector<Row> rows = {
      {"Quantidade", 100311, [&](double v) { it.SetQuantidade(v); }, [&] { return double(it.Quantidade()); }},
      {"Preco", 100312, [&](double v) { it.SetPreco(Currency(v)); }, [&] { return double(it.Preco()); }},
      {"ValorTotal", 100321, [&](double v) { it.SetValorTotal(Currency(v)); }, [&] { return double(it.ValorTotal()); }},
      {"Desconto", 100314, [&](double v) { it.SetDesconto(Currency(v)); }, [&] { return double(it.Desconto()); }},
      {"Acrescimo", 100315, [&](double v) { it.SetAcrescimo(Currency(v)); }, [&] { return double(it.Acrescimo()); }},
      {"vItem12741", 100317, [&](double v) { it.SetValorAproximadoImpostos(Currency(v)); }, [&] { return double(it.ValorAproximadoImpostos()); }},
      {"pICMS", 100417, [&](double v) { it.ICMS().SetAliquota(float(v)); }, [&] { return double(it.ICMS().Aliquota()); }},
      {"vDeducISSQN", 100421, [&](double v) { it.ISSQN().SetValorDeducoesISSQN(Currency(v)); }, [&] { return double(it.ISSQN().ValorDeducoesISSQN()); }},
      {"vAliq", 100422, [&](double v) { it.ISSQN().SetAliquota(float(v)); }, [&] { return double(it.ISSQN().Aliquota()); }},
      {"PIS vBC", 100433, [&](double v) { it.PIS().SetBaseCalculo(v); }, [&] { return double(it.PIS().BaseCalculo()); }},
      {"PIS pPIS", 100434, [&](double v) { it.PIS().SetAliquota(v); }, [&] { return double(it.PIS().Aliquota() * 100); }},
      {"PISST vBC", 100441, [&](double v) { it.PIS().SetSTBaseCalculo(v); }, [&] { return double(it.PIS().STBaseCalculo()); }},
      {"PISST p", 100442, [&](double v) { it.PIS().SetSTAliquota(v); }, [&] { return double(it.PIS().STAliquota()); }},
      {"COFINS vBC", 100453, [&](double v) { it.COFINS().SetBaseCalculo(v); }, [&] { return double(it.COFINS().BaseCalculo()); }},
      {"COFINS p", 100454, [&](double v) { it.COFINS().SetAliquota(v); }, [&] { return double(it.COFINS().Aliquota() * 100); }},
      {"COFINSST vBC", 100461, [&](double v) { it.COFINS().SetSTBaseCalculo(v); }, [&] { return double(it.COFINS().STBaseCalculo()); }},
      {"COFINSST p", 100462, [&](double v) { it.COFINS().SetSTAliquota(v); }, [&] { return double(it.COFINS().STAliquota()); }},
      {"vMP", 100602, [&](double v) { mp.SetValor(Currency(v)); }, [&] { return double(mp.Valor()); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.field);
    r.set(5);
    EXPECT_DOUBLE_EQ(r.get(), 5);
    r.set(0);
    EXPECT_DOUBLE_EQ(r.get(), 0);
    // Storing 7 first lets the final check prove that the refusal reset the field to 0 rather than
    // keeping the old value.
    r.set(7);
    try {
      r.set(-1);
      // ADD_FAILURE records the failure and lets the loop go on to the remaining rows.
      ADD_FAILURE() << "negative accepted";
    } catch (const ECFe& e) {
      EXPECT_EQ(e.ErroId(), r.erro_id);
    }
    EXPECT_DOUBLE_EQ(r.get(), 0);
  }
}

TEST(CFeModel, CodeListsAndRanges) {
  // A single ICMS object serves every case, so each case first sets a known code before trying its
  // own.
  TCFeItensItemICMS icms;
  struct IcmsCase {
    const char* code;
    bool valid;
    TOrigemMercadoria origem;
    TTributacaoICMS cst;
  };
  // Three digits mean an origin digit plus a two-digit CST ("860" gives origin 8, CST 60). Four
  // digits mean an origin plus a three-digit Simples code ("0500", "2102"). Origin 9, the code 123
  // and a lone digit are refused.
  const IcmsCase icms_cases[] = {
      {"000", true, TOrigemMercadoria::omOrigem0, TTributacaoICMS::trbICMS00},
      {"0500", true, TOrigemMercadoria::omOrigem0, TTributacaoICMS::trbSIMPLES500},
      {"860", true, TOrigemMercadoria::omOrigem8, TTributacaoICMS::trbICMS60},
      {"2102", true, TOrigemMercadoria::omOrigem2, TTributacaoICMS::trbSIMPLES102},
      {"9000", false, TOrigemMercadoria::omNaoInformado, TTributacaoICMS::trbNaoInformado},
      {"0123", false, TOrigemMercadoria::omNaoInformado, TTributacaoICMS::trbNaoInformado},
      {"0", false, TOrigemMercadoria::omNaoInformado, TTributacaoICMS::trbNaoInformado},
  };
  for (const auto& c : icms_cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TCFeItensItemICMS::VerificarSeCSTICMSValida(c.code), c.valid);
    // Setting 090 first shows that a refused code does not keep the previous CST and origin: both
    // fall back to not informed.
    icms.ColocarCSTPorCodigo("090");
    int erro = 0;
    try {
      icms.ColocarCSTPorCodigo(c.code);
    } catch (const ECFe& e) {
      erro = e.ErroId();
    }
    EXPECT_EQ(erro, c.valid ? 0 : 100414);
    EXPECT_EQ(icms.OrigemMercadoria(), c.origem);
    EXPECT_EQ(icms.CST(), c.cst);
  }
  // An empty code raises nothing; it only resets the CST.
  icms.ColocarCSTPorCodigo("");  // empty: reset and stop
  EXPECT_EQ(icms.CST(), TTributacaoICMS::trbNaoInformado);
  try {
    // Not informed cannot be set directly as an origin; only a reset reaches it.
    icms.SetOrigemMercadoria(TOrigemMercadoria::omNaoInformado);
    ADD_FAILURE();
  } catch (const ECFe& e) {
    EXPECT_EQ(e.ErroId(), 100326);
  }

  TCFeItensItemPIS pis;
  TCFeItensItemCOFINS cofins;
  // Each code is paired with the ordinal its CST must take, or -1 when refused. Surrounding spaces
  // are trimmed. 49 and 99 map to ordinals 10 and 11, so the ordinal is not the code's number. A
  // refusal leaves ordinal 0.
  const std::pair<const char*, int> contrib[] = {{"01", 1}, {" 09 ", 9}, {"49", 10}, {"99", 11},
                                                 {"10", -1}, {"1", -1}, {"00", -1}, {"", -1}};
  for (auto [code, ordinal] : contrib) {
    SCOPED_TRACE(code);
    // Both classes get the same list and accept the same codes, but each raises its own refusal
    // code.
    for (int which = 0; which < 2; ++which) {
      int erro = 0;
      try {
        which == 0 ? pis.ColocarCSTPorCodigo(code) : cofins.ColocarCSTPorCodigo(code);
      } catch (const ECFe& e) {
        erro = e.ErroId();
      }
      int got = which == 0 ? Ordinal(pis.CST()) : Ordinal(cofins.CST());
      EXPECT_EQ(erro, ordinal < 0 ? (which == 0 ? 100432 : 100452) : 0);
      EXPECT_EQ(got, ordinal < 0 ? 0 : ordinal);
    }
  }

  TCFeItensItemISSQN iss;
  // Zero, negative codes and 9999999 all pass. 1100014 and 5300109, each one away from an accepted
  // code, are refused and leave 0 stored.
  const std::pair<int, bool> municipios[] = {{0, true}, {-5, true}, {1100015, true}, {1100014, false},
                                             {5300108, true}, {5300109, false}, {9999999, true}};
  for (auto [code, ok] : municipios) {
    SCOPED_TRACE(code);
    int erro = 0;
    try {
      iss.SetCodigoMunicipioGerador(code);
    } catch (const ECFe& e) {
      erro = e.ErroId();
    }
    EXPECT_EQ(erro, ok ? 0 : 100423);
    EXPECT_EQ(iss.CodigoMunicipioGerador(), ok ? code : 0);
  }
  // Codes are trimmed before the check, so " 08" gives ordinal 8. 00, 09 and the single digit 1
  // are refused and leave ordinal 0.
  const std::pair<const char*, int> naturezas[] = {{"01", 1}, {" 08", 8}, {"09", -1}, {"1", -1}, {"00", -1}};
  for (auto [code, ordinal] : naturezas) {
    SCOPED_TRACE(code);
    int erro = 0;
    try {
      iss.ColocarNaturezaOperacaoISSQNPorCodigo(code);
    } catch (const ECFe& e) {
      erro = e.ErroId();
    }
    EXPECT_EQ(erro, ordinal < 0 ? 100428 : 0);
    EXPECT_EQ(Ordinal(iss.NaturezaOperacaoISSQN()), ordinal < 0 ? 0 : ordinal);
  }

  TCFeMPsMP mp;
  // The bounds 0 and 999 are accepted. For -1 and 1000 the description quotes the value in
  // parentheses, and the field is left at 0.
  for (int v : {0, 999}) EXPECT_NO_THROW(mp.SetAdministradora(v));
  for (int v : {-1, 1000}) {
    try {
      mp.SetAdministradora(v);
      ADD_FAILURE();
    } catch (const ECFe& e) {
      EXPECT_EQ(e.ErroId(), 100603);
      EXPECT_NE(e.Descricao().find("(" + std::to_string(v) + ")"), std::string::npos);
    }
    EXPECT_EQ(mp.Administradora(), 0);
  }
}

// Every code from 00.00 to 41.30 is tried and the ones on the list are counted, so adding or
// dropping an entry moves the count off 193. The spot checks pin codes that must stay off the list
// and codes that must stay on it.
TEST(CFeModel, ServiceListHasExactlyItsItems) {
  int count = 0;
  for (int g = 0; g <= 41; ++g)
    for (int i = 0; i <= 30; ++i) {
      // Eight bytes hold "gg.ii" and its terminator, since both loop bounds stay below 100.
      char code[8];
      std::snprintf(code, sizeof code, "%02d.%02d", g, i);
      if (CodigoServicoNaLista(code)) ++count;
    }
  EXPECT_EQ(count, 193);
  for (const char* absent : {"03.01", "07.14", "07.15", "13.01", "17.07"}) EXPECT_FALSE(CodigoServicoNaLista(absent)) << absent;
  for (const char* present : {"01.08", "04.23", "17.24", "20.03", "25.04", "40.01"}) EXPECT_TRUE(CodigoServicoNaLista(present)) << present;
}

TEST(CFeModel, TotalsAdjustmentAndRateViews) {
  TCFe cfe;
  TCFeTotais& t = cfe.Totais();
  // A surcharge and a discount on the totals offset each other: 100000 then 30000 leaves a
  // surcharge of 70000 and no discount, and equal amounts cancel both to zero.
  t.SetAcrescimo(100000);
  t.SetDesconto(30000);
  EXPECT_EQ(t.Acrescimo(), 70000);
  EXPECT_EQ(t.Desconto(), 0);
  // Limpar clears the net surcharge, so the second pair starts from zero.
  t.Limpar();
  t.SetDesconto(50000);
  t.SetAcrescimo(50000);
  EXPECT_EQ(t.Acrescimo(), 0);
  EXPECT_EQ(t.Desconto(), 0);
  // A negative discount or surcharge is refused with the field's own code before any offsetting.
  try {
    t.SetDesconto(-1);
    ADD_FAILURE();
  } catch (const ECFe& e) {
    EXPECT_EQ(e.ErroId(), 100502);
  }
  try {
    t.SetAcrescimo(-1);
    ADD_FAILURE();
  } catch (const ECFe& e) {
    EXPECT_EQ(e.ErroId(), 100501);
  }

  TCFeItensItem& it = cfe.Itens().Add();
  // The PIS rate is given as a percentage and kept as a fraction (1.65 becomes 0.0165), while the
  // ST rate is kept as given.
  it.PIS().SetAliquota(1.65L);
  EXPECT_NEAR(double(it.PIS().Aliquota()), 0.0165, 1e-12);
  it.PIS().SetSTAliquota(1.65L);
  EXPECT_NEAR(double(it.PIS().STAliquota()), 1.65, 1e-12);

  TCFeInfAdic& inf = cfe.InformacaoAdicionais();
  // CR LF becomes a space followed by LF ("Mesa 4\r\n" gives "Mesa 4 \n"), and accents are folded
  // as well.
  inf.SetObsContribuinte("Mesa 4\r\nGarçom João");
  EXPECT_EQ(inf.ObsContribuinte(), "Mesa 4 \nGarcom Joao");
}

TEST(CFeModel, FormattedDocumentsAndAccentFolding) {
  TCFe cfe;
  cfe.Destinatario().SetDocumento("52998224725");
  // The layout is chosen by length: 11 digits as a CPF, 14 as a CNPJ.
  EXPECT_EQ(cfe.Destinatario().DocumentoFormatado(), "529.982.247-25");
  cfe.Destinatario().SetDocumento("11222333000181");
  EXPECT_EQ(cfe.Destinatario().DocumentoFormatado(), "11.222.333/0001-81");
  cfe.Emitente().SetCNPJ("11222333000181");
  EXPECT_EQ(cfe.Emitente().CNPJFormatado(), "11.222.333/0001-81");
  cfe.Emitente().SetCNPJ("");
  // An empty CNPJ still gets its separators, so only the punctuation comes back.
  EXPECT_EQ(cfe.Emitente().CNPJFormatado(), "../-");
  // The expected text pins the exact folding of each listed letter, including letters that are not
  // a plain vowel with an accent, and keeps the space in place.
  EXPECT_EQ(RemoverAcentos("ÀÆÇÐÑØßšŸžæœÿ ação"), "AECDNOssYzeey acao");
  // Three or four digits are split into group and item, with the group padded to two digits.
  EXPECT_EQ(NormalizarCodigoServico("1401"), "14.01");
  EXPECT_EQ(NormalizarCodigoServico("101"), "01.01");
  EXPECT_TRUE(ValidarCPFCNPJ("111.111.111-11"));  // repeated digits are not refused for that
  // Thirteen digits match neither the CPF nor the CNPJ length.
  EXPECT_FALSE(ValidarCPFCNPJ("1234567890123"));
}

TEST(CFeModel, LimparEmptiesEverything) {
  TCFe cfe;
  cfe.SetChave("CFe" + std::string(44, '3'));
  cfe.Destinatario().SetNome("Maria");
  TCFeItensItem& it = cfe.Itens().Add();
  it.SetNome("X");
  it.ICMS().ColocarCSTPorCodigo("000");
  cfe.Recebimentos().Add().SetValor(1);
  cfe.Totais().SetDesconto(10);
  cfe.InformacaoAdicionais().SetObsContribuinte("obs");
  // Limpar on the whole CF-e resets the key, recipient, items, payments, totals and observation.
  // Afterwards the item list can be filled again.
  cfe.Limpar();
  EXPECT_EQ(cfe.Chave(), "");
  EXPECT_EQ(cfe.Destinatario().Nome(), "");
  EXPECT_EQ(cfe.Itens().Count(), 0);
  EXPECT_EQ(cfe.Recebimentos().Count(), 0);
  EXPECT_EQ(cfe.Totais().Desconto(), 0);
  EXPECT_EQ(cfe.InformacaoAdicionais().ObsContribuinte(), "");
  TCFeItensItem& again = cfe.Itens().Add();
  again.ICMS().ColocarCSTPorCodigo("000");
  // An item's own Limpar also resets its ICMS CST.
  again.Limpar();
  EXPECT_EQ(again.ICMS().CST(), TTributacaoICMS::trbNaoInformado);
}

TEST(CFeModel, AKeyIsCFeAnd44DigitsWithItsMod11CheckDigit) {
  const std::string digits = "3524120532178900011059000000001000000123456";  // check digit 2
  struct Case {
    std::string key;
    bool valid;
  } cases[] = {
      {"CFe" + digits + "2", true},
      {"CFe" + digits + "3", false},                  // wrong check digit
      {"NFe" + digits + "2", false},                  // another prefix
      {"CFe" + digits, false},                        // 43 digits
      {"CFe" + digits + "21", false},                 // 45 digits
      {"CFe" + digits.substr(0, 42) + "x2", false},  // not a digit
      {"CFe" + std::string(43, '0') + "0", true},     // remainder 0 gives 0
  };
  // Prefix, length, digit content and check digit are each broken in a separate case, so each rule
  // is tested alone.
  for (const auto& c : cases) EXPECT_EQ(ChaveCFeValida(c.key), c.valid) << c.key;
}

}  // namespace
}  // namespace ordalo
