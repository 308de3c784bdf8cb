// The CF-e XML: the writer byte for byte for each layout, the cancellation
// writer, the reader's round trip, its tolerance of device makers' styles and
// its refusals, and the substring helpers it is built on.

#include <gtest/gtest.h>

#include <string>

#include "common/text.hpp"
#include "fiscal/cfe.hpp"
#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/cfe_xml.hpp"
#include "fiscal/sat.hpp"

namespace ordalo {
namespace {

// Sets the configuration every writer test relies on. The software house CNPJ becomes ide/CNPJ,
// the signature becomes signAC, and PDV 7 is written zero-padded as numeroCaixa 007. The layout
// argument picks the versaoDadosEnt text.
void Configure(TSAT& sat, TVersaoXML v) {
  TSATConfiguracoes& c = sat.Configuracoes();
  TSATDadosImplantacao d;
  d.CNPJSoftwareHouse = "12345678000195";
  c.SetDadosImplantacao(d);
  c.SetCNPJEmitente("11111111111111");
  c.SetIEEmitente("111111111111");
  c.SetIMEmitente("123123");
  c.SetAssinatura("SGR-SAT");
  c.SetPDV(7);
  c.SetVersaoXML(v);
}

// A sale that touches most of the writer's branches.
void FillSale(TCFe& cfe) {
  cfe.Limpar();
  // The masked CPF is expected as <CPF>52998224725</CPF>, with the punctuation dropped. This
  // 11-digit document goes out as CPF, while the 14-digit one in the cancellation test goes out as
  // CNPJ.
  cfe.Destinatario().SetDocumento("529.982.247-25");
  // Expected as "Jose &amp; Filhos": the accent is gone and & is escaped. Item names such as "Taxa
  // de serviço" keep their accented letters.
  cfe.Destinatario().SetNome("José & Filhos");
  cfe.Entrega().SetLogradouro("Rua A");
  cfe.Entrega().SetNumero("10");
  cfe.Entrega().SetBairro("Centro");
  cfe.Entrega().SetMunicipio("Campinas");
  cfe.Entrega().SetUF("SP");
  // The line break is written as _BR_ inside infCpl, and the reader turns _BR_ back into a line
  // break.
  cfe.InformacaoAdicionais().SetObsContribuinte("Mesa 4\nVolte sempre");

  TCFeItensItem& a = cfe.Itens().Add();
  a.SetCodigo("001");
  a.SetGTIN("7891234567895");
  // The brackets and the degree sign are dropped and & is escaped, giving xProd "Pizza G 30 &amp;
  // cia".
  a.SetNome("Pizza [G] 30° & cia");
  a.SetNCM("21069090");
  // CEST is written only for the 0.08 layout.
  a.SetCEST("1700100");
  a.SetCFOP("5102");
  a.SetUnidade("UN");
  a.SetQuantidade(2);
  // Amounts are in ten-thousandths of a real. 255000 is written as vUnCom 25.50, the discount
  // 10000 as vDesc 1.00 and the tax estimate 32100 as vItem12741 3.21.
  a.SetPreco(255000);
  a.SetDesconto(10000);
  // Only this item has an estimate, so it is also the document's total: vCFeLei12741 3.21 and
  // Totais().ValorAproximadoImpostos() 32100.
  a.SetValorAproximadoImpostos(32100);
  a.ICMS().ColocarCSTPorCodigo("000");
  a.ICMS().SetAliquota(18);
  a.PIS().ColocarCSTPorCodigo("01");
  a.PIS().SetBaseCalculo(50);
  // Rates are given in percent and written as fractions with four decimals, so 1.65 becomes pPIS
  // 0.0165 and COFINS 7.6 becomes 0.0760.
  a.PIS().SetAliquota(1.65L);
  a.COFINS().ColocarCSTPorCodigo("01");
  a.COFINS().SetBaseCalculo(50);
  a.COFINS().SetAliquota(7.6L);

  TCFeItensItem& b = cfe.Itens().Add();
  b.SetCodigo("002");
  b.SetNome("Refrigerante");
  b.SetCFOP("5405");
  b.SetUnidade("LT");
  b.SetQuantidade(1.5L);
  // 21250 is 2.125, written with two decimals rounded half up as vUnCom 2.13. The addition 5000 is
  // written as vOutro 0.50.
  b.SetPreco(21250);
  b.SetAcrescimo(5000);
  // CST 50 is sent in an ICMS40 group, and its CST element appears only in the 0.06 layout.
  b.ICMS().ColocarCSTPorCodigo("050");
  // PIS 05 is sent as an empty <PIS></PIS> element.
  b.PIS().ColocarCSTPorCodigo("05");
  b.COFINS().ColocarCSTPorCodigo("99");
  // CST 99 with a quantity base gives COFINSOutr with qBCProd 1.5000 and vAliqProd 0.0050 in place
  // of vBC and pCOFINS.
  b.COFINS().SetTipoBaseCalculo(TCOFINSTipoBaseCalculo::cofBCQuantidade);
  b.COFINS().SetBaseCalculo(1.5L);
  b.COFINS().SetAliquota(0.5L);
  b.COFINS().SetST(true);
  b.COFINS().SetSTTipoBaseCalculo(TCOFINSTipoBaseCalculo::cofBCValor);  // ignored: the block's type decides
  b.COFINS().SetSTBaseCalculo(2);
  // The ST values 2 and 3 are written as COFINSST qBCProd 2.0000 and vAliqProd 3.0000.
  b.COFINS().SetSTAliquota(3);

  TCFeItensItem& c = cfe.Itens().Add();
  c.SetCodigo("003");
  c.SetNome("Gasolina");
  // A fuel item is written with indRegra T instead of A, and its price with three decimals: 58999
  // becomes vUnCom 5.900. In the 0.08 layout it also gets an obsFiscoDet expected to hold
  // 999999999, since no code is set here.
  c.SetTipoProduto(TTipoProduto::tpCombustiveis);
  c.SetCFOP("5656");
  c.SetUnidade("L");
  // 10.123 goes out as qCom 10.1230; every qCom in the expected documents has four decimals.
  c.SetQuantidade(10.123L);
  c.SetPreco(58999);
  // Written as infAdProd after the item's imposto block.
  c.SetInformacoesAdicionais("Bico 3");
  // The four-digit code selects the group ICMSSN102, whose CSOSN 400 is written in every layout
  // but 0.06.
  c.ICMS().ColocarCSTPorCodigo("0400");
  // PIS 04 goes out as PISNT and COFINS 49 as COFINSSN, each holding only its CST.
  c.PIS().ColocarCSTPorCodigo("04");
  c.COFINS().ColocarCSTPorCodigo("49");

  TCFeItensItem& d = cfe.Itens().Add();
  d.SetCodigo("004");
  d.SetNome("Taxa de serviço");
  // A service item carries an ISSQN group instead of ICMS. Rate 5 is written as vAliq 005.00 and
  // list code 1701 as 17.01, together with vDeducISSQN 0.00 and indIncFisc 2.
  d.SetTipoProduto(TTipoProduto::tpServico);
  d.SetCFOP("5933");
  d.SetUnidade("UN");
  d.SetQuantidade(1);
  d.SetPreco(100000);
  d.ISSQN().SetAliquota(5);
  d.ISSQN().SetCodigoMunicipioGerador(3509502);
  d.ISSQN().SetCodigoListaServico("1701");
  d.ISSQN().ColocarNaturezaOperacaoISSQNPorCodigo("01");
  // PIS 99 gives PISOutr with vBC 10.00 and pPIS 0.0065, followed by a PISST group. COFINS 06
  // gives COFINSNT.
  d.PIS().ColocarCSTPorCodigo("99");
  d.PIS().SetBaseCalculo(10);
  d.PIS().SetAliquota(0.65L);
  d.PIS().SetST(true);
  d.PIS().SetSTBaseCalculo(10);
  d.PIS().SetSTAliquota(2);
  d.COFINS().ColocarCSTPorCodigo("06");

  // The subtotal discount 20000 appears as vDescSubtot 2.00 inside DescAcrEntr.
  cfe.Totais().SetDesconto(20000);
  TCFeMPsMP& m1 = cfe.Recebimentos().Add();
  // Cash is written as cMP 01 and credit card as cMP 03. The administrator 5 is written as cAdmC
  // 005.
  m1.SetCodigoMeioPagamento(TCodigoMP::mpDinheiro);
  m1.SetValor(500000);
  TCFeMPsMP& m2 = cfe.Recebimentos().Add();
  m2.SetCodigoMeioPagamento(TCodigoMP::mpCartaoCredito);
  m2.SetValor(300000);
  m2.SetAdministradora(5);
}

// The expected documents, written by hand piece by piece.
std::string Expected(const std::string& v) {
  // Two flags pick the layout-dependent parts: CEST and the fuel obsFiscoDet only for 0.08, the
  // ICMS40 CST only for 0.06, and the CSOSN for every layout but 0.06.
  const bool v8 = v == "0.08", v6 = v == "0.06";
  std::string x = "<CFe><infCFe versaoDadosEnt=\"" + v + "\">";
  x += "<ide><CNPJ>12345678000195</CNPJ><signAC>SGR-SAT</signAC><numeroCaixa>007</numeroCaixa></ide>";
  x += "<emit><CNPJ>11111111111111</CNPJ><IE>111111111111</IE><IM>123123</IM>"
       "<cRegTribISSQN>1</cRegTribISSQN><indRatISSQN>N</indRatISSQN></emit>";
  x += "<dest><CPF>52998224725</CPF><xNome>Jose &amp; Filhos</xNome></dest>";
  x += "<entrega><xLgr>Rua A</xLgr><nro>10</nro><xBairro>Centro</xBairro><xMun>Campinas</xMun><UF>SP</UF></entrega>";
  x += "<det nItem=\"1\"><prod><cProd>001</cProd><cEAN>7891234567895</cEAN><xProd>Pizza G 30 &amp; cia</xProd>"
       "<NCM>21069090</NCM>";
  if (v8) x += "<CEST>1700100</CEST>";
  x += "<CFOP>5102</CFOP><uCom>UN</uCom><qCom>2.0000</qCom><vUnCom>25.50</vUnCom><indRegra>A</indRegra>"
       "<vDesc>1.00</vDesc></prod><imposto><vItem12741>3.21</vItem12741>"
       "<ICMS><ICMS00><Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS></ICMS00></ICMS>"
       "<PIS><PISAliq><CST>01</CST><vBC>50.00</vBC><pPIS>0.0165</pPIS></PISAliq></PIS>"
       "<COFINS><COFINSAliq><CST>01</CST><vBC>50.00</vBC><pCOFINS>0.0760</pCOFINS></COFINSAliq></COFINS>"
       "</imposto></det>";
  x += "<det nItem=\"2\"><prod><cProd>002</cProd><xProd>Refrigerante</xProd><CFOP>5405</CFOP><uCom>LT</uCom>"
       "<qCom>1.5000</qCom><vUnCom>2.13</vUnCom><indRegra>A</indRegra><vOutro>0.50</vOutro></prod>"
       "<imposto><vItem12741>0.00</vItem12741><ICMS><ICMS40><Orig>0</Orig>";
  if (v6) x += "<CST>50</CST>";
  x += "</ICMS40></ICMS><PIS></PIS>"
       "<COFINS><COFINSOutr><CST>99</CST><qBCProd>1.5000</qBCProd><vAliqProd>0.0050</vAliqProd></COFINSOutr></COFINS>"
       "<COFINSST><qBCProd>2.0000</qBCProd><vAliqProd>3.0000</vAliqProd></COFINSST></imposto></det>";
  x += "<det nItem=\"3\"><prod><cProd>003</cProd><xProd>Gasolina</xProd><CFOP>5656</CFOP><uCom>L</uCom>"
       "<qCom>10.1230</qCom><vUnCom>5.900</vUnCom><indRegra>T</indRegra>";
  if (v8) x += "<obsFiscoDet xCampoDet=\"Cod. Produto ANP\"><xTextoDet>999999999</xTextoDet></obsFiscoDet>";
  x += "</prod><imposto><vItem12741>0.00</vItem12741><ICMS><ICMSSN102><Orig>0</Orig>";
  if (!v6) x += "<CSOSN>400</CSOSN>";
  x += "</ICMSSN102></ICMS><PIS><PISNT><CST>04</CST></PISNT></PIS><COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS>"
       "</imposto><infAdProd>Bico 3</infAdProd></det>";
  x += "<det nItem=\"4\"><prod><cProd>004</cProd><xProd>Taxa de serviço</xProd><CFOP>5933</CFOP><uCom>UN</uCom>"
       "<qCom>1.0000</qCom><vUnCom>10.00</vUnCom><indRegra>A</indRegra></prod><imposto><vItem12741>0.00</vItem12741>"
       "<ISSQN><vDeducISSQN>0.00</vDeducISSQN><vAliq>005.00</vAliq><cMunFG>3509502</cMunFG><cListServ>17.01</cListServ>"
       "<cNatOp>01</cNatOp><indIncFisc>2</indIncFisc></ISSQN>"
       "<PIS><PISOutr><CST>99</CST><vBC>10.00</vBC><pPIS>0.0065</pPIS></PISOutr></PIS>"
       "<PISST><vBC>10.00</vBC><pPIS>0.0065</pPIS></PISST><COFINS><COFINSNT><CST>06</CST></COFINSNT></COFINS>"
       "</imposto></det>";
  x += "<total><DescAcrEntr><vDescSubtot>2.00</vDescSubtot></DescAcrEntr><vCFeLei12741>3.21</vCFeLei12741></total>";
  x += "<pgto><MP><cMP>01</cMP><vMP>50.00</vMP></MP><MP><cMP>03</cMP><vMP>30.00</vMP><cAdmC>005</cAdmC></MP></pgto>";
  x += "<infAdic><infCpl>Mesa 4_BR_Volte sempre</infCpl></infAdic></infCFe></CFe>";
  return x;
}

// One sale is checked against three layouts. Besides comparing the whole XML string, each pass
// checks the summed tax estimate and that the fuel item (index 2) truncates while the first item
// rounds.
TEST(CFeXmlWriter, SaleMatchesTheHandWrittenDocumentForEachLayout) {
  const std::pair<TVersaoXML, const char*> layouts[] = {
      {TVersaoXML::vx006, "0.06"}, {TVersaoXML::vx007, "0.07"}, {TVersaoXML::vx008, "0.08"}};
  for (auto [v, text] : layouts) {
    SCOPED_TRACE(text);
    TSAT sat;
    Configure(sat, v);
    FillSale(sat.CFe());
    EXPECT_EQ(sat.CFe().XML(), Expected(text));
    EXPECT_EQ(sat.CFe().Totais().ValorAproximadoImpostos(), 32100);
    EXPECT_EQ(sat.CFe().Itens().GetItem(2).PrecisaoDecimal(), TPrecisaoDecimal::pdTruncar);
    EXPECT_EQ(sat.CFe().Itens().GetItem(0).PrecisaoDecimal(), TPrecisaoDecimal::pdArredondar);
  }
}

// With no sale data the writer still emits ide, emit, an empty <dest /> and an empty total. The
// settings show in emit: MEI as cRegTribISSQN 5 and apportioning on as indRatISSQN S. With
// estimates off, the later total has no vCFeLei12741.
TEST(CFeXmlWriter, EmptyDocumentAndOptionalBlocks) {
  TSAT sat;
  Configure(sat, TVersaoXML::vx007);
  sat.Configuracoes().SetEnviarImpostosAprox(false);
  sat.Configuracoes().SetRateioDescontoServicos(true);
  sat.Configuracoes().SetRegimeTributarioISSQN(TSATRegimeTributarioISSQN::rtsMEI);
  TCFe& cfe = sat.CFe();
  EXPECT_EQ(cfe.XML(),
            "<CFe><infCFe versaoDadosEnt=\"0.07\"><ide><CNPJ>12345678000195</CNPJ><signAC>SGR-SAT</signAC>"
            "<numeroCaixa>007</numeroCaixa></ide><emit><CNPJ>11111111111111</CNPJ><IE>111111111111</IE>"
            "<cRegTribISSQN>5</cRegTribISSQN><indRatISSQN>S</indRatISSQN></emit><dest /><total></total>"
            "</infCFe></CFe>");
  // A name without a document; a delivery address without its district is not written.
  cfe.Destinatario().SetNome("Ana");
  cfe.Entrega().SetLogradouro("Rua B");
  cfe.Entrega().SetNumero("1");
  cfe.Entrega().SetMunicipio("Santos");
  cfe.Entrega().SetUF("SP");
  // 12345 is 1.2345, rounded to two decimals as vAcresSubtot 1.23.
  cfe.Totais().SetAcrescimo(12345);
  std::string x = cfe.XML();
  EXPECT_NE(x.find("<dest><xNome>Ana</xNome></dest>"), std::string::npos) << x;
  EXPECT_EQ(x.find("<entrega>"), std::string::npos);
  EXPECT_NE(x.find("<total><DescAcrEntr><vAcresSubtot>1.23</vAcresSubtot></DescAcrEntr></total>"), std::string::npos) << x;
}

// The cancellation document carries the sale's key in chCanc and repeats ide. It leaves emit,
// total and infAdic empty, and puts the customer's document in dest while identification is on;
// switching it off leaves <dest />.
TEST(CFeXmlWriter, CancellationDocument) {
  TSAT sat;
  Configure(sat, TVersaoXML::vx008);
  TCFe& cfe = sat.CFe();
  const std::string chave = "CFe35200111111111111111590000040190000011234567";
  cfe.SetChave(chave);
  cfe.Destinatario().SetDocumento("11222333000181");
  const std::string head = "<CFeCanc><infCFe chCanc=\"" + chave +
                           "\"><ide><CNPJ>12345678000195</CNPJ><signAC>SGR-SAT</signAC><numeroCaixa>007</numeroCaixa></ide><emit />";
  EXPECT_EQ(cfe.XMLCancelamento(),
            head + "<dest><CNPJ>11222333000181</CNPJ></dest><total /><infAdic /></infCFe></CFeCanc>");
  sat.Configuracoes().SetCancelamentoIdentitidicacao(false);
  EXPECT_EQ(cfe.XMLCancelamento(), head + "<dest /><total /><infAdic /></infCFe></CFeCanc>");
}

// Which software house CNPJ goes into the XML and into the signature depends on driver and
// environment. Production uses the main one, Sweda homologation the first alternative and TANCA
// the second. DIMEP uses the main one in the XML but the second for the signature, and the
// emulator uses the main one for both.
TEST(CFeXmlWriter, SoftwareHouseCnpjInHomologationFollowsTheModel) {
  TSAT sat;
  TSATDadosImplantacao d;
  d.CNPJSoftwareHouse = "10000000000001";
  d.CNPJSoftwareHouseHomologacao1 = "20000000000002";
  d.CNPJSoftwareHouseHomologacao2 = "30000000000003";
  sat.Configuracoes().SetDadosImplantacao(d);
  struct Case {
    TSATDriver driver;
    TAmbienteSAT ambiente;
    const char* xml;
    const char* assinatura;
  };
  const Case cases[] = {
      {TSATDriver::satSweda, TAmbienteSAT::taProducao, "10000000000001", "10000000000001"},
      {TSATDriver::satSweda, TAmbienteSAT::taHomologacao, "20000000000002", "20000000000002"},
      {TSATDriver::satTANCA, TAmbienteSAT::taHomologacao, "30000000000003", "30000000000003"},
      {TSATDriver::satDIMEP, TAmbienteSAT::taHomologacao, "10000000000001", "30000000000003"},
      {TSATDriver::satEmulador, TAmbienteSAT::taHomologacao, "10000000000001", "10000000000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ordinal(c.driver));
    // Each case starts from production and sets the driver before the environment, so the
    // environment is applied with that case's driver in place.
    sat.Configuracoes().SetAmbienteSAT(TAmbienteSAT::taProducao);
    sat.Configuracoes().SetDriverSAT(c.driver);
    sat.Configuracoes().SetAmbienteSAT(c.ambiente);
    EXPECT_EQ(sat.Configuracoes().CNPJSoftwareHouseXML(), c.xml);
    EXPECT_EQ(sat.Configuracoes().CNPJSoftwareHouseAssinatura(), c.assinatura);
  }
  // Homologation with the emulator puts its all-ones taxpayer in place.
  EXPECT_EQ(sat.Configuracoes().CNPJEmitente(), std::string(14, '1'));
  // The emulator's placeholders continue: IE is twelve ones and IM fifteen ones.
  EXPECT_EQ(sat.Configuracoes().IEEmitente(), std::string(12, '1'));
  EXPECT_EQ(sat.Configuracoes().IMEmitente(), std::string(15, '1'));
}

TEST(CFeXmlReader, RoundTripOfTheWrittenSale) {
  TSAT sat;
  Configure(sat, TVersaoXML::vx008);
  FillSale(sat.CFe());
  // ICMS 50 and PIS 05 are sent without a group the reader can take back.
  sat.CFe().Itens().GetItem(1).ICMS().ColocarCSTPorCodigo("060");
  sat.CFe().Itens().GetItem(1).PIS().ColocarCSTPorCodigo("07");
  const std::string xml = sat.CFe().XML();
  TSAT other;
  other.CFe().SetXML(xml);
  const TCFe& r = other.CFe();
  // The reader sets the configured layout from versaoDadosEnt.
  EXPECT_EQ(other.Configuracoes().VersaoXMLConfigurada(), TVersaoXML::vx008);
  EXPECT_EQ(r.Emitente().CNPJ(), "11111111111111");
  // The document comes back unmasked and the name without its accent, as they were written.
  EXPECT_EQ(r.Destinatario().Documento(), "52998224725");
  EXPECT_EQ(r.Destinatario().Nome(), "Jose & Filhos");
  EXPECT_EQ(r.Entrega().Municipio(), "Campinas");
  ASSERT_EQ(r.Itens().Count(), 4);
  const TCFeItensItem& a = r.Itens().GetItem(0);
  // The dropped brackets and degree sign stay dropped after the round trip.
  EXPECT_EQ(a.Nome(), "Pizza G 30 & cia");
  EXPECT_EQ(a.GTIN(), "7891234567895");
  EXPECT_EQ(a.CEST(), "1700100");
  EXPECT_DOUBLE_EQ(double(a.Quantidade()), 2);
  EXPECT_EQ(a.Preco(), 255000);
  EXPECT_EQ(a.Desconto(), 10000);
  EXPECT_EQ(a.ValorAproximadoImpostos(), 32100);
  EXPECT_EQ(a.ICMS().CST(), TTributacaoICMS::trbICMS00);
  EXPECT_EQ(a.ICMS().OrigemMercadoria(), TOrigemMercadoria::omOrigem0);
  EXPECT_FLOAT_EQ(a.ICMS().Aliquota(), 18);
  EXPECT_EQ(a.PIS().CST(), TPISCST::pis01);
  // The rate reads back as the fraction held in the XML, 0.0165.
  EXPECT_NEAR(double(a.PIS().Aliquota()), 0.0165, 1e-12);
  EXPECT_NEAR(double(a.COFINS().BaseCalculo()), 50, 1e-12);
  const TCFeItensItem& b = r.Itens().GetItem(1);
  EXPECT_EQ(b.Acrescimo(), 5000);
  EXPECT_EQ(b.ICMS().CST(), TTributacaoICMS::trbICMS60);
  EXPECT_EQ(b.PIS().CST(), TPISCST::pis07);
  EXPECT_EQ(b.COFINS().CST(), TCOFINSCST::cof99);
  // A COFINSOutr group with qBCProd sets the base type to quantity, and the COFINSST group that
  // follows sets ST.
  EXPECT_EQ(b.COFINS().TipoBaseCalculo(), TCOFINSTipoBaseCalculo::cofBCQuantidade);
  EXPECT_TRUE(b.COFINS().ST());
  EXPECT_NEAR(double(b.COFINS().STAliquota()), 3, 1e-12);
  const TCFeItensItem& c = r.Itens().GetItem(2);
  EXPECT_EQ(c.TipoProduto(), TTipoProduto::tpCombustiveis);
  EXPECT_EQ(c.CodigoANP(), "999999999");
  EXPECT_EQ(c.PrecisaoDecimal(), TPrecisaoDecimal::pdTruncar);
  // Three decimals lose the last digit: 58999 was written as 5.900 and reads back as 59000.
  EXPECT_EQ(c.Preco(), 59000);
  EXPECT_EQ(c.InformacoesAdicionais(), "Bico 3");
  EXPECT_EQ(c.ICMS().CST(), TTributacaoICMS::trbSIMPLES400);
  const TCFeItensItem& d = r.Itens().GetItem(3);
  EXPECT_EQ(d.TipoProduto(), TTipoProduto::tpServico);
  // The list code keeps the dot it was written with.
  EXPECT_EQ(d.ISSQN().CodigoListaServico(), "17.01");
  EXPECT_EQ(d.ISSQN().CodigoMunicipioGerador(), 3509502);
  // cNatOp 01 maps back to nosTributacaoNoMunicipio.
  EXPECT_EQ(d.ISSQN().NaturezaOperacaoISSQN(), TNaturezaOperacaoISSQN::nosTributacaoNoMunicipio);
  EXPECT_TRUE(d.PIS().ST());
  EXPECT_NEAR(double(d.PIS().STAliquota()), 0.0065, 1e-12);
  EXPECT_EQ(r.Totais().Desconto(), 20000);
  EXPECT_EQ(r.Totais().ValorAproximadoImpostos(), 32100);
  ASSERT_EQ(r.Recebimentos().Count(), 2);
  EXPECT_EQ(r.Recebimentos().GetMP(1).CodigoMeioPagamento(), TCodigoMP::mpCartaoCredito);
  EXPECT_EQ(r.Recebimentos().GetMP(1).Valor(), 300000);
  EXPECT_EQ(r.InformacaoAdicionais().ObsContribuinte(), "Mesa 4\nVolte sempre");
  // Writing what was read gives the same document again (the card
  // administrator is not read back).
  Configure(other, TVersaoXML::vx008);
  // After configuring the second TSAT the same way, rewriting gives the same string except for
  // cAdmC.
  EXPECT_EQ(other.CFe().XML(), ReplaceAll(xml, "<cAdmC>005</cAdmC>", ""));
}

// An authorised CF-e in another maker's style: declaration, line breaks,
// attributes in another order, self-closed empty elements, Latin-1 bytes.
const char kAutorizado[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<CFe>\n<infCFe versao=\"0.08\" Id=\"CFe35230111111111111111590009000040000123456780\" versaoDadosEnt=\"0.07\" versaoSB=\"010000\">\n"
    "<ide><cUF>35</cUF><nserieSAT>900004000</nserieSAT><nCFe>000123</nCFe><dEmi>20230115</dEmi><hEmi>134501</hEmi>"
    "<CNPJ>12345678000195</CNPJ><signAC>SGR</signAC><assinaturaQRCODE>QRSIG==</assinaturaQRCODE><numeroCaixa>001</numeroCaixa></ide>\n"
    "<emit><CNPJ>11111111111111</CNPJ><xNome>Padaria &amp; Cia</xNome><xFant>Pao Bom</xFant>"
    "<enderEmit><xLgr>Rua X</xLgr><nro>5</nro><xCpl>Loja 2</xCpl><xBairro>Y</xBairro></enderEmit><IE>111111111111</IE><IM>123</IM></emit>\n"
    "<dest><CNPJ>11222333000181</CNPJ><xNome>Cliente</xNome></dest>\n"
    "<det nItem=\"1\"><prod><cProd>10</cProd><xProd>P\xE3o</xProd><CFOP>5102</CFOP><uCom>KG</uCom><qCom>0.5000</qCom>"
    "<vUnCom>12.00</vUnCom><vProd>6.00</vProd><indRegra>A</indRegra><vDesc>0.50</vDesc><vItem>5.50</vItem><vRatAcr>0.10</vRatAcr>"
    "<obsFiscoDet xCampoDet=\"COD. CEST\"><xTextoDet>1700100</xTextoDet></obsFiscoDet></prod>"
    "<imposto><vItem12741>1.00</vItem12741><ICMS><ICMSSN900><Orig>1</Orig><CSOSN>900</CSOSN><pICMS>7.00</pICMS><vICMS>0.39</vICMS></ICMSSN900></ICMS>"
    "<PIS><PISOutr><CST>99</CST><qBCProd>0.5000</qBCProd><vAliqProd>0.1000</vAliqProd><vPIS>0.05</vPIS></PISOutr></PIS>"
    "<PISST><qBCProd>1.0000</qBCProd><vAliqProd>0.2000</vAliqProd><vPIS>0.20</vPIS></PISST>"
    "<COFINS><COFINSQtde><CST>03</CST><qBCProd>0.5000</qBCProd><vAliqProd>0.3000</vAliqProd><vCOFINS>0.15</vCOFINS></COFINSQtde></COFINS></imposto></det>\n"
    "<total><ICMSTot><vICMS>0.39</vICMS><vProd>6.00</vProd><vDesc>0.50</vDesc><vOutro>0.00</vOutro></ICMSTot><vCFe>5.60</vCFe>"
    "<DescAcrEntr><vAcresSubtot>0.10</vAcresSubtot></DescAcrEntr><vCFeLei12741>1.00</vCFeLei12741></total>\n"
    "<pgto><MP><cMP>10</cMP><vMP>10.00</vMP></MP><MP><cMP>77</cMP><vMP>0.00</vMP></MP><vTroco>4.40</vTroco></pgto>\n"
    "<infAdic><infCpl>Linha 1_BR_Linha &amp; 2</infCpl><obsFisco xCampo=\"xCampo1\"><xTexto>Texto 1</xTexto></obsFisco></infAdic>\n"
    "</infCFe><Signature/></CFe>";

TEST(CFeXmlReader, AcceptsAnotherMakersStyle) {
  TSAT sat;
  sat.CFe().SetXML(kAutorizado);
  const TCFe& r = sat.CFe();
  // versaoDadosEnt 0.07 decides the layout, not the versao attribute 0.08.
  EXPECT_EQ(sat.Configuracoes().VersaoXMLConfigurada(), TVersaoXML::vx007);
  // The key is the whole Id attribute, including its CFe prefix.
  EXPECT_EQ(r.Chave(), "CFe35230111111111111111590009000040000123456780");
  EXPECT_EQ(r.Identificacao().SerialSAT(), "900004000");
  EXPECT_EQ(r.Identificacao().NumeroCFe(), "000123");
  // 2023-01-15 13:45:01 as days since 1899-12-30.
  EXPECT_NEAR(r.Identificacao().Emissao(), 44941 + (13 * 3600 + 45 * 60 + 1) / 86400.0, 1e-9);
  EXPECT_EQ(r.Emitente().RazaoSocial(), "Padaria & Cia");
  EXPECT_EQ(r.Emitente().NomeFantasia(), "Pao Bom");
  // Street, number and complement are joined as "Rua X, 5 - Loja 2"; the district is not included.
  EXPECT_EQ(r.Emitente().Endereco(), "Rua X, 5 - Loja 2");
  EXPECT_EQ(r.Emitente().IM(), "123");
  EXPECT_EQ(r.Destinatario().Documento(), "11222333000181");
  ASSERT_EQ(r.Itens().Count(), 1);
  const TCFeItensItem& it = r.Itens().GetItem(0);
  EXPECT_EQ(it.Nome(), "Pão");  // Latin-1 byte taken as such
  // With no CEST element, the code is taken from the obsFiscoDet whose xCampoDet is "COD. CEST".
  EXPECT_EQ(it.CEST(), "1700100");
  // ValorTotal comes from vProd 6.00 and AcrescimoRateio from vRatAcr 0.10, both in
  // ten-thousandths.
  EXPECT_EQ(it.ValorTotal(), 60000);
  EXPECT_EQ(it.AcrescimoRateio(), 1000);
  EXPECT_EQ(it.ICMS().CST(), TTributacaoICMS::trbSIMPLES900);
  EXPECT_EQ(it.ICMS().OrigemMercadoria(), TOrigemMercadoria::omOrigem1);
  EXPECT_EQ(it.ICMS().ValorICMS(), 3900);
  // qBCProd in PISOutr and in PISST makes both base types quantity, and vAliqProd 0.1000 reads as
  // 0.1.
  EXPECT_EQ(it.PIS().TipoBaseCalculo(), TPISTipoBaseCalculo::pisBCQuantidade);
  EXPECT_NEAR(double(it.PIS().Aliquota()), 0.1, 1e-12);
  EXPECT_EQ(it.PIS().ValorPIS(), 500);
  EXPECT_EQ(it.PIS().STTipoCalculo(), TPISTipoBaseCalculo::pisBCQuantidade);
  EXPECT_EQ(it.PIS().STValorPIS(), 2000);
  EXPECT_EQ(it.COFINS().CST(), TCOFINSCST::cof03);
  EXPECT_EQ(it.COFINS().ValorCOFINS(), 1500);
  // Gross total comes from ICMSTot vProd 6.00 and net from vCFe 5.60. Item discounts come from
  // ICMSTot vDesc 0.50, the addition from vAcresSubtot 0.10 and change from vTroco 4.40.
  EXPECT_EQ(r.Totais().ValorTotalBruto(), 60000);
  EXPECT_EQ(r.Totais().ValorTotalLiquido(), 56000);
  EXPECT_EQ(r.Totais().DescontoItens(), 5000);
  EXPECT_EQ(r.Totais().Acrescimo(), 1000);
  EXPECT_EQ(r.Totais().Troco(), 44000);
  ASSERT_EQ(r.Recebimentos().Count(), 2);
  // cMP 10 reads as meal voucher and cMP 77 as other.
  EXPECT_EQ(r.Recebimentos().GetMP(0).CodigoMeioPagamento(), TCodigoMP::mpValeAlimentacao);
  EXPECT_EQ(r.Recebimentos().GetMP(1).CodigoMeioPagamento(), TCodigoMP::mpOutros);
  // The QR text joins with | the key without its CFe prefix, dEmi and hEmi run together, vCFe, the
  // customer's document and the QR signature.
  EXPECT_EQ(r.QRCodeVenda(), "35230111111111111111590009000040000123456780|20230115134501|5.60|11222333000181|QRSIG==");
  EXPECT_EQ(r.InformacaoAdicionais().ObsContribuinte(), "Linha 1\nLinha & 2");
  ASSERT_EQ(r.InformacaoAdicionais().ObsFisco().Count(), 1);
  EXPECT_EQ(r.InformacaoAdicionais().ObsFisco().GetObsFiscoItens(0).Codigo, "xCampo1");
  EXPECT_EQ(r.InformacaoAdicionais().ObsFisco().GetObsFiscoItens(0).Descricao, "Texto 1");
}

// Returns the ErroId of the ECFe that SetXML throws, or 0 when the document is accepted; other
// exceptions pass through.
int Refusal(TCFe& cfe, const std::string& xml) {
  try {
    cfe.SetXML(xml);
  } catch (const ECFe& e) {
    return e.ErroId();
  }
  return 0;
}

TEST(CFeXmlReader, RefusalsCarryTheirCodeAndKeepWhatWasRead) {
  const std::string ok(kAutorizado);
  // Each case edits kAutorizado. Checking that the text to replace is present keeps a mistyped
  // case from silently testing the unaltered document.
  auto replace = [&](const std::string& from, const std::string& to) {
    EXPECT_NE(ok.find(from), std::string::npos) << from;
    return ReplaceAll(ok, from, to);
  };
  struct Case {
    const char* name;
    std::string xml;
    int erro_id;
  };
  const Case cases[] = {
      {"no qCom", replace("<qCom>0.5000</qCom>", ""), 100320},
      {"no ICMS group", replace("ICMSSN900", "ICMSXX"), 100418},
      {"only PISST", replace("<PIS><PISOutr><CST>99</CST><qBCProd>0.5000</qBCProd><vAliqProd>0.1000</vAliqProd><vPIS>0.05</vPIS></PISOutr></PIS>", ""), 100435},
      {"PISOutr without values", replace("<qBCProd>0.5000</qBCProd><vAliqProd>0.1000</vAliqProd><vPIS>0.05</vPIS></PISOutr>", "</PISOutr>"), 100436},
      {"PISST without values", replace("<PISST><qBCProd>1.0000</qBCProd>", "<PISST><x>1.0000</x>"), 100437},
      {"no COFINS group", replace("COFINSQtde", "COFINSXxxx"), 100455},
      {"bad number", replace("<vUnCom>12.00</vUnCom>", "<vUnCom>12,00a</vUnCom>"), 100323},
      {"date not a number", replace("<dEmi>20230115</dEmi>", "<dEmi>2023AB15</dEmi>"), 100003},
      {"time not a number", replace("<hEmi>134501</hEmi>", "<hEmi>13x501</hEmi>"), 100003},
      {"impossible date", replace("<dEmi>20230115</dEmi>", "<dEmi>20230231</dEmi>"), 100002},
      {"bad CST", replace("<CSOSN>900</CSOSN>", "<CSOSN>999</CSOSN>"), 100414},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSAT sat;
    EXPECT_EQ(Refusal(sat.CFe(), c.xml), c.erro_id);
  }
  // What was read before the refusal stays: the emitter, the item begun.
  TSAT sat;
  // Reading stops at the missing qCom. The emitter and the item's code are already stored, while
  // the totals further on are never reached and stay 0.
  Refusal(sat.CFe(), cases[0].xml);
  EXPECT_EQ(sat.CFe().Emitente().RazaoSocial(), "Padaria & Cia");
  EXPECT_EQ(sat.CFe().Itens().Count(), 1);
  EXPECT_EQ(sat.CFe().Itens().GetItem(0).Codigo(), "10");
  EXPECT_EQ(sat.CFe().Totais().ValorTotalLiquido(), 0);
  // Reading the same damaged document again names the missing tag in the message and leaves Campo
  // empty.
  try {
    sat.CFe().SetXML(cases[0].xml);
  } catch (const ECFe& e) {
    EXPECT_EQ(e.Campo(), "");
    EXPECT_EQ(std::string(e.what()), "Tag qCom não encontrada.");
  }
}

TEST(CFeXmlReader, Cancellation) {
  // dEmi and hEmi also appear directly under infCFe. The expected emission uses ide's values,
  // whose empty hEmi yields midnight of day 44941.
  const std::string canc =
      "<CFeCanc><infCFe Id=\"CFe35230111111111111111590009000040000124111111\" chCanc=\"CFe35230111111111111111590009000040000123456780\">"
      "<dEmi>20230115</dEmi><hEmi>140000</hEmi>"
      "<ide><nserieSAT>900004000</nserieSAT><nCFe>000124</nCFe><dEmi>20230115</dEmi><hEmi></hEmi>"
      "<assinaturaQRCODE>SIG2</assinaturaQRCODE></ide>"
      "<emit><CNPJ>11111111111111</CNPJ><xNome>Padaria</xNome></emit><dest><CPF>52998224725</CPF></dest>"
      "<total><vCFe>5.60</vCFe></total><infAdic><infCpl>a &amp; b</infCpl>"
      "<obsFisco xCampo=\"c\"><xTexto>x &amp; y</xTexto></obsFisco></infAdic></infCFe></CFeCanc>";
  TSAT sat;
  sat.CFe().Destinatario().SetNome("Fica");
  sat.CFe().SetXMLCancelamento(canc);
  const TCFe& r = sat.CFe();
  EXPECT_EQ(r.Chave(), "CFe35230111111111111111590009000040000123456780");
  // For a cancellation, Id gives the cancellation key and chCanc gives the key of the sale it
  // cancels.
  EXPECT_EQ(r.ChaveCancelamento(), "CFe35230111111111111111590009000040000124111111");
  EXPECT_EQ(r.Identificacao().CancelamentoNumero(), "000124");
  EXPECT_NEAR(r.Identificacao().CancelamentoEmissao(), 44941, 1e-9);  // empty time: midnight
  EXPECT_EQ(r.Destinatario().Nome(), "Fica");  // not cleared first
  EXPECT_EQ(r.Destinatario().Documento(), "52998224725");
  // vCFe 5.60 becomes 56000.
  EXPECT_EQ(r.Totais().ValorTotalLiquido(), 56000);
  // The cancellation QR text has only the date because hEmi is empty, followed by vCFe, the CPF
  // and the signature.
  EXPECT_EQ(r.QRCodeCancelamento(), "35230111111111111111590009000040000124111111|20230115|5.60|52998224725|SIG2");
  EXPECT_EQ(r.InformacaoAdicionais().ObsFisco().GetObsFiscoItens(0).Descricao, "x & y");

  std::string bad = canc;
  // The offset skips the 8 characters of chCanc=" and the 3 of CFe, then 1 more, landing on the
  // key's second digit. The letter put there makes the read fail with 100001.
  bad.replace(bad.find("chCanc=\"CFe") + 12, 1, "A");
  try {
    sat.CFe().SetXMLCancelamento(bad);
    ADD_FAILURE();
  } catch (const ECFe& e) {
    EXPECT_EQ(e.ErroId(), 100001);
  }
}

TEST(CFeXmlText, SubstringHelpersStayInsideTheirText) {
  EXPECT_EQ(ExtrairElemento("<a><b>1</b></a>", "b"), "<b>1</b>");
  // An end tag before the start tag, or no end tag at all, gives nothing.
  EXPECT_EQ(ExtrairElemento("</b><b>1", "b"), "");
  // An end tag that comes before any start tag is skipped, and the next pair is found.
  EXPECT_EQ(ExtrairElemento("</b>x<b>1</b>", "b"), "<b>1</b>");
  EXPECT_EQ(ExtrairElemento("<b>1</b", "b"), "");
  EXPECT_EQ(ExtrairElemento("", "b"), "");
  EXPECT_EQ(ConteudoElemento("<b>1</b>", "b"), "1");
  EXPECT_EQ(ConteudoElemento("</b><b>2</b>", "b"), "2");
  // A self-closed element has empty content, as does a start tag with no end tag.
  EXPECT_EQ(ConteudoElemento("<b />", "b"), "");
  EXPECT_EQ(ConteudoElemento("<b", "b"), "");
  EXPECT_EQ(ConteudoElemento("<b>", "b"), "");
  EXPECT_EQ(ConteudoElemento("<bc>9</bc>", "b"), "9");  // a longer tag matches too
  EXPECT_EQ(ValorAtributo("<a x=\"1\" y=\"2\">", "a", "y"), "2");
  EXPECT_EQ(ValorAtributo("<a x=\"1", "a", "x"), "");
  EXPECT_EQ(ValorAtributo("<a><b y=\"2\"/>", "a", "y"), "");  // only the start tag of a
  EXPECT_EQ(ValorAtributo("<a y=", "a", "y"), "");
  // The field name is matched ignoring case: "B" finds the element whose xCampoDet is "b" and
  // returns its xTextoDet.
  EXPECT_EQ(TextoObsFiscoDet("<obsFiscoDet xCampoDet=\"A\"><xTextoDet>1</xTextoDet></obsFiscoDet>"
                             "<obsFiscoDet xCampoDet=\"b\"><xTextoDet>2</xTextoDet></obsFiscoDet>",
                             "B"),
            "2");
  // Without a closing obsFiscoDet, nothing is found.
  EXPECT_EQ(TextoObsFiscoDet("<obsFiscoDet xCampoDet=\"A\"><xTextoDet>1</xTextoDet>", "A"), "");
}

TEST(CFeXmlText, NumbersAndEscaping) {
  // Values are rounded half up: 2.125 gives 2.13, and 1.005, which has no exact binary form, still
  // gives 1.01. With zero decimals, 2.5 gives 3.
  EXPECT_EQ(FormatarNumeroXML(2, 5.5L), "5.50");
  EXPECT_EQ(FormatarNumeroXML(2, 2.125L), "2.13");
  EXPECT_EQ(FormatarNumeroXML(2, 1.005L), "1.01");
  EXPECT_EQ(FormatarNumeroXML(0, 2.5L), "3");
  EXPECT_EQ(FormatarNumeroXML(4, 0.0165L), "0.0165");
  // 10050 ten-thousandths is 1.005, written as 1.01.
  EXPECT_EQ(FormatarMoedaXML(2, 10050), "1.01");
  // The five XML special characters become entities, with the apostrophe as &#39;.
  EXPECT_EQ(EscaparTextoXML("a&b<c>\"d'e"), "a&amp;b&lt;c&gt;&quot;d&#39;e");
  // Accented letters stay, while brackets, the degree sign, ™ and € are dropped. The spaces around
  // them remain, so the result ends in two spaces.
  EXPECT_EQ(EscaparTextoXML("Açaí [M] 30° ™ €"), "Açaí M 30  ");
  // Each entity is decoded once, so &amp;lt; becomes the text &lt;, not <.
  EXPECT_EQ(DesescaparTextoXML("&amp;lt; &lt;&gt;&quot;&#39;"), "&lt; <>\"'");
  // Text becomes ten-thousandths without rounding to cents: 12.345 gives 123450, and empty text
  // gives 0.
  EXPECT_EQ(TextoParaMoeda("12.345"), 123450);
  EXPECT_EQ(TextoParaMoeda(""), 0);
  // A comma is taken as the decimal point. A second separator, as in 1.2.3, throws ECFe 100323.
  EXPECT_DOUBLE_EQ(double(TextoParaValor("1,5")), 1.5);
  try {
    TextoParaValor("1.2.3");
    ADD_FAILURE();
  } catch (const ECFe& e) {
    EXPECT_EQ(e.ErroId(), 100323);
  }
}

}  // namespace
}  // namespace ordalo
