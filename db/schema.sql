/* The Food database as the order server needs it: every table, column,
   generator, stored procedure and trigger that the server's statements touch,
   with the behaviour the server relies on the database to provide.

   Types follow the computations that read them back:
   - quantities and unit prices are NUMERIC(18,3): fractions split a unit in
     thousandths (0.333 + 0.333 + 0.334), the receipt unit price keeps three
     decimals, and the average of fraction prices that the database computes
     (SUM / COUNT) keeps three decimals as well;
   - money that the server keeps in extended precision (line and order totals,
     apportioned shares, payments, costs, tax estimates) is NUMERIC(18,4), so
     a value the server writes loses no digit before it is rounded on the way
     out;
   - rates and percentages are NUMERIC(18,4).
   In dialect 3 a NUMERIC division truncates to the sum of the operands'
   scales, so these scales also decide what a division inside a statement
   returns.

   Flags and codes are VARCHAR rather than CHAR: a CHAR read through a UTF8
   connection comes back padded, and the server compares them as read.

   Every key the server does not supply is drawn from a generator; generated
   values skip keys already in use, so rows inserted with explicit keys (demo
   data, imports, test fixtures) never collide with generated ones. */
SET SQL DIALECT 3;

CREATE EXCEPTION E_ESTOQUE_OPERACAO 'Operacao de estoque desconhecida';

/* ================================================================== */
/* Company and settings                                                */
/* ================================================================== */

/* The shop's registration record: the emitter of the fiscal receipts and
   the header of printed bills. The first row is the company. */
CREATE TABLE EMPRESA (
  EMPRESA_COD            INTEGER NOT NULL,
  RAZAO_SOCIAL           VARCHAR(100) NOT NULL,
  NOME_FANTASIA          VARCHAR(100),
  /* Digits only; printing formats them. */
  CNPJ                   VARCHAR(18),
  IE                     VARCHAR(20),
  IM                     VARCHAR(20),
  LOGRADOURO             VARCHAR(100),
  NUMERO                 VARCHAR(20),
  COMPLEMENTO            VARCHAR(60),
  BAIRRO                 VARCHAR(60),
  /* Digits only (printed with the mask 00000-000). */
  CEP                    VARCHAR(9),
  MUNICIPIO              VARCHAR(60),
  MUNICIPIO_IBGE         INTEGER,
  UF                     VARCHAR(2),
  UF_IBGE                INTEGER,
  TELEFONE               VARCHAR(20),
  EMAIL                  VARCHAR(100),
  GEC_RAMO_ATIVIDADE_ID  INTEGER,
  /* 1 Simples Nacional, 2 Simples over the limit, 3 normal regime */
  CRT                    SMALLINT DEFAULT 1,
  CONSTRAINT PK_EMPRESA PRIMARY KEY (EMPRESA_COD)
);

CREATE GENERATOR GEN_PARAMETRO_COD;

CREATE TABLE PARAMETRO (
  PARAMETRO_COD    INTEGER NOT NULL,
  DESCRICAO        VARCHAR(100) NOT NULL,
  /* I integer, S string, M memo, N numeric */
  TIPO_VALOR       VARCHAR(1),
  VALOR_STRING     VARCHAR(500),
  VALOR_INTEIRO    INTEGER,
  VALOR_NUMERICO   NUMERIC(18,4),
  VALOR_MEMO       BLOB SUB_TYPE TEXT,
  CONSTRAINT PK_PARAMETRO PRIMARY KEY (PARAMETRO_COD)
);

/* Looked up by exact name on nearly every request, and by name ignoring case
   by the product register. */
CREATE INDEX IX_PARAMETRO_DESCRICAO ON PARAMETRO (DESCRICAO);
CREATE INDEX IX_PARAMETRO_DESCRICAO_UP ON PARAMETRO COMPUTED BY (UPPER(DESCRICAO));

/* ================================================================== */
/* Catalog                                                             */
/* ================================================================== */

CREATE TABLE GRUPO (
  CODIGO      INTEGER NOT NULL,
  DESCRICAO   VARCHAR(60) NOT NULL,
  STATUS      SMALLINT DEFAULT 1,
  CONSTRAINT PK_GRUPO PRIMARY KEY (CODIGO)
);

CREATE TABLE SUBGRUPO (
  CODIGO           INTEGER NOT NULL,
  CODIGO_DO_GRUPO  INTEGER NOT NULL,
  DESCRICAO        VARCHAR(60) NOT NULL,
  STATUS           SMALLINT DEFAULT 1,
  CONSTRAINT PK_SUBGRUPO PRIMARY KEY (CODIGO),
  CONSTRAINT FK_SUBGRUPO_GRUPO FOREIGN KEY (CODIGO_DO_GRUPO) REFERENCES GRUPO (CODIGO)
);

/* Fiscal operation of a product. */
CREATE TABLE NATUREZA (
  NATUREZA_COD  INTEGER NOT NULL,
  DESCRICAO     VARCHAR(60) NOT NULL,
  CFOP          VARCHAR(5),
  CONSTRAINT PK_NATUREZA PRIMARY KEY (NATUREZA_COD)
);

/* Fiscal classes (NCM) with their CEST and tax-estimate rates. */
CREATE TABLE TBL_NCM (
  TBL_NCM_ID      INTEGER NOT NULL,
  NCM             VARCHAR(10) NOT NULL,
  DESCRICAO       VARCHAR(200),
  CEST            VARCHAR(10),
  ALIQ_FEDERAL    NUMERIC(18,4),
  ALIQ_ESTADUAL   NUMERIC(18,4),
  ALIQ_MUNICIPAL  NUMERIC(18,4),
  CONSTRAINT PK_TBL_NCM PRIMARY KEY (TBL_NCM_ID)
);

CREATE INDEX IX_TBL_NCM_NCM ON TBL_NCM (NCM);

/* Kitchen print stations: where the printing station sends a product's
   ticket (TIPO C a local printer, W a remote one). */
CREATE TABLE TABELA_IMPRESSAO (
  IMPRESSAO_COD      INTEGER NOT NULL,
  DESCRICAO          VARCHAR(60),
  PORTA              VARCHAR(100),
  TIPO               VARCHAR(1),
  TIPO_GUILHOTINA    SMALLINT DEFAULT 0,
  IMPRIMIR_ECF       VARCHAR(1) DEFAULT 'N',
  PORTA_2            VARCHAR(100),
  TIPO_2             VARCHAR(1),
  TIPO_GUILHOTINA_2  SMALLINT DEFAULT 0,
  IMPRIMIR_ECF_2     VARCHAR(1) DEFAULT 'N',
  CONSTRAINT PK_TABELA_IMPRESSAO PRIMARY KEY (IMPRESSAO_COD)
);

CREATE TABLE TBL_IMPRESSORA (
  TBL_IMPRESSORA_COD  INTEGER NOT NULL,
  DESCRICAO           VARCHAR(60) NOT NULL,
  PORTA               VARCHAR(100),
  CONSTRAINT PK_TBL_IMPRESSORA PRIMARY KEY (TBL_IMPRESSORA_COD)
);

CREATE TABLE FORNECEDOR (
  CODIGO      INTEGER NOT NULL,
  NOME        VARCHAR(100) NOT NULL,
  CNPJ        VARCHAR(18),
  TELEFONE    VARCHAR(20),
  STATUS      SMALLINT DEFAULT 1,
  CONSTRAINT PK_FORNECEDOR PRIMARY KEY (CODIGO)
);

CREATE TABLE PRODUTO (
  CODIGO_INTERNO               INTEGER NOT NULL,
  /* The product's own code. */
  CODIGO_DE_BARRA              VARCHAR(20) NOT NULL,
  NOME                         VARCHAR(100) NOT NULL,
  NOME_REDUZIDO                VARCHAR(40),
  /* M raw material, P merchandise, R rodizio, K kit, S service */
  TIPO                         VARCHAR(1) DEFAULT 'P',
  /* A active */
  STATUS                       VARCHAR(1) DEFAULT 'A',
  MOSTRAR_PDV_TOUCH            SMALLINT DEFAULT 1,
  FAVORITO                     SMALLINT DEFAULT 0,
  CODIGO_DO_GRUPO              INTEGER,
  CODIGO_DO_SUBGRUPO           INTEGER,
  CODIGO_FORNECEDOR            INTEGER,
  EMBALAGEM                    VARCHAR(6) DEFAULT 'UN',
  QUANTIDADE_DA_EMBALAGEM      NUMERIC(18,3) DEFAULT 1,
  PRECO_DE_CUSTO               NUMERIC(18,4) DEFAULT 0,
  /* Price tables A to F. */
  PRECO_DE_VENDA               NUMERIC(18,3) DEFAULT 0,
  PRECO_VENDA_B                NUMERIC(18,3) DEFAULT 0,
  PRECO_VENDA_C                NUMERIC(18,3) DEFAULT 0,
  PRECO_VENDA_D                NUMERIC(18,3) DEFAULT 0,
  PRECO_VENDA_E                NUMERIC(18,3) DEFAULT 0,
  PRECO_VENDA_F                NUMERIC(18,3) DEFAULT 0,
  /* Price of a split item: C sum, S highest, M average, P proportional,
     R or empty none. */
  FRACAO_VENDA                 VARCHAR(1),
  LIMITEFRACIONAMENTO          INTEGER DEFAULT 0,
  /* Code of the product whose flavour this product is. */
  CODIGO_BARRA_FRACAO          VARCHAR(20),
  /* 1: a kit costs the sum of its items. */
  COMPOSICAO_PRECOVENDA_ITENS  SMALLINT DEFAULT 0,
  MENSAGEM                     VARCHAR(500),
  USAR_BALANCA                 VARCHAR(1) DEFAULT 'N',
  NAO_COBRAR_SERVICO           VARCHAR(1) DEFAULT 'N',
  /* N: sales do not move this product's stock. */
  BAIXA_ESTOQUE                VARCHAR(1) DEFAULT 'S',
  /* 1: equal lines are merged on the fiscal receipt, 0: one by one; any
     other value keeps the product off the receipt. */
  PERMITIR_AGRUPAR_FECHAMENTO  SMALLINT DEFAULT 0,
  IMPRESSAO_COD                INTEGER,
  CODIGO_WEB                   VARCHAR(40),
  /* Fiscal data. */
  CODIGO_DA_NATUREZA           INTEGER,
  CLASSIFICACAO_FISCAL         VARCHAR(10),
  CEST                         VARCHAR(10),
  ANPCODIGO                    VARCHAR(10),
  GERAR_TAG_GTIN               SMALLINT,
  GTIN_TRIBUTACAO              VARCHAR(14),
  ORIGEM                       SMALLINT DEFAULT 0,
  SITUACAO_TRIBUTARIA          VARCHAR(4),
  ICMS_SAIDA                   NUMERIC(18,4),
  PIS_CST                      VARCHAR(3),
  PIS                          NUMERIC(18,4),
  COFINS_CST                   VARCHAR(3),
  COFINS                       NUMERIC(18,4),
  /* Tax estimate (source, key and rates of the published table). */
  FONTE                        VARCHAR(60),
  CHAVE                        VARCHAR(60),
  ALIQ_IBPT                    NUMERIC(18,4),
  ALIQ_FEDERAL                 NUMERIC(18,4),
  ALIQ_ESTADUAL                NUMERIC(18,4),
  ALIQ_MUNICIPAL               NUMERIC(18,4),
  PERCENTUAL_CASHBACK          NUMERIC(18,4),
  DATAHORA_MODIFICACAO         TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_PRODUTO PRIMARY KEY (CODIGO_INTERNO),
  CONSTRAINT UK_PRODUTO_CODIGO_DE_BARRA UNIQUE (CODIGO_DE_BARRA),
  CONSTRAINT FK_PRODUTO_GRUPO FOREIGN KEY (CODIGO_DO_GRUPO) REFERENCES GRUPO (CODIGO),
  CONSTRAINT FK_PRODUTO_SUBGRUPO FOREIGN KEY (CODIGO_DO_SUBGRUPO) REFERENCES SUBGRUPO (CODIGO)
);

CREATE INDEX IX_PRODUTO_CODIGO_BARRA_UP ON PRODUTO COMPUTED BY (UPPER(CODIGO_DE_BARRA));
CREATE INDEX IX_PRODUTO_CODIGO_BARRA_FRACAO ON PRODUTO (CODIGO_BARRA_FRACAO);

/* Sales codes of a product; TIPO_CODIGO 1 is its principal code. */
CREATE TABLE TBL_PRODUTO_CODIGO (
  TBL_PRODUTO_CODIGO_ID  INTEGER NOT NULL,
  TBL_PRODUTO_ID         INTEGER NOT NULL,
  CODIGO_BARRAS          VARCHAR(20) NOT NULL,
  TIPO_CODIGO            SMALLINT DEFAULT 1,
  UNIDADE                VARCHAR(6),
  STATUS                 SMALLINT DEFAULT 1,
  CONSTRAINT PK_TBL_PRODUTO_CODIGO PRIMARY KEY (TBL_PRODUTO_CODIGO_ID),
  CONSTRAINT FK_TBL_PRODUTO_CODIGO_PRODUTO FOREIGN KEY (TBL_PRODUTO_ID) REFERENCES PRODUTO (CODIGO_INTERNO)
);

CREATE INDEX IX_TBL_PRODUTO_CODIGO_CODIGO ON TBL_PRODUTO_CODIGO (CODIGO_BARRAS);

/* Prices per price table and promotions. TIPO: 0 price of a unit, 1 date
   and time window, 2 date window, 3 time-of-day window (times are stored on
   day zero, 1899-12-30), 4 fixed price of a sales code in a price table. */
CREATE TABLE PRODUTO_PROMOCAO (
  PRODUTO_PROMOCAO_COD     INTEGER NOT NULL,
  CODIGO_BARRA             VARCHAR(20),
  TBL_PRODUTO_CODIGO_ID    INTEGER,
  TBL_TABELA_PRECO_ID      INTEGER DEFAULT 0,
  CODIGO_WEB_TABELA_PRECO  INTEGER DEFAULT 0,
  TIPO                     SMALLINT DEFAULT 0,
  STATUS                   SMALLINT DEFAULT 1,
  VALOR                    NUMERIC(18,3),
  DATA_INICIO              TIMESTAMP,
  DATA_TERMINO             TIMESTAMP,
  QUANTIDADE_CONVERSAO     NUMERIC(18,3),
  UNIDADE_CONVERSAO        VARCHAR(6),
  CONSTRAINT PK_PRODUTO_PROMOCAO PRIMARY KEY (PRODUTO_PROMOCAO_COD)
);

CREATE INDEX IX_PRODUTO_PROMOCAO_CODIGO ON PRODUTO_PROMOCAO (CODIGO_BARRA);
CREATE INDEX IX_PRODUTO_PROMOCAO_PCODIGO ON PRODUTO_PROMOCAO (TBL_PRODUTO_CODIGO_ID);

CREATE TABLE PRODUTO_COMPLEMENTO_GRUPO (
  PRODUTO_COMPLEMENTO_GRUPO_ID  INTEGER NOT NULL,
  NOME                          VARCHAR(60) NOT NULL,
  QUANTIDADE_MINIMA             INTEGER DEFAULT 0,
  QUANTIDADE_MAXIMA             INTEGER DEFAULT 0,
  STATUS                        SMALLINT DEFAULT 1,
  CONSTRAINT PK_PRODUTO_COMPLEMENTO_GRUPO PRIMARY KEY (PRODUTO_COMPLEMENTO_GRUPO_ID)
);

/* Complements offered with a product, both by product code. PRECO_VENDA,
   when set, is the complement's own price with that product. */
CREATE TABLE PRODUTO_COMPLEMENTO (
  PRODUTO_COMPLEMENTO_COD       INTEGER NOT NULL,
  PRODUTO_COD_PRINCIPAL         VARCHAR(20) NOT NULL,
  PRODUTO_COD_COMPLEMENTO       VARCHAR(20) NOT NULL,
  PRODUTO_COMPLEMENTO_GRUPO_ID  INTEGER,
  PRECO_VENDA                   NUMERIC(18,3),
  QUANTIDADE_MINIMA             INTEGER DEFAULT 0,
  QUANTIDADE_MAXIMA             INTEGER DEFAULT 0,
  STATUS                        SMALLINT DEFAULT 1,
  DATAHORA_MODIFICACAO          TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_PRODUTO_COMPLEMENTO PRIMARY KEY (PRODUTO_COMPLEMENTO_COD)
);

CREATE INDEX IX_PRODUTO_COMPLEMENTO_PRINC ON PRODUTO_COMPLEMENTO (PRODUTO_COD_PRINCIPAL);
CREATE INDEX IX_PRODUTO_COMPLEMENTO_COMPL ON PRODUTO_COMPLEMENTO (PRODUTO_COD_COMPLEMENTO);

/* Composition of a product: the phases of a kit (FASE, with the phase's
   price) and the materials of a recipe (CODIGO_BARRA_MATERIA, QUANTIDADE per
   unit sold). */
CREATE TABLE DETALHE_PRODUTO (
  DETALHE_PRODUTO_COD   INTEGER NOT NULL,
  CODIGO_BARRA_PRODUTO  VARCHAR(20) NOT NULL,
  FASE                  INTEGER,
  DESCRICAO             VARCHAR(60),
  CODIGO_BARRA_MATERIA  VARCHAR(20),
  QUANTIDADE            NUMERIC(18,3),
  PRECO_VENDA           NUMERIC(18,3),
  PRECO_CUSTO           NUMERIC(18,4),
  UNIDADE               VARCHAR(6),
  STATUS                SMALLINT DEFAULT 1,
  CONSTRAINT PK_DETALHE_PRODUTO PRIMARY KEY (DETALHE_PRODUTO_COD)
);

CREATE INDEX IX_DETALHE_PRODUTO_PRODUTO ON DETALHE_PRODUTO (CODIGO_BARRA_PRODUTO);
CREATE INDEX IX_DETALHE_PRODUTO_FASE ON DETALHE_PRODUTO (FASE);

/* Labels of fraction quantities that have no fixed label (3/4, ...). */
CREATE TABLE QUANTIDADE (
  QUANTIDADE  NUMERIC(18,3) NOT NULL,
  DESCRICAO   VARCHAR(20) NOT NULL,
  CONSTRAINT PK_QUANTIDADE PRIMARY KEY (QUANTIDADE)
);

/* Stock per product (by its own code) and location, kept by
   SP_MOVIMENTA_ESTOQUE. */
CREATE TABLE ESTOCAGEM (
  CODIGO_DO_PRODUTO     VARCHAR(20) NOT NULL,
  CODIGO_DO_LOCAL       INTEGER NOT NULL,
  ESTOQUE_ATUAL         NUMERIC(18,3) DEFAULT 0 NOT NULL,
  ESTOQUE_MINIMO        NUMERIC(18,3) DEFAULT 0,
  DATAHORA_MODIFICACAO  TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_ESTOCAGEM PRIMARY KEY (CODIGO_DO_PRODUTO, CODIGO_DO_LOCAL)
);

CREATE GENERATOR GEN_ESTOQUE_MOVIMENTO_ID;

/* Ledger of every stock movement, with the document that caused it. */
CREATE TABLE ESTOQUE_MOVIMENTO (
  ESTOQUE_MOVIMENTO_ID    INTEGER NOT NULL,
  DATA                    TIMESTAMP NOT NULL,
  OPERACAO                VARCHAR(2) NOT NULL,
  CODIGO_DO_PRODUTO       VARCHAR(20) NOT NULL,
  CODIGO_DO_LOCAL         INTEGER NOT NULL,
  /* Signed: negative takes out of stock. */
  QUANTIDADE              NUMERIC(18,3) NOT NULL,
  UNITARIO                NUMERIC(18,4),
  SALDO                   NUMERIC(18,3),
  CUPOM_DETALHE_COD       INTEGER,
  TROCA_ITEM_ID           INTEGER,
  NF_ENTRADA_DETALHE_COD  INTEGER,
  INVENTARIO_DETALHE_COD  INTEGER,
  MOVIMENTO_DETALHE_COD   INTEGER,
  NF_SAIDA_DETALHE_COD    INTEGER,
  CLIENTE_COD_ESTOQUE     INTEGER,
  CONSTRAINT PK_ESTOQUE_MOVIMENTO PRIMARY KEY (ESTOQUE_MOVIMENTO_ID)
);

CREATE INDEX IX_ESTOQUE_MOVIMENTO_PRODUTO ON ESTOQUE_MOVIMENTO (CODIGO_DO_PRODUTO, CODIGO_DO_LOCAL);

/* ================================================================== */
/* People, payment types, cash register                                */
/* ================================================================== */

CREATE TABLE FUNCIONARIO (
  CODIGO       INTEGER NOT NULL,
  NOME         VARCHAR(100) NOT NULL,
  NOME_USUAL   VARCHAR(60),
  CPF          VARCHAR(14),
  FUNCAO       VARCHAR(30),
  TELEFONE     VARCHAR(20),
  STATUS       SMALLINT DEFAULT 1,
  CONSTRAINT PK_FUNCIONARIO PRIMARY KEY (CODIGO)
);

/* Users of the ordering devices. */
CREATE TABLE USUARIO (
  USUARIO_COD                  INTEGER NOT NULL,
  FUNCIONARIO_COD              INTEGER,
  NOME_USUARIO                 VARCHAR(60) NOT NULL,
  USUARIO_POCKETPC             VARCHAR(30),
  SENHA_POCKETPC               VARCHAR(30),
  PERMISSAO_ITEM_DESCONTO      SMALLINT DEFAULT 0,
  DESCONTO_MAXIMO_CAIXA        NUMERIC(18,4) DEFAULT 0,
  PERMISSAO_ITEM_ALTERAR_QTDE  SMALLINT DEFAULT 0,
  PERMISSAO_ITEM_ALTERAR_PRECO SMALLINT DEFAULT 0,
  STATUS                       SMALLINT DEFAULT 1,
  CONSTRAINT PK_USUARIO PRIMARY KEY (USUARIO_COD),
  CONSTRAINT FK_USUARIO_FUNCIONARIO FOREIGN KEY (FUNCIONARIO_COD) REFERENCES FUNCIONARIO (CODIGO)
);

CREATE INDEX IX_USUARIO_POCKETPC ON USUARIO (USUARIO_POCKETPC);

CREATE GENERATOR GEN_CLIENTE_COD;

CREATE TABLE CLIENTE (
  CODIGO               INTEGER NOT NULL,
  NOME                 VARCHAR(100),
  NOME_USUAL           VARCHAR(100),
  /* F natural person, J company */
  PESSOA               VARCHAR(1),
  CGC                  VARCHAR(20),
  TELEFONE             VARCHAR(20),
  CONTATO              VARCHAR(60),
  EMAIL                VARCHAR(100),
  STATUS               SMALLINT DEFAULT 1,
  /* Balance on credit, credit limit, blocked (S/N). */
  ACUMULADO            NUMERIC(18,4) DEFAULT 0,
  CREDITO              NUMERIC(18,4) DEFAULT 0,
  BLOQUEIO             VARCHAR(1) DEFAULT 'N',
  AVISO_NA_VENDA       VARCHAR(500),
  PERCENTUAL_CASHBACK  NUMERIC(18,4) DEFAULT 0,
  DATAHORA_MODIFICACAO TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_CLIENTE PRIMARY KEY (CODIGO)
);

CREATE INDEX IX_CLIENTE_CGC ON CLIENTE (CGC);
CREATE INDEX IX_CLIENTE_TELEFONE ON CLIENTE (TELEFONE);

CREATE TABLE TBL_CLIENTE_ENDERECO (
  TBL_CLIENTE_ENDERECO_ID  INTEGER NOT NULL,
  CLIENTE_COD              INTEGER NOT NULL,
  LOGRADOURO               VARCHAR(100),
  NUMERO                   VARCHAR(15),
  COMPLEMENTO              VARCHAR(100),
  BAIRRO                   VARCHAR(50),
  CEP                      VARCHAR(9),
  TBL_MUNICIPIO_ID         INTEGER,
  MUNICIPIO                VARCHAR(50),
  UF                       VARCHAR(2),
  /* Directions for the delivery person. */
  GUIA_RUA                 VARCHAR(200),
  STATUS                   SMALLINT DEFAULT 1,
  CONSTRAINT PK_TBL_CLIENTE_ENDERECO PRIMARY KEY (TBL_CLIENTE_ENDERECO_ID),
  CONSTRAINT FK_TBL_CLIENTE_ENDERECO_CLIENTE FOREIGN KEY (CLIENTE_COD) REFERENCES CLIENTE (CODIGO)
);

/* Special prices and discounts of a client, by product, subgroup or group,
   per weekday (1 = valid on that day). */
CREATE TABLE CLIENTE_PRODUTO (
  CLIENTE_PRODUTO_ID  INTEGER NOT NULL,
  CLIENTE_ID          INTEGER NOT NULL,
  GRUPO_ID            INTEGER,
  SUBGRUPO_ID         INTEGER,
  PRODUTO_ID          INTEGER,
  PRECO               NUMERIC(18,3),
  DESCONTO            NUMERIC(18,4),
  STATUS              SMALLINT DEFAULT 1,
  DOMINGO             SMALLINT DEFAULT 1,
  SEGUNDA             SMALLINT DEFAULT 1,
  TERCA               SMALLINT DEFAULT 1,
  QUARTA              SMALLINT DEFAULT 1,
  QUINTA              SMALLINT DEFAULT 1,
  SEXTA               SMALLINT DEFAULT 1,
  SABADO              SMALLINT DEFAULT 1,
  CONSTRAINT PK_CLIENTE_PRODUTO PRIMARY KEY (CLIENTE_PRODUTO_ID),
  CONSTRAINT FK_CLIENTE_PRODUTO_CLIENTE FOREIGN KEY (CLIENTE_ID) REFERENCES CLIENTE (CODIGO)
);

/* Payment types. CODIGO is the key used by payment lines (two characters);
   TIPOPAGAMENTO_ID is the id the terminals use. SINAL: C money received,
   D on credit, B deduction, A addition. CODIGO_SAT is the means of payment
   of the fiscal receipt (1 cash ... 9 fuel voucher, 10 other). */
CREATE TABLE TIPOPAGAMENTO (
  CODIGO                    VARCHAR(2) NOT NULL,
  TIPOPAGAMENTO_ID          INTEGER NOT NULL,
  DESCRICAO                 VARCHAR(60) NOT NULL,
  SINAL                     VARCHAR(1) NOT NULL,
  STATUS                    SMALLINT DEFAULT 1,
  TIPO_TEF                  SMALLINT DEFAULT 0,
  /* 0 none, 1 debit, 2 credit, 3 credit in instalments, 4 Pix, 5 voucher */
  TIPO_RECEBIMENTO_TEF      SMALLINT,
  /* Payment type in which change is given. */
  TIPO_PAGAMENTO_COD_TROCO  VARCHAR(2),
  CODIGO_ECF                VARCHAR(20),
  CODIGO_SAT                SMALLINT DEFAULT 10,
  CODIGO_ADM_CARTAO         INTEGER,
  CONSTRAINT PK_TIPOPAGAMENTO PRIMARY KEY (CODIGO),
  CONSTRAINT UK_TIPOPAGAMENTO_ID UNIQUE (TIPOPAGAMENTO_ID)
);

CREATE TABLE CAIXA (
  CODIGO_DO_CAIXA  INTEGER NOT NULL,
  DESCRICAO        VARCHAR(60) NOT NULL,
  CONSTRAINT PK_CAIXA PRIMARY KEY (CODIGO_DO_CAIXA)
);

CREATE GENERATOR GEN_ABERTURA_DE_CAIXA;

/* Openings of a cash register; open while DATA_DO_FECHAMENTO is null. */
CREATE TABLE ABERTURA_DE_CAIXA (
  CODIGO_DA_ABERTURA   INTEGER NOT NULL,
  CODIGO_DO_CAIXA      INTEGER NOT NULL,
  FUNCIONARIO_COD      INTEGER,
  DATA_DA_ABERTURA     TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  DATA_DO_FECHAMENTO   TIMESTAMP,
  VALOR_ABERTURA       NUMERIC(18,4) DEFAULT 0,
  CONSTRAINT PK_ABERTURA_DE_CAIXA PRIMARY KEY (CODIGO_DA_ABERTURA)
);

CREATE INDEX IX_ABERTURA_DE_CAIXA_CAIXA ON ABERTURA_DE_CAIXA (CODIGO_DO_CAIXA, DATA_DO_FECHAMENTO);

/* ================================================================== */
/* Tables, areas and tabs                                              */
/* ================================================================== */

CREATE TABLE PRACA (
  PRACA_COD   INTEGER NOT NULL,
  DESCRICAO   VARCHAR(60) NOT NULL,
  STATUS      SMALLINT DEFAULT 1,
  CONSTRAINT PK_PRACA PRIMARY KEY (PRACA_COD)
);

CREATE TABLE PRACA_MESA (
  PRACA_MESA_COD  INTEGER NOT NULL,
  PRACA_COD       INTEGER NOT NULL,
  /* The table number. */
  MESA            INTEGER NOT NULL,
  LUGARES         SMALLINT,
  STATUS          SMALLINT DEFAULT 1,
  CONSTRAINT PK_PRACA_MESA PRIMARY KEY (PRACA_MESA_COD),
  CONSTRAINT FK_PRACA_MESA_PRACA FOREIGN KEY (PRACA_COD) REFERENCES PRACA (PRACA_COD)
);

CREATE INDEX IX_PRACA_MESA_MESA ON PRACA_MESA (MESA);

/* The register of tabs (a series of numbered cards). */
CREATE TABLE COMANDA (
  COMANDA_COD     INTEGER NOT NULL,
  DESCRICAO       VARCHAR(60),
  NUMERO_INICIAL  INTEGER,
  NUMERO_FINAL    INTEGER,
  /* 1 in use, 0 withdrawn */
  STATUS          SMALLINT DEFAULT 1,
  CONSTRAINT PK_COMANDA PRIMARY KEY (COMANDA_COD)
);

CREATE GENERATOR GEN_COMANDA_DETALHE_COD;

/* One row per use of a tab number. */
CREATE TABLE COMANDA_DETALHE (
  COMANDA_DETALHE_COD  INTEGER NOT NULL,
  COMANDA_COD          INTEGER,
  COMANDA_NUMERO       VARCHAR(20) NOT NULL,
  LIBERADO             SMALLINT DEFAULT 1,
  DATA                 TIMESTAMP,
  DATA_FECHAMENTO      TIMESTAMP,
  NUMERO_CUPOM         INTEGER,
  ABERTURA_CAIXA_COD   INTEGER,
  CONSTRAINT PK_COMANDA_DETALHE PRIMARY KEY (COMANDA_DETALHE_COD),
  CONSTRAINT FK_COMANDA_DETALHE_COMANDA FOREIGN KEY (COMANDA_COD) REFERENCES COMANDA (COMANDA_COD)
);

CREATE INDEX IX_COMANDA_DETALHE_NUMERO ON COMANDA_DETALHE (COMANDA_NUMERO);

/* ================================================================== */
/* Orders                                                              */
/* ================================================================== */

CREATE GENERATOR GEN_CABECALHO_VENDA_ID;

CREATE TABLE CABECALHO_VENDA (
  NUMERO_CUPOM                     INTEGER NOT NULL,
  NUM_ATENDIMENTO                  INTEGER,
  /* A open, F finished, C cancelled */
  STATUS                           VARCHAR(1) DEFAULT 'A' NOT NULL,
  TIPO_VENDA                       SMALLINT DEFAULT 1,
  /* PEDIDO, MESA, COMANDA, DELIVERY, CARTAO DE CONSUMO, AUTO ATENDIMENTO */
  TIPO_ATENDIMENTO                 VARCHAR(30),
  /* 0 open, 1 kitchen print requested, 2 pre-closing bill requested,
     3 closed */
  POSICAO_VENDA                    SMALLINT DEFAULT 0,
  /* 1 once the pre-closing bill was printed */
  PRE_FECHADO                      SMALLINT DEFAULT 0,
  DATA                             TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  /* Last change of the order; see TR_CABECALHO_VENDA_BIU. */
  DATAHORA_MODIFICACAO             TIMESTAMP,
  ABERTURA_COD                     INTEGER,
  CAIXA_COD                        INTEGER,
  TAXA_COD                         INTEGER,
  FUNCIONARIO_COD                  INTEGER,
  FUNCIONARIO_COD_ENTREGADOR       INTEGER,
  MOTORISTA                        VARCHAR(60),
  CLIENTE_COD                      INTEGER,
  CGC                              VARCHAR(20),
  CARTAO_CONSUMO_COD               INTEGER,
  QTDE_PESSOAS                     INTEGER,
  OBSERVACAO                       VARCHAR(1000),
  /* Tab number of a tab order, table number of a table order. */
  MESA_COD                         VARCHAR(20),
  PRACA_MESA_COD                   INTEGER,
  /* An order joined to another one (tabs closed together). */
  CABECALHO_VENDA_COD_PRINCIPAL    INTEGER,
  /* Claim by a device: in use (1) or free (0), kind of terminal, terminal
     code, device identifier. */
  VENDA_USO                        SMALLINT DEFAULT 0,
  TIPO_TERMINAL_USO                SMALLINT DEFAULT 0,
  TERMINAL_USO                     INTEGER DEFAULT 0,
  SERIAL_HD_USO                    VARCHAR(20),
  /* Delivery. */
  TELEFONE                         VARCHAR(20),
  ENDERECO                         VARCHAR(150),
  TBL_CLIENTE_ENDERECO_ID_ENTREGA  INTEGER,
  ENTREGA_CEP                      VARCHAR(10),
  ENTREGA_LOGRADOURO               VARCHAR(100),
  ENTREGA_LOGRADOURO_NUMERO        VARCHAR(20),
  ENTREGA_LOGRADOURO_COMPLEMENTO   VARCHAR(100),
  ENTREGA_BAIRRO                   VARCHAR(60),
  TBL_MUNICIPIO_ID                 INTEGER,
  ENTREGA_STATUS                   SMALLINT,
  VALOR_ENTREGA                    NUMERIC(18,4),
  VALOR_ENTREGA_COBRADO            NUMERIC(18,4),
  /* Settlement, written from the payment lines and the recalculation. */
  VALOR_SERVICO                    NUMERIC(18,4),
  VALOR_SERVICO_COBRADO            NUMERIC(18,4),
  VALOR_DESCONTO                   NUMERIC(18,4),
  VALOR_ACRESCIMO                  NUMERIC(18,4),
  /* Entry credit already consumed. */
  valor_desconto_entrada           NUMERIC(18,4) DEFAULT 0,
  RECEBIDO_VALOR                   NUMERIC(18,4),
  FIADO_VALOR                      NUMERIC(18,4),
  CUPOM_SUBTOTAL_VALOR             NUMERIC(18,4),
  CUPOM_DESCONTO_VALOR             NUMERIC(18,4),
  CUPOM_TOTAL_VALOR                NUMERIC(18,4),
  /* How item discounts went into the receipt totals: 0, 1 or 2. */
  TIPO_DESCONTO_ITENS              SMALLINT,
  CUPOM_CABECALHO_COD              INTEGER,
  /* Totals of the lines, kept by SP_ATUALIZA_TOTAIS_VENDA. */
  VALOR_ITENS                      NUMERIC(18,4) DEFAULT 0,
  VALOR_DESCONTO_ITENS             NUMERIC(18,4) DEFAULT 0,
  PRECO_CUSTO_TOTAL                NUMERIC(18,4) DEFAULT 0,
  VALOR_IBPT_TOTAL                 NUMERIC(18,4) DEFAULT 0,
  VALOR_FEDERAL_TOTAL              NUMERIC(18,4) DEFAULT 0,
  VALOR_ESTADUAL_TOTAL             NUMERIC(18,4) DEFAULT 0,
  VALOR_MUNICIPAL_TOTAL            NUMERIC(18,4) DEFAULT 0,
  ITEM_IBPT                        SMALLINT DEFAULT 0,
  ITEM_FEDERAL                     SMALLINT DEFAULT 0,
  ITEM_ESTADUAL                    SMALLINT DEFAULT 0,
  ITEM_MUNICIPAL                   SMALLINT DEFAULT 0,
  FONTE                            VARCHAR(60),
  CHAVE                            VARCHAR(60),
  /* Printing station: 1 kitchen print pending, 2 pre-closing bill. */
  STATUS_IMPRESSAO                 SMALLINT,
  TBL_IMPRESSORA_COD               INTEGER,
  /* Fiscal receipt: SAT 2 while sending, 1 once authorised; the device's
     last answer. */
  SAT                              SMALLINT,
  NUMERO_SESSAO                    VARCHAR(10),
  CODIGO_RESPOSTA                  VARCHAR(10),
  SUBCODIGO_RESPOSTA               VARCHAR(10),
  MENSAGEM                         VARCHAR(500),
  MENSAGEM_CODIGO_SEFAZ            VARCHAR(10),
  MENSAGEM_SEFAZ                   VARCHAR(500),
  ARQUIVO_BASE_64                  BLOB SUB_TYPE TEXT,
  ARQUIVO_DECODE_BASE_64           BLOB SUB_TYPE TEXT,
  TIME_STAMP                       TIMESTAMP,
  /* The device's time stamp as sent, yyyymmddhhnnss. */
  DATA_DE_EMISSAO                  VARCHAR(20),
  CHAVE_CONSULTA                   VARCHAR(60),
  VALOR_TOTAL_CFE                  VARCHAR(20),
  CPF_CNPJ_VALUE                   VARCHAR(20),
  ASSINATURA_QRCODE                VARCHAR(1000),
  NUMERO_CUPOM_SAT                 VARCHAR(10),
  CONSTRAINT PK_CABECALHO_VENDA PRIMARY KEY (NUMERO_CUPOM)
);

/* Open orders are found by tab number and by table area. */
CREATE INDEX IX_CABECALHO_VENDA_MESA ON CABECALHO_VENDA (MESA_COD, STATUS);
CREATE INDEX IX_CABECALHO_VENDA_PRACA_MESA ON CABECALHO_VENDA (PRACA_MESA_COD, STATUS);
CREATE INDEX IX_CABECALHO_VENDA_PRINCIPAL ON CABECALHO_VENDA (CABECALHO_VENDA_COD_PRINCIPAL);
CREATE INDEX IX_CABECALHO_VENDA_CUPOM ON CABECALHO_VENDA (CUPOM_CABECALHO_COD);

CREATE GENERATOR GEN_VENDA_COD;

CREATE TABLE VENDA (
  CODIGO                        INTEGER NOT NULL,
  NUMERO_CUPOM                  INTEGER NOT NULL,
  NUMERO_ITEM                   INTEGER,
  /* 0 main, 1 fraction, 2 complement, 3 free complement, 4 rodizio
     complement, 5 service charge */
  TIPO_ITEM                     SMALLINT DEFAULT 0,
  /* A active, C cancelled */
  STATUS                        VARCHAR(1) DEFAULT 'A' NOT NULL,
  DATA                          TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  /* NUMERO_ITEM of the main line, for fractions and complements. */
  COMPLEMENTO_COD               INTEGER,
  /* CODIGO of the kit's line, for the parts of a kit. */
  VENDA_KIT_ID_PRINCIPAL        INTEGER,
  /* Quantity of the main line; see TR_VENDA_BIU_PRINCIPAL. */
  QTDE_ITEM_PRINCIPAL           NUMERIC(18,3) DEFAULT 1 NOT NULL,
  INDEX_COMPLEMENTO             INTEGER,
  TBL_PRODUTO_ID                INTEGER,
  /* The product's principal code, and the code as typed. */
  CODIGO_BARRA                  VARCHAR(20),
  CODIGO_BARRAS_DIGITADO        VARCHAR(20),
  DESCRICAO                     VARCHAR(100),
  COMPLEMENTO_DESCRICAO         VARCHAR(500),
  /* 1 service, 0 goods */
  TIPO                          SMALLINT,
  UNIDADE                       VARCHAR(6),
  QUANTIDADE                    NUMERIC(18,3),
  QUANTIDADE_EMBALAGEM          NUMERIC(18,3),
  QTDE_PROD_FRACIONADOS         INTEGER DEFAULT 0,
  VALOR_UNITARIO                NUMERIC(18,3),
  VALOR_UNITARIO_CALCULADO      NUMERIC(18,3),
  PRECO_VENDA_ITEM              NUMERIC(18,3),
  /* 1: the price was set by hand and is kept. */
  PRECO_MANUAL                  SMALLINT DEFAULT 0,
  PRECO_CUSTO                   NUMERIC(18,4),
  PRECO_CUSTO_TOTAL             NUMERIC(18,4),
  VALOR_TOTAL                   NUMERIC(18,4),
  VALOR_SERVICO                 NUMERIC(18,4),
  VALOR_SERVICO_COMPLEMENTOS    NUMERIC(18,4),
  /* Discount of the line: percentage, and money. */
  DESCONTO                      NUMERIC(18,4),
  DESCONTO_VALOR                NUMERIC(18,4),
  VALOR_COMPLEMENTOS            NUMERIC(18,4),
  VALOR_DESCONTO_COMPLEMENTOS   NUMERIC(18,4),
  VALOR_CASHBACK                NUMERIC(18,4),
  VALOR_ENTRADA_CONSUMIVEL      NUMERIC(18,4),
  TBL_TABELA_PRECO_ID           INTEGER,
  /* The line as the fiscal receipt shows it; CUPOM_IMPRIMIR 1 = on it. */
  CUPOM_IMPRIMIR                SMALLINT DEFAULT 1,
  CUPOM_VALOR_UNITARIO          NUMERIC(18,3),
  CUPOM_DESCONTO_VALOR          NUMERIC(18,4),
  CUPOM_VALOR_TOTAL             NUMERIC(18,4),
  CUPOM_CABECALHO_COD           INTEGER,
  /* Shares of the order's discount, service, addition and delivery fee. */
  desconto_valor_rateado        NUMERIC(18,4),
  servico_recebido_valor        NUMERIC(18,4),
  acrescimo_valor_rateado       NUMERIC(18,4),
  entrega_valor_rateado         NUMERIC(18,4),
  /* Tax estimate of the line and of its children. */
  FONTE                         VARCHAR(60),
  CHAVE                         VARCHAR(60),
  ITEM_IBPT                     SMALLINT DEFAULT 0,
  ITEM_FEDERAL                  SMALLINT DEFAULT 0,
  ITEM_ESTADUAL                 SMALLINT DEFAULT 0,
  ITEM_MUNICIPAL                SMALLINT DEFAULT 0,
  VALOR_IBPT                    NUMERIC(18,4),
  VALOR_FEDERAL                 NUMERIC(18,4),
  VALOR_ESTADUAL                NUMERIC(18,4),
  VALOR_MUNICIPAL               NUMERIC(18,4),
  ITEM_IBPT_COMPLEMENTOS        SMALLINT DEFAULT 0,
  ITEM_FEDERAL_COMPLEMENTOS     SMALLINT DEFAULT 0,
  ITEM_ESTADUAL_COMPLEMENTOS    SMALLINT DEFAULT 0,
  ITEM_MUNICIPAL_COMPLEMENTOS   SMALLINT DEFAULT 0,
  VALOR_IBPT_COMPLEMENTOS       NUMERIC(18,4),
  VALOR_FEDERAL_COMPLEMENTOS    NUMERIC(18,4),
  VALOR_ESTADUAL_COMPLEMENTOS   NUMERIC(18,4),
  VALOR_MUNICIPAL_COMPLEMENTOS  NUMERIC(18,4),
  /* Fiscal data copied from the product, and as sent to the SAT. */
  NCM                           VARCHAR(10),
  CFOP                          VARCHAR(5),
  ICMS_CST                      VARCHAR(4),
  ICMS_ALIQUOTA                 NUMERIC(18,4),
  PIS_CST                       VARCHAR(3),
  PIS_ALIQUOTA                  NUMERIC(18,4),
  COFINS_CST                    VARCHAR(3),
  COFINS_ALIQUOTA               NUMERIC(18,4),
  ALIQUOTA_ICMS                 NUMERIC(18,4),
  ALIQUOTA_PIS                  NUMERIC(18,4),
  ALIQUOTA_COFINS               NUMERIC(18,4),
  ANPCODIGO                     VARCHAR(10),
  /* People, stock, kitchen. */
  FUNCIONARIO_COD               INTEGER,
  FUNCIONARIO_COD_CUPOM         INTEGER,
  FUNCIONARIO_CANCELAMENTO_COD  INTEGER,
  TBL_MOTIVO_ID_CANCELAMENTO    INTEGER,
  MOTIVO_CANCELAMENTO           VARCHAR(500),
  LOCAL_ESTOQUE_CODIGO          INTEGER,
  /* Kitchen: null until the first request, N waiting, S printed. */
  PROCESSADO                    VARCHAR(1),
  TBL_NFITEM_ID                 INTEGER,
  CONSTRAINT PK_VENDA PRIMARY KEY (CODIGO),
  CONSTRAINT FK_VENDA_CABECALHO FOREIGN KEY (NUMERO_CUPOM) REFERENCES CABECALHO_VENDA (NUMERO_CUPOM)
);

/* Lines are read by order, by order and line number (a main line and its
   children) and by kit line. */
CREATE INDEX IX_VENDA_CUPOM_ITEM ON VENDA (NUMERO_CUPOM, NUMERO_ITEM);
CREATE INDEX IX_VENDA_CUPOM_COMPLEMENTO ON VENDA (NUMERO_CUPOM, COMPLEMENTO_COD);
CREATE INDEX IX_VENDA_KIT ON VENDA (VENDA_KIT_ID_PRINCIPAL);

/* Lines already printed by the printing station, one row per print. */
CREATE GENERATOR GEN_TBL_VENDA_CONT_IMPR_ID;

CREATE TABLE TBL_VENDA_CONT_IMPR (
  TBL_VENDA_CONT_IMPR_ID  INTEGER NOT NULL,
  TBL_VENDA_ID            INTEGER NOT NULL,
  DATAHORA                TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_TBL_VENDA_CONT_IMPR PRIMARY KEY (TBL_VENDA_CONT_IMPR_ID)
);

CREATE INDEX IX_TBL_VENDA_CONT_IMPR_VENDA ON TBL_VENDA_CONT_IMPR (TBL_VENDA_ID);

/* Consumer identification of an order (key: the order number). */
CREATE TABLE tbl_atendimento_ident (
  tbl_atendimento_id      INTEGER NOT NULL,
  nome                    VARCHAR(100),
  cpf_cnpj                VARCHAR(14),
  logradouro              VARCHAR(100),
  logradouro_numero       VARCHAR(15),
  logradouro_complemento  VARCHAR(100),
  bairro                  VARCHAR(50),
  municipio_nome          VARCHAR(50),
  uf_sigla                VARCHAR(2),
  cep                     INTEGER,
  CONSTRAINT PK_TBL_ATENDIMENTO_IDENT PRIMARY KEY (tbl_atendimento_id)
);

CREATE GENERATOR GEN_VENDA_NUMERARIO_COD;

/* Payment lines of an order. TIPO: R a payment, T the change given back
   (a negative amount, so that the lines add up to what was kept).
   NUMERARIO_VARIAVEL 1: booked by the server itself. TIPO_LANCAMENTO: 0 to 2
   from the terminal, 4 service charge, 5 and 6 deductions. Lines that leave
   the discount kind or the server flag out count as 0. */
CREATE TABLE VENDA_NUMERARIO (
  VENDA_NUMERARIO_COD    INTEGER NOT NULL,
  VENDA_CABECALHO_COD    INTEGER NOT NULL,
  TIPO_RECEBIMENTO_COD   VARCHAR(2),
  CLIENTE_COD            INTEGER,
  VALOR_RECEBIDO         NUMERIC(18,4),
  PARCELAS               INTEGER DEFAULT 0,
  TIPO                   VARCHAR(1) DEFAULT 'R',
  TIPO_LANCAMENTO        SMALLINT,
  tipo_desconto          SMALLINT DEFAULT 0,
  NUMERARIO_VARIAVEL     SMALLINT DEFAULT 0,
  TBL_TIPO_DESCONTO_ID   INTEGER,
  NSU_POS                VARCHAR(40),
  TEF_LOG_COD            INTEGER,
  NSU_SITEF              VARCHAR(40),
  NSU_HOST               VARCHAR(40),
  CODIGO_AUTORIZACAO     VARCHAR(40),
  NUMERO_CARTAO          VARCHAR(100),
  CUPOM_CLIENTE          BLOB SUB_TYPE TEXT,
  CUPOM_ESTABELECIMENTO  BLOB SUB_TYPE TEXT,
  /* From the card terminal: yyyymmdd and hhnnss. */
  TEF_DATA               VARCHAR(8),
  TEF_HORA               VARCHAR(6),
  DATA                   TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_VENDA_NUMERARIO PRIMARY KEY (VENDA_NUMERARIO_COD),
  CONSTRAINT FK_VENDA_NUMERARIO_CABECALHO FOREIGN KEY (VENDA_CABECALHO_COD) REFERENCES CABECALHO_VENDA (NUMERO_CUPOM)
);

CREATE GENERATOR GEN_TEF_LOG_COD;

/* Log of card payments made on a POS terminal. */
CREATE TABLE TEF_LOG (
  TEF_LOG_COD              INTEGER NOT NULL,
  VENDA_CABECALHO_COD      INTEGER,
  CUPOM                    INTEGER,
  CAIXA_ABERTURA_COD       INTEGER,
  DATA_TRANSACAO           DATE,
  DATA_LOCAL               DATE,
  TIPO_TRANSACAO           VARCHAR(1),
  STATUS_FOOD              VARCHAR(3),
  MOEDA                    VARCHAR(1),
  IDENTIFICACAO            VARCHAR(100),
  CODIGO_AUTORIZACAO       VARCHAR(100),
  AUTENTICACAO             VARCHAR(100),
  STATUS_TRANSACAO         VARCHAR(3),
  NOME_REDE                VARCHAR(20),
  TEF_TIPO_TRANSACAO       VARCHAR(3),
  FINALIZACAO              VARCHAR(100),
  HEADER                   VARCHAR(100),
  CONTEUDO_COMPROVANTE     BLOB SUB_TYPE TEXT,
  LOTE_TRANSACAO           VARCHAR(100),
  PARCELAMENTO_TIPO        VARCHAR(20),
  TEXTO_OPERADOR           VARCHAR(100),
  TEXTO_CLIENTE            VARCHAR(100),
  PARCELAMENTO_QUANTIDADE  VARCHAR(10),
  ADMINISTRADORA           VARCHAR(60),
  CMC7                     VARCHAR(40),
  VALOR                    NUMERIC(18,4),
  VALOR_TRANSACAO          VARCHAR(20),
  /* As the card terminal sent them: yyyy-mm-dd, hh:nn:ss, yyyymmdd, hhnnss. */
  DATA                     VARCHAR(10),
  DATA_HOST                VARCHAR(10),
  HORA                     VARCHAR(8),
  TRANSACAO_DATA           VARCHAR(8),
  TRANSACAO_HORA           VARCHAR(6),
  TEF_NUMERO_TRANSACAO     VARCHAR(40),
  CONSTRAINT PK_TEF_LOG PRIMARY KEY (TEF_LOG_COD)
);

CREATE INDEX IX_TEF_LOG_VENDA ON TEF_LOG (VENDA_CABECALHO_COD);

/* ================================================================== */
/* Receipts and fiscal records                                         */
/* ================================================================== */

CREATE GENERATOR GEN_CABECALHO_DO_CUPOM_COD;

/* Receipt header made when an order is closed. */
CREATE TABLE cabecalho_do_cupom (
  cupom_cabecalho_cod           INTEGER NOT NULL,
  numero_do_cupom               INTEGER,
  data                          TIMESTAMP,
  codigo_da_abertura            INTEGER,
  codigo_do_funcionario         INTEGER,
  tipo_de_venda                 SMALLINT,
  codigodocliente               INTEGER,
  motorista                     VARCHAR(25),
  cnpj                          VARCHAR(18),
  logradouro                    VARCHAR(50),
  consumidor_logradouro         VARCHAR(100),
  consumidor_logradouro_numero  VARCHAR(15),
  consumidor_logradouro_compl   VARCHAR(100),
  consumidor_bairro             VARCHAR(50),
  consumidor_municipio_nome     VARCHAR(50),
  consumidor_uf_sigla           VARCHAR(2),
  consumidor_cep                INTEGER,
  valor_da_venda                NUMERIC(18,4),
  acrescimo                     NUMERIC(18,4),
  desconto                      NUMERIC(18,4),
  servico                       NUMERIC(18,4),
  entrega                       NUMERIC(18,4),
  /* 0 when made, 2 once the fiscal receipt is authorised. */
  tipo_emissao                  SMALLINT DEFAULT 0,
  DATA_DO_FECHAMENTO            TIMESTAMP,
  VALOR_FIADO                   NUMERIC(18,4),
  TIPO_FIADO                    VARCHAR(1),
  SAT_SESSAO                    INTEGER,
  SAT_NUMERO                    INTEGER,
  SAT_XML_ENVIO                 BLOB SUB_TYPE TEXT,
  SAT_SERIE                     VARCHAR(20),
  SAT_CNPJ_EMITENTE             VARCHAR(18),
  CONSTRAINT PK_CABECALHO_DO_CUPOM PRIMARY KEY (cupom_cabecalho_cod)
);

CREATE GENERATOR GEN_CUPOM_NUMERARIO_COD;

/* Payment lines of a receipt: copies of the order's lines, and the change
   (TIPO T). */
CREATE TABLE CUPOM_NUMERARIO (
  CUPOM_NUMERARIO_COD   INTEGER NOT NULL,
  CUPOM_CABECALHO_COD   INTEGER NOT NULL,
  /* The order's payment line this one was copied from. */
  VENDA_NUMERARIO_COD   INTEGER,
  TIPO_RECEBIMENTO_COD  VARCHAR(2),
  VALOR_RECEBIDO        NUMERIC(18,4),
  TIPO                  VARCHAR(1),
  PARCELAS              INTEGER,
  TIPO_LANCAMENTO       SMALLINT,
  NSU_POS               VARCHAR(40),
  CONSTRAINT PK_CUPOM_NUMERARIO PRIMARY KEY (CUPOM_NUMERARIO_COD),
  CONSTRAINT FK_CUPOM_NUMERARIO_CUPOM FOREIGN KEY (CUPOM_CABECALHO_COD) REFERENCES cabecalho_do_cupom (cupom_cabecalho_cod)
);

CREATE GENERATOR GEN_DETALHE_SAT_ID;

/* Journal of the exchanges with the SAT device. */
CREATE TABLE DETALHE_SAT (
  DETALHE_SAT_COD      INTEGER NOT NULL,
  CABECALHO_CUPOM_COD  INTEGER,
  DATA                 TIMESTAMP,
  ACAO                 SMALLINT,
  MENSAGEM_CODIGO      INTEGER,
  MENSAGEM_SAT         VARCHAR(500),
  XML_RETORNO          BLOB SUB_TYPE TEXT,
  NUMERO_SESSAO_SAT    INTEGER,
  CONSTRAINT PK_DETALHE_SAT PRIMARY KEY (DETALHE_SAT_COD)
);

CREATE INDEX IX_DETALHE_SAT_CUPOM ON DETALHE_SAT (CABECALHO_CUPOM_COD);

CREATE GENERATOR GEN_TBL_DF_ID;
CREATE GENERATOR GEN_TBL_DF_ITEM_ID;
CREATE GENERATOR GEN_TBL_DF_NUMERARIO_ID;

/* Authorised fiscal documents, their items and payments. AMBIENTE: 1
   homologation, 2 production. */
CREATE TABLE TBL_DF (
  TBL_DF_ID           INTEGER NOT NULL,
  TBL_ATENDIMENTO_ID  INTEGER,
  PDV                 INTEGER,
  SERIE               VARCHAR(20),
  NUMERO              INTEGER,
  CHAVE_ACESSO        VARCHAR(60),
  EMISSAO             TIMESTAMP,
  AMBIENTE            SMALLINT,
  PRODUTOS_VALOR      NUMERIC(18,4),
  DESCONTO_VALOR      NUMERIC(18,4),
  ACRESCIMO_VALOR     NUMERIC(18,4),
  DOCUMENTO_VALOR     NUMERIC(18,4),
  CONSTRAINT PK_TBL_DF PRIMARY KEY (TBL_DF_ID)
);

CREATE INDEX IX_TBL_DF_ATENDIMENTO ON TBL_DF (TBL_ATENDIMENTO_ID);

CREATE TABLE TBL_DF_ITEM (
  TBL_DF_ITEM_ID               INTEGER NOT NULL,
  TBL_DF_ID                    INTEGER NOT NULL,
  CODIGO                       VARCHAR(60),
  NOME                         VARCHAR(120),
  QUANTIDADE                   NUMERIC(18,4),
  PRECO_UNITARIO               NUMERIC(18,4),
  PRECO_TOTAL_BRUTO            NUMERIC(18,4),
  DESCONTO_VALOR               NUMERIC(18,4),
  ACRESCIMO_VALOR              NUMERIC(18,4),
  PRECO_TOTAL_LIQUIDO          NUMERIC(18,4),
  ICMS_ORIGEM                  SMALLINT,
  ICMS_CST                     SMALLINT,
  ICMS_BC_VALOR                NUMERIC(18,4),
  ICMS_ALIQUOTA_PERCENTUAL     NUMERIC(18,4),
  ICMS_VALOR                   NUMERIC(18,4),
  PIS_CST                      SMALLINT,
  PIS_BC_VALOR                 NUMERIC(18,4),
  PIS_BC_QUANTIDADE            NUMERIC(18,4),
  PIS_ALIQUOTA_PERCENTUAL      NUMERIC(18,4),
  PIS_ALIQUOTA_VALOR           NUMERIC(18,4),
  PIS_VALOR                    NUMERIC(18,4),
  COFINS_CST                   SMALLINT,
  COFINS_BC_VALOR              NUMERIC(18,4),
  COFINS_BC_QUANTIDADE         NUMERIC(18,4),
  COFINS_ALIQUOTA_PERCENTUAL   NUMERIC(18,4),
  COFINS_ALIQUOTA_VALOR        NUMERIC(18,4),
  COFINS_VALOR                 NUMERIC(18,4),
  CONSTRAINT PK_TBL_DF_ITEM PRIMARY KEY (TBL_DF_ITEM_ID),
  CONSTRAINT FK_TBL_DF_ITEM_DF FOREIGN KEY (TBL_DF_ID) REFERENCES TBL_DF (TBL_DF_ID)
);

CREATE TABLE TBL_DF_NUMERARIO (
  TBL_DF_NUMERARIO_ID  INTEGER NOT NULL,
  TBL_DF_ID            INTEGER NOT NULL,
  CODIGO               SMALLINT,
  VALOR                NUMERIC(18,4),
  CONSTRAINT PK_TBL_DF_NUMERARIO PRIMARY KEY (TBL_DF_NUMERARIO_ID),
  CONSTRAINT FK_TBL_DF_NUMERARIO_DF FOREIGN KEY (TBL_DF_ID) REFERENCES TBL_DF (TBL_DF_ID)
);

CREATE GENERATOR GEN_TBL_SAT_REQUISICAO_ID;

/* Requests to the SAT device of another terminal. RESPONDIDO: 0 waiting,
   2 answered, 4 collected. */
CREATE TABLE TBL_SAT_REQUISICAO (
  TBL_SAT_REQUISICAO_ID  INTEGER NOT NULL,
  OPERACAO               SMALLINT NOT NULL,
  XML_ENVIO              BLOB SUB_TYPE TEXT,
  TERMINAL_ID            INTEGER,
  RESPONDIDO             SMALLINT DEFAULT 0 NOT NULL,
  RESPOSTA               BLOB SUB_TYPE TEXT,
  EXCECAO                BLOB SUB_TYPE TEXT,
  DATAHORA               TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_TBL_SAT_REQUISICAO PRIMARY KEY (TBL_SAT_REQUISICAO_ID)
);

CREATE INDEX IX_TBL_SAT_REQUISICAO_RESP ON TBL_SAT_REQUISICAO (RESPONDIDO);

/* Invoices linked to order lines. */
CREATE TABLE TBL_NF (
  TBL_NF_ID             INTEGER NOT NULL,
  NUMERO                INTEGER,
  TIPO_NOTA             SMALLINT,
  TIPO_NOTA_USO_PDV     SMALLINT,
  STATUS_TRANSFER       SMALLINT DEFAULT 0,
  DATAHORA_MODIFICACAO  TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_TBL_NF PRIMARY KEY (TBL_NF_ID)
);

CREATE TABLE TBL_NFITEM (
  TBL_NFITEM_ID  INTEGER NOT NULL,
  TBL_NF_ID      INTEGER NOT NULL,
  PRODUTO_ID     INTEGER,
  QUANTIDADE     NUMERIC(18,3),
  CONSTRAINT PK_TBL_NFITEM PRIMARY KEY (TBL_NFITEM_ID),
  CONSTRAINT FK_TBL_NFITEM_NF FOREIGN KEY (TBL_NF_ID) REFERENCES TBL_NF (TBL_NF_ID)
);

/* Exchanges of goods linked to an order (CABECALHO_CUPOM_COD = the order
   number), written by the shop's other programs. */
CREATE TABLE TBL_TROCA (
  TBL_TROCA_ID          INTEGER NOT NULL,
  CABECALHO_CUPOM_COD   INTEGER,
  DATA                  TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  STATUS                SMALLINT DEFAULT 1,
  PROCESSADO            SMALLINT DEFAULT 0,
  STATUS_TRANSFER       SMALLINT DEFAULT 0,
  DATAHORA_MODIFICACAO  TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_TBL_TROCA PRIMARY KEY (TBL_TROCA_ID)
);

CREATE INDEX IX_TBL_TROCA_CUPOM ON TBL_TROCA (CABECALHO_CUPOM_COD);

CREATE TABLE TBL_TROCA_ITEM (
  TBL_TROCA_ITEM_ID     INTEGER NOT NULL,
  TBL_TROCA_ID          INTEGER NOT NULL,
  PRODUTO_ID            INTEGER,
  QUANTIDADE            NUMERIC(18,3),
  VALOR_UNITARIO        NUMERIC(18,3),
  VALOR_TOTAL           NUMERIC(18,4),
  STATUS                SMALLINT DEFAULT 1,
  PROCESSADO            SMALLINT DEFAULT 0,
  STATUS_TRANSFER       SMALLINT DEFAULT 0,
  DATAHORA_MODIFICACAO  TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_TBL_TROCA_ITEM PRIMARY KEY (TBL_TROCA_ITEM_ID),
  CONSTRAINT FK_TBL_TROCA_ITEM_TROCA FOREIGN KEY (TBL_TROCA_ID) REFERENCES TBL_TROCA (TBL_TROCA_ID)
);

COMMIT;

SET TERM ^ ;

/* ================================================================== */
/* Key procedures                                                      */
/* ================================================================== */

/* Each returns a value of its generator that no row uses yet. */

CREATE PROCEDURE SP_CABECALHO_VENDA_ID
RETURNS (RESULTADO INTEGER)
AS
BEGIN
  RESULTADO = GEN_ID(GEN_CABECALHO_VENDA_ID, 1);
  WHILE (EXISTS(SELECT 1 FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = :RESULTADO)) DO
    RESULTADO = GEN_ID(GEN_CABECALHO_VENDA_ID, 1);
  SUSPEND;
END^

CREATE PROCEDURE SP_GEN_VENDA_COD
RETURNS (ID INTEGER)
AS
BEGIN
  ID = GEN_ID(GEN_VENDA_COD, 1);
  WHILE (EXISTS(SELECT 1 FROM VENDA WHERE CODIGO = :ID)) DO
    ID = GEN_ID(GEN_VENDA_COD, 1);
  SUSPEND;
END^

CREATE PROCEDURE SP_GEN_CABECALHO_DO_CUPOM_COD
RETURNS (ID INTEGER)
AS
BEGIN
  ID = GEN_ID(GEN_CABECALHO_DO_CUPOM_COD, 1);
  WHILE (EXISTS(SELECT 1 FROM cabecalho_do_cupom WHERE cupom_cabecalho_cod = :ID)) DO
    ID = GEN_ID(GEN_CABECALHO_DO_CUPOM_COD, 1);
  SUSPEND;
END^

CREATE PROCEDURE SP_GEN_DETALHE_SAT_ID
RETURNS (ID INTEGER)
AS
BEGIN
  ID = GEN_ID(GEN_DETALHE_SAT_ID, 1);
  WHILE (EXISTS(SELECT 1 FROM DETALHE_SAT WHERE DETALHE_SAT_COD = :ID)) DO
    ID = GEN_ID(GEN_DETALHE_SAT_ID, 1);
  SUSPEND;
END^

CREATE PROCEDURE STP_GEN_TBL_DF_ID
RETURNS (ID INTEGER)
AS
BEGIN
  ID = GEN_ID(GEN_TBL_DF_ID, 1);
  WHILE (EXISTS(SELECT 1 FROM TBL_DF WHERE TBL_DF_ID = :ID)) DO
    ID = GEN_ID(GEN_TBL_DF_ID, 1);
  SUSPEND;
END^

CREATE PROCEDURE STP_GEN_TBL_DF_ITEM_ID
RETURNS (ID INTEGER)
AS
BEGIN
  ID = GEN_ID(GEN_TBL_DF_ITEM_ID, 1);
  WHILE (EXISTS(SELECT 1 FROM TBL_DF_ITEM WHERE TBL_DF_ITEM_ID = :ID)) DO
    ID = GEN_ID(GEN_TBL_DF_ITEM_ID, 1);
  SUSPEND;
END^

CREATE PROCEDURE STP_GEN_TBL_DF_NUMERARIO_ID
RETURNS (ID INTEGER)
AS
BEGIN
  ID = GEN_ID(GEN_TBL_DF_NUMERARIO_ID, 1);
  WHILE (EXISTS(SELECT 1 FROM TBL_DF_NUMERARIO WHERE TBL_DF_NUMERARIO_ID = :ID)) DO
    ID = GEN_ID(GEN_TBL_DF_NUMERARIO_ID, 1);
  SUSPEND;
END^

CREATE PROCEDURE SP_GEN_TBL_SAT_REQUISICAO_ID
RETURNS (ID INTEGER)
AS
BEGIN
  ID = GEN_ID(GEN_TBL_SAT_REQUISICAO_ID, 1);
  WHILE (EXISTS(SELECT 1 FROM TBL_SAT_REQUISICAO WHERE TBL_SAT_REQUISICAO_ID = :ID)) DO
    ID = GEN_ID(GEN_TBL_SAT_REQUISICAO_ID, 1);
  SUSPEND;
END^

/* ================================================================== */
/* Order totals                                                        */
/* ================================================================== */

/* Keeps the totals of an order header in step with its lines. Only active
   lines (STATUS A) count.

   Money is taken from the lines as the fiscal receipt shows them, so that
   the total to pay (VALOR_ITENS - VALOR_DESCONTO_ITENS + additions -
   deductions + service + delivery) is exactly the receipt's total:
   - VALOR_ITENS: sum of CUPOM_VALOR_TOTAL over the receipt lines
     (CUPOM_IMPRIMIR = 1). A complement folded into its main line is off the
     receipt, and its value is already in the main line's receipt total.
     When parameter TIPO_DESCONTO_ITENS is A the receipt unit price is net of
     the line's discount, so the discount is added back here and the items
     total stays gross.
   - VALOR_DESCONTO_ITENS: sum of the receipt lines' discounts: the receipt
     discount CUPOM_DESCONTO_VALOR where the line carries one (mode B, where
     it also holds the folded complements' discounts), else DESCONTO_VALOR.

   Cost and tax estimates cover everything the order consumes, folded
   complements included: PRECO_CUSTO_TOTAL, VALOR_IBPT_TOTAL,
   VALOR_FEDERAL_TOTAL, VALOR_ESTADUAL_TOTAL and VALOR_MUNICIPAL_TOTAL are
   the sums of each active line's own PRECO_CUSTO_TOTAL, VALOR_IBPT,
   VALOR_FEDERAL, VALOR_ESTADUAL and VALOR_MUNICIPAL. The lines' ..._COMPLEMENTOS
   aggregates are never added, so no child counts twice. ITEM_IBPT,
   ITEM_FEDERAL, ITEM_ESTADUAL and ITEM_MUNICIPAL are 1 when any active line
   has the flag; FONTE and CHAVE come from the lines.

   The header is written only when a total changed. */
CREATE PROCEDURE SP_ATUALIZA_TOTAIS_VENDA (NUMERO_CUPOM INTEGER)
AS
DECLARE VARIABLE TIPO_DESCONTO VARCHAR(10);
DECLARE VARIABLE ITENS NUMERIC(18,4);
DECLARE VARIABLE DESCONTO_ITENS NUMERIC(18,4);
DECLARE VARIABLE CUSTO NUMERIC(18,4);
DECLARE VARIABLE IBPT NUMERIC(18,4);
DECLARE VARIABLE FEDERAL NUMERIC(18,4);
DECLARE VARIABLE ESTADUAL NUMERIC(18,4);
DECLARE VARIABLE MUNICIPAL NUMERIC(18,4);
DECLARE VARIABLE I_IBPT SMALLINT;
DECLARE VARIABLE I_FEDERAL SMALLINT;
DECLARE VARIABLE I_ESTADUAL SMALLINT;
DECLARE VARIABLE I_MUNICIPAL SMALLINT;
DECLARE VARIABLE V_FONTE VARCHAR(60);
DECLARE VARIABLE V_CHAVE VARCHAR(60);
BEGIN
  IF (NUMERO_CUPOM IS NULL) THEN EXIT;

  TIPO_DESCONTO = (SELECT FIRST 1 UPPER(TRIM(P.VALOR_STRING)) FROM PARAMETRO P
                   WHERE P.DESCRICAO = 'TIPO_DESCONTO_ITENS');

  SELECT
    SUM(CASE WHEN V.CUPOM_IMPRIMIR = 1 THEN
          COALESCE(V.CUPOM_VALOR_TOTAL, 0)
          + CASE WHEN :TIPO_DESCONTO = 'A' THEN COALESCE(V.DESCONTO_VALOR, 0) ELSE 0 END
        ELSE 0 END),
    SUM(CASE WHEN V.CUPOM_IMPRIMIR = 1 THEN
          CASE WHEN COALESCE(V.CUPOM_DESCONTO_VALOR, 0) <> 0 THEN V.CUPOM_DESCONTO_VALOR
               ELSE COALESCE(V.DESCONTO_VALOR, 0) END
        ELSE 0 END),
    SUM(COALESCE(V.PRECO_CUSTO_TOTAL, 0)),
    SUM(COALESCE(V.VALOR_IBPT, 0)),
    SUM(COALESCE(V.VALOR_FEDERAL, 0)),
    SUM(COALESCE(V.VALOR_ESTADUAL, 0)),
    SUM(COALESCE(V.VALOR_MUNICIPAL, 0)),
    MAX(COALESCE(V.ITEM_IBPT, 0)),
    MAX(COALESCE(V.ITEM_FEDERAL, 0)),
    MAX(COALESCE(V.ITEM_ESTADUAL, 0)),
    MAX(COALESCE(V.ITEM_MUNICIPAL, 0)),
    MAX(NULLIF(TRIM(V.FONTE), '')),
    MAX(NULLIF(TRIM(V.CHAVE), ''))
  FROM VENDA V
  WHERE V.NUMERO_CUPOM = :NUMERO_CUPOM AND V.STATUS = 'A'
  INTO :ITENS, :DESCONTO_ITENS, :CUSTO, :IBPT, :FEDERAL, :ESTADUAL, :MUNICIPAL,
       :I_IBPT, :I_FEDERAL, :I_ESTADUAL, :I_MUNICIPAL, :V_FONTE, :V_CHAVE;

  ITENS = COALESCE(ITENS, 0);
  DESCONTO_ITENS = COALESCE(DESCONTO_ITENS, 0);
  CUSTO = COALESCE(CUSTO, 0);
  IBPT = COALESCE(IBPT, 0);
  FEDERAL = COALESCE(FEDERAL, 0);
  ESTADUAL = COALESCE(ESTADUAL, 0);
  MUNICIPAL = COALESCE(MUNICIPAL, 0);
  I_IBPT = COALESCE(I_IBPT, 0);
  I_FEDERAL = COALESCE(I_FEDERAL, 0);
  I_ESTADUAL = COALESCE(I_ESTADUAL, 0);
  I_MUNICIPAL = COALESCE(I_MUNICIPAL, 0);

  UPDATE CABECALHO_VENDA C SET
    C.VALOR_ITENS = :ITENS,
    C.VALOR_DESCONTO_ITENS = :DESCONTO_ITENS,
    C.PRECO_CUSTO_TOTAL = :CUSTO,
    C.VALOR_IBPT_TOTAL = :IBPT,
    C.VALOR_FEDERAL_TOTAL = :FEDERAL,
    C.VALOR_ESTADUAL_TOTAL = :ESTADUAL,
    C.VALOR_MUNICIPAL_TOTAL = :MUNICIPAL,
    C.ITEM_IBPT = :I_IBPT,
    C.ITEM_FEDERAL = :I_FEDERAL,
    C.ITEM_ESTADUAL = :I_ESTADUAL,
    C.ITEM_MUNICIPAL = :I_MUNICIPAL,
    C.FONTE = :V_FONTE,
    C.CHAVE = :V_CHAVE
  WHERE C.NUMERO_CUPOM = :NUMERO_CUPOM
    AND (C.VALOR_ITENS IS DISTINCT FROM :ITENS
      OR C.VALOR_DESCONTO_ITENS IS DISTINCT FROM :DESCONTO_ITENS
      OR C.PRECO_CUSTO_TOTAL IS DISTINCT FROM :CUSTO
      OR C.VALOR_IBPT_TOTAL IS DISTINCT FROM :IBPT
      OR C.VALOR_FEDERAL_TOTAL IS DISTINCT FROM :FEDERAL
      OR C.VALOR_ESTADUAL_TOTAL IS DISTINCT FROM :ESTADUAL
      OR C.VALOR_MUNICIPAL_TOTAL IS DISTINCT FROM :MUNICIPAL
      OR C.ITEM_IBPT IS DISTINCT FROM :I_IBPT
      OR C.ITEM_FEDERAL IS DISTINCT FROM :I_FEDERAL
      OR C.ITEM_ESTADUAL IS DISTINCT FROM :I_ESTADUAL
      OR C.ITEM_MUNICIPAL IS DISTINCT FROM :I_MUNICIPAL
      OR C.FONTE IS DISTINCT FROM :V_FONTE
      OR C.CHAVE IS DISTINCT FROM :V_CHAVE);
END^

/* ================================================================== */
/* Payments on the receipt                                             */
/* ================================================================== */

/* Copies the order's payment lines (all but change lines) to the receipt's
   CUPOM_NUMERARIO. Lines copied by an earlier run for the same receipt are
   replaced, so running it again leaves one copy; the receipt's change line
   is kept.
   The service charge booked at closing (TIPO_LANCAMENTO 4) is copied but
   counts in none of the sums: the receipt carries it on its own.
   VALOR_APRESENTADO is what the customer handed over: lines of every type
   but additions (A), deductions (B) and credit (D), without lines the server
   booked itself. VALOR_ACRESCIMO is the sum of the addition lines;
   VALOR_DESCONTO the sum of the deduction lines that count as discount
   (tipo_desconto 0, kind 6, or kind 5 of type 1 in the change payment type
   of parameter VENDA_TROCA_NUMERARIO). */
CREATE PROCEDURE SP_COPIA_VENDA_NUMERARIO (
  VENDA_CABECALHO_COD INTEGER,
  CUPOM_CABECALHO_COD INTEGER)
RETURNS (
  VALOR_APRESENTADO NUMERIC(18,4),
  VALOR_ACRESCIMO NUMERIC(18,4),
  VALOR_DESCONTO NUMERIC(18,4))
AS
DECLARE VARIABLE TROCA VARCHAR(2);
DECLARE VARIABLE V_COD INTEGER;
DECLARE VARIABLE V_TIPO_RECEBIMENTO VARCHAR(2);
DECLARE VARIABLE V_VALOR NUMERIC(18,4);
DECLARE VARIABLE V_TIPO VARCHAR(1);
DECLARE VARIABLE V_PARCELAS INTEGER;
DECLARE VARIABLE V_LANCAMENTO SMALLINT;
DECLARE VARIABLE V_TIPO_DESCONTO SMALLINT;
DECLARE VARIABLE V_VARIAVEL SMALLINT;
DECLARE VARIABLE V_NSU VARCHAR(40);
DECLARE VARIABLE V_SINAL VARCHAR(1);
BEGIN
  VALOR_APRESENTADO = 0;
  VALOR_ACRESCIMO = 0;
  VALOR_DESCONTO = 0;

  TROCA = (SELECT FIRST 1 UPPER(TRIM(CAST(SUBSTRING(P.VALOR_MEMO FROM 1 FOR 2) AS VARCHAR(2))))
           FROM PARAMETRO P WHERE P.DESCRICAO = 'VENDA_TROCA_NUMERARIO');

  DELETE FROM CUPOM_NUMERARIO CN
  WHERE CN.CUPOM_CABECALHO_COD = :CUPOM_CABECALHO_COD
    AND CN.VENDA_NUMERARIO_COD IS NOT NULL;

  FOR SELECT VN.VENDA_NUMERARIO_COD, VN.TIPO_RECEBIMENTO_COD, VN.VALOR_RECEBIDO,
             VN.TIPO, VN.PARCELAS, VN.TIPO_LANCAMENTO, VN.tipo_desconto,
             VN.NUMERARIO_VARIAVEL, VN.NSU_POS, UPPER(TP.SINAL)
      FROM VENDA_NUMERARIO VN
      LEFT JOIN TIPOPAGAMENTO TP ON TP.CODIGO = VN.TIPO_RECEBIMENTO_COD
      WHERE VN.VENDA_CABECALHO_COD = :VENDA_CABECALHO_COD
        AND COALESCE(VN.TIPO, '') <> 'T'
      ORDER BY VN.VENDA_NUMERARIO_COD
      INTO :V_COD, :V_TIPO_RECEBIMENTO, :V_VALOR, :V_TIPO, :V_PARCELAS, :V_LANCAMENTO,
           :V_TIPO_DESCONTO, :V_VARIAVEL, :V_NSU, :V_SINAL
  DO
  BEGIN
    INSERT INTO CUPOM_NUMERARIO (CUPOM_CABECALHO_COD, VENDA_NUMERARIO_COD, TIPO_RECEBIMENTO_COD,
                                 VALOR_RECEBIDO, TIPO, PARCELAS, TIPO_LANCAMENTO, NSU_POS)
    VALUES (:CUPOM_CABECALHO_COD, :V_COD, :V_TIPO_RECEBIMENTO,
            :V_VALOR, :V_TIPO, :V_PARCELAS, :V_LANCAMENTO, :V_NSU);

    V_VALOR = COALESCE(V_VALOR, 0);
    IF (V_LANCAMENTO = 4) THEN
      V_VALOR = 0;
    ELSE IF (V_SINAL = 'A') THEN
      VALOR_ACRESCIMO = VALOR_ACRESCIMO + V_VALOR;
    ELSE IF (V_SINAL = 'B') THEN
    BEGIN
      IF (COALESCE(V_TIPO_DESCONTO, 0) = 0 OR V_LANCAMENTO = 6
          OR (V_TIPO_DESCONTO = 1 AND V_LANCAMENTO = 5
              AND UPPER(TRIM(V_TIPO_RECEBIMENTO)) = TROCA)) THEN
        VALOR_DESCONTO = VALOR_DESCONTO + V_VALOR;
    END
    ELSE IF (V_SINAL IS DISTINCT FROM 'D' AND COALESCE(V_VARIAVEL, 0) <> 1) THEN
      VALOR_APRESENTADO = VALOR_APRESENTADO + V_VALOR;
  END
END^

/* Copies the receipt's change line back to the order as a payment line of
   type T, with the amount given back as a negative value, so that the
   order's received amount is net of the change. A change line copied
   earlier is replaced. */
CREATE PROCEDURE STP_COPIAR_TROCO_CUPOM (
  ATENDIMENTO_ID INTEGER,
  CUPOM_ID INTEGER)
AS
DECLARE VARIABLE V_TIPO_RECEBIMENTO VARCHAR(2);
DECLARE VARIABLE V_VALOR NUMERIC(18,4);
BEGIN
  DELETE FROM VENDA_NUMERARIO VN
  WHERE VN.VENDA_CABECALHO_COD = :ATENDIMENTO_ID AND VN.TIPO = 'T';

  FOR SELECT CN.TIPO_RECEBIMENTO_COD, CN.VALOR_RECEBIDO
      FROM CUPOM_NUMERARIO CN
      WHERE CN.CUPOM_CABECALHO_COD = :CUPOM_ID AND CN.TIPO = 'T' AND CN.VALOR_RECEBIDO > 0
      INTO :V_TIPO_RECEBIMENTO, :V_VALOR
  DO
    INSERT INTO VENDA_NUMERARIO (VENDA_CABECALHO_COD, TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO,
                                 PARCELAS, TIPO, NUMERARIO_VARIAVEL)
    VALUES (:ATENDIMENTO_ID, :V_TIPO_RECEBIMENTO, -:V_VALOR, 0, 'T', 1);
END^

/* ================================================================== */
/* Stock                                                               */
/* ================================================================== */

/* Moves the stock of a product at a location and records the movement in
   ESTOQUE_MOVIMENTO. CODIGO is the product's own code or one of its sales
   codes. OPERACAO: SV sale, SN invoice out and other codes starting with S
   take out; ED exchange back into stock, EN invoice in, CV cancelled sale and
   other codes starting with E put in; IV (inventory) sets the stock to
   QUANTIDADE. Products marked BAIXA_ESTOQUE N, and codes of no product, do
   not move. */
CREATE PROCEDURE SP_MOVIMENTA_ESTOQUE (
  OPERACAO VARCHAR(2),
  CODIGO VARCHAR(40),
  DATA TIMESTAMP = NULL,
  QUANTIDADE NUMERIC(18,3) = 0,
  UNITARIO NUMERIC(18,4) = 0,
  CUPOM_DETALHE_COD INTEGER = 0,
  TROCA_ITEM_ID INTEGER = 0,
  LOCAL_ESTOQUE INTEGER = 0,
  NF_ENTRADA_DETALHE_COD INTEGER = 0,
  INVENTARIO_DETALHE_COD INTEGER = 0,
  MOVIMENTO_DETALHE_COD INTEGER = 0,
  NF_SAIDA_DETALHE_COD INTEGER = 0,
  CLIENTE_COD_ESTOQUE INTEGER = 0)
AS
DECLARE VARIABLE PRODUTO VARCHAR(20);
DECLARE VARIABLE BAIXA VARCHAR(1);
DECLARE VARIABLE OP VARCHAR(2);
DECLARE VARIABLE DELTA NUMERIC(18,3);
DECLARE VARIABLE SALDO NUMERIC(18,3);
BEGIN
  OP = UPPER(TRIM(OPERACAO));
  QUANTIDADE = COALESCE(QUANTIDADE, 0);
  LOCAL_ESTOQUE = COALESCE(LOCAL_ESTOQUE, 0);
  IF (DATA IS NULL) THEN DATA = CURRENT_TIMESTAMP;

  IF (OP = 'IV') THEN DELTA = NULL;
  ELSE IF (OP = 'CV' OR OP STARTING WITH 'E') THEN DELTA = QUANTIDADE;
  ELSE IF (OP STARTING WITH 'S') THEN DELTA = -QUANTIDADE;
  ELSE EXCEPTION E_ESTOQUE_OPERACAO 'Operacao de estoque desconhecida: ' || COALESCE(OPERACAO, '');

  SELECT FIRST 1 P.CODIGO_DE_BARRA, P.BAIXA_ESTOQUE FROM PRODUTO P
  WHERE P.CODIGO_DE_BARRA = :CODIGO
  INTO :PRODUTO, :BAIXA;
  IF (PRODUTO IS NULL) THEN
    SELECT FIRST 1 P.CODIGO_DE_BARRA, P.BAIXA_ESTOQUE
    FROM TBL_PRODUTO_CODIGO PC
    JOIN PRODUTO P ON P.CODIGO_INTERNO = PC.TBL_PRODUTO_ID
    WHERE PC.CODIGO_BARRAS = :CODIGO AND PC.STATUS = 1
    ORDER BY PC.TIPO_CODIGO
    INTO :PRODUTO, :BAIXA;
  IF (PRODUTO IS NULL OR BAIXA IS NOT DISTINCT FROM 'N') THEN EXIT;

  IF (DELTA IS NULL) THEN
  BEGIN
    SALDO = QUANTIDADE;
    DELTA = QUANTIDADE - COALESCE((SELECT E.ESTOQUE_ATUAL FROM ESTOCAGEM E
                                   WHERE E.CODIGO_DO_PRODUTO = :PRODUTO
                                     AND E.CODIGO_DO_LOCAL = :LOCAL_ESTOQUE), 0);
  END

  UPDATE ESTOCAGEM E SET
    E.ESTOQUE_ATUAL = E.ESTOQUE_ATUAL + :DELTA,
    E.DATAHORA_MODIFICACAO = CURRENT_TIMESTAMP
  WHERE E.CODIGO_DO_PRODUTO = :PRODUTO AND E.CODIGO_DO_LOCAL = :LOCAL_ESTOQUE
  RETURNING E.ESTOQUE_ATUAL INTO :SALDO;
  IF (ROW_COUNT = 0) THEN
  BEGIN
    INSERT INTO ESTOCAGEM (CODIGO_DO_PRODUTO, CODIGO_DO_LOCAL, ESTOQUE_ATUAL)
    VALUES (:PRODUTO, :LOCAL_ESTOQUE, :DELTA);
    SALDO = DELTA;
  END

  INSERT INTO ESTOQUE_MOVIMENTO (DATA, OPERACAO, CODIGO_DO_PRODUTO, CODIGO_DO_LOCAL, QUANTIDADE,
                                 UNITARIO, SALDO, CUPOM_DETALHE_COD, TROCA_ITEM_ID,
                                 NF_ENTRADA_DETALHE_COD, INVENTARIO_DETALHE_COD,
                                 MOVIMENTO_DETALHE_COD, NF_SAIDA_DETALHE_COD, CLIENTE_COD_ESTOQUE)
  VALUES (:DATA, :OP, :PRODUTO, :LOCAL_ESTOQUE, :DELTA,
          :UNITARIO, :SALDO, :CUPOM_DETALHE_COD, :TROCA_ITEM_ID,
          :NF_ENTRADA_DETALHE_COD, :INVENTARIO_DETALHE_COD,
          :MOVIMENTO_DETALHE_COD, :NF_SAIDA_DETALHE_COD, :CLIENTE_COD_ESTOQUE);
END^

/* ================================================================== */
/* Triggers: keys                                                      */
/* ================================================================== */

CREATE TRIGGER TR_PARAMETRO_BI FOR PARAMETRO
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.PARAMETRO_COD IS NULL) THEN
  BEGIN
    NEW.PARAMETRO_COD = GEN_ID(GEN_PARAMETRO_COD, 1);
    WHILE (EXISTS(SELECT 1 FROM PARAMETRO WHERE PARAMETRO_COD = NEW.PARAMETRO_COD)) DO
      NEW.PARAMETRO_COD = GEN_ID(GEN_PARAMETRO_COD, 1);
  END
END^

/* Clients registered from a handheld come without a key and a status. */
CREATE TRIGGER TR_CLIENTE_BI FOR CLIENTE
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.CODIGO IS NULL) THEN
  BEGIN
    NEW.CODIGO = GEN_ID(GEN_CLIENTE_COD, 1);
    WHILE (EXISTS(SELECT 1 FROM CLIENTE WHERE CODIGO = NEW.CODIGO)) DO
      NEW.CODIGO = GEN_ID(GEN_CLIENTE_COD, 1);
  END
  IF (NEW.STATUS IS NULL) THEN NEW.STATUS = 1;
END^

CREATE TRIGGER TR_COMANDA_DETALHE_BI FOR COMANDA_DETALHE
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.COMANDA_DETALHE_COD IS NULL) THEN
  BEGIN
    NEW.COMANDA_DETALHE_COD = GEN_ID(GEN_COMANDA_DETALHE_COD, 1);
    WHILE (EXISTS(SELECT 1 FROM COMANDA_DETALHE WHERE COMANDA_DETALHE_COD = NEW.COMANDA_DETALHE_COD)) DO
      NEW.COMANDA_DETALHE_COD = GEN_ID(GEN_COMANDA_DETALHE_COD, 1);
  END
END^

CREATE TRIGGER TR_ABERTURA_DE_CAIXA_BI FOR ABERTURA_DE_CAIXA
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.CODIGO_DA_ABERTURA IS NULL) THEN
  BEGIN
    NEW.CODIGO_DA_ABERTURA = GEN_ID(GEN_ABERTURA_DE_CAIXA, 1);
    WHILE (EXISTS(SELECT 1 FROM ABERTURA_DE_CAIXA WHERE CODIGO_DA_ABERTURA = NEW.CODIGO_DA_ABERTURA)) DO
      NEW.CODIGO_DA_ABERTURA = GEN_ID(GEN_ABERTURA_DE_CAIXA, 1);
  END
END^

CREATE TRIGGER TR_TBL_VENDA_CONT_IMPR_BI FOR TBL_VENDA_CONT_IMPR
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.TBL_VENDA_CONT_IMPR_ID IS NULL) THEN
  BEGIN
    NEW.TBL_VENDA_CONT_IMPR_ID = GEN_ID(GEN_TBL_VENDA_CONT_IMPR_ID, 1);
    WHILE (EXISTS(SELECT 1 FROM TBL_VENDA_CONT_IMPR WHERE TBL_VENDA_CONT_IMPR_ID = NEW.TBL_VENDA_CONT_IMPR_ID)) DO
      NEW.TBL_VENDA_CONT_IMPR_ID = GEN_ID(GEN_TBL_VENDA_CONT_IMPR_ID, 1);
  END
END^

CREATE TRIGGER TR_VENDA_NUMERARIO_BI FOR VENDA_NUMERARIO
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.VENDA_NUMERARIO_COD IS NULL) THEN
  BEGIN
    NEW.VENDA_NUMERARIO_COD = GEN_ID(GEN_VENDA_NUMERARIO_COD, 1);
    WHILE (EXISTS(SELECT 1 FROM VENDA_NUMERARIO WHERE VENDA_NUMERARIO_COD = NEW.VENDA_NUMERARIO_COD)) DO
      NEW.VENDA_NUMERARIO_COD = GEN_ID(GEN_VENDA_NUMERARIO_COD, 1);
  END
  IF (NEW.TIPO IS NULL) THEN NEW.TIPO = 'R';
  IF (NEW.NUMERARIO_VARIAVEL IS NULL) THEN NEW.NUMERARIO_VARIAVEL = 0;
  IF (NEW.tipo_desconto IS NULL) THEN NEW.tipo_desconto = 0;
  IF (NEW.DATA IS NULL) THEN NEW.DATA = CURRENT_TIMESTAMP;
END^

CREATE TRIGGER TR_TEF_LOG_BI FOR TEF_LOG
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.TEF_LOG_COD IS NULL) THEN
  BEGIN
    NEW.TEF_LOG_COD = GEN_ID(GEN_TEF_LOG_COD, 1);
    WHILE (EXISTS(SELECT 1 FROM TEF_LOG WHERE TEF_LOG_COD = NEW.TEF_LOG_COD)) DO
      NEW.TEF_LOG_COD = GEN_ID(GEN_TEF_LOG_COD, 1);
  END
END^

CREATE TRIGGER TR_CABECALHO_DO_CUPOM_BI FOR cabecalho_do_cupom
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.cupom_cabecalho_cod IS NULL) THEN
    EXECUTE PROCEDURE SP_GEN_CABECALHO_DO_CUPOM_COD RETURNING_VALUES NEW.cupom_cabecalho_cod;
  IF (NEW.tipo_emissao IS NULL) THEN NEW.tipo_emissao = 0;
END^

/* A receipt has one change line: a closing that is run again replaces the
   change line of the earlier attempt. */
CREATE TRIGGER TR_CUPOM_NUMERARIO_BI FOR CUPOM_NUMERARIO
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.CUPOM_NUMERARIO_COD IS NULL) THEN
  BEGIN
    NEW.CUPOM_NUMERARIO_COD = GEN_ID(GEN_CUPOM_NUMERARIO_COD, 1);
    WHILE (EXISTS(SELECT 1 FROM CUPOM_NUMERARIO WHERE CUPOM_NUMERARIO_COD = NEW.CUPOM_NUMERARIO_COD)) DO
      NEW.CUPOM_NUMERARIO_COD = GEN_ID(GEN_CUPOM_NUMERARIO_COD, 1);
  END
  IF (NEW.TIPO = 'T') THEN
    DELETE FROM CUPOM_NUMERARIO CN
    WHERE CN.CUPOM_CABECALHO_COD = NEW.CUPOM_CABECALHO_COD AND CN.TIPO = 'T';
END^

CREATE TRIGGER TR_DETALHE_SAT_BI FOR DETALHE_SAT
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.DETALHE_SAT_COD IS NULL) THEN
    EXECUTE PROCEDURE SP_GEN_DETALHE_SAT_ID RETURNING_VALUES NEW.DETALHE_SAT_COD;
  IF (NEW.DATA IS NULL) THEN NEW.DATA = CURRENT_TIMESTAMP;
END^

CREATE TRIGGER TR_TBL_DF_BI FOR TBL_DF
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.TBL_DF_ID IS NULL) THEN
    EXECUTE PROCEDURE STP_GEN_TBL_DF_ID RETURNING_VALUES NEW.TBL_DF_ID;
END^

CREATE TRIGGER TR_TBL_DF_ITEM_BI FOR TBL_DF_ITEM
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.TBL_DF_ITEM_ID IS NULL) THEN
    EXECUTE PROCEDURE STP_GEN_TBL_DF_ITEM_ID RETURNING_VALUES NEW.TBL_DF_ITEM_ID;
END^

CREATE TRIGGER TR_TBL_DF_NUMERARIO_BI FOR TBL_DF_NUMERARIO
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.TBL_DF_NUMERARIO_ID IS NULL) THEN
    EXECUTE PROCEDURE STP_GEN_TBL_DF_NUMERARIO_ID RETURNING_VALUES NEW.TBL_DF_NUMERARIO_ID;
END^

CREATE TRIGGER TR_TBL_SAT_REQUISICAO_BI FOR TBL_SAT_REQUISICAO
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.TBL_SAT_REQUISICAO_ID IS NULL) THEN
    EXECUTE PROCEDURE SP_GEN_TBL_SAT_REQUISICAO_ID RETURNING_VALUES NEW.TBL_SAT_REQUISICAO_ID;
  IF (NEW.RESPONDIDO IS NULL) THEN NEW.RESPONDIDO = 0;
END^

CREATE TRIGGER TR_ESTOQUE_MOVIMENTO_BI FOR ESTOQUE_MOVIMENTO
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.ESTOQUE_MOVIMENTO_ID IS NULL) THEN
  BEGIN
    NEW.ESTOQUE_MOVIMENTO_ID = GEN_ID(GEN_ESTOQUE_MOVIMENTO_ID, 1);
    WHILE (EXISTS(SELECT 1 FROM ESTOQUE_MOVIMENTO WHERE ESTOQUE_MOVIMENTO_ID = NEW.ESTOQUE_MOVIMENTO_ID)) DO
      NEW.ESTOQUE_MOVIMENTO_ID = GEN_ID(GEN_ESTOQUE_MOVIMENTO_ID, 1);
  END
END^

/* ================================================================== */
/* Triggers: orders                                                    */
/* ================================================================== */

/* New orders open with status A and are not pre-closed. DATAHORA_MODIFICACAO
   follows every insert and update of the order (and, through the totals,
   every change of its lines), unless the statement itself writes a new
   value: closing writes the moment it closes, and an update that sets an
   older time keeps it. */
CREATE TRIGGER TR_CABECALHO_VENDA_BIU FOR CABECALHO_VENDA
ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (INSERTING) THEN
  BEGIN
    IF (NEW.NUMERO_CUPOM IS NULL) THEN
      EXECUTE PROCEDURE SP_CABECALHO_VENDA_ID RETURNING_VALUES NEW.NUMERO_CUPOM;
    IF (NEW.STATUS IS NULL) THEN NEW.STATUS = 'A';
    IF (NEW.PRE_FECHADO IS NULL) THEN NEW.PRE_FECHADO = 0;
    IF (NEW.DATA IS NULL) THEN NEW.DATA = CURRENT_TIMESTAMP;
    IF (NEW.DATAHORA_MODIFICACAO IS NULL) THEN NEW.DATAHORA_MODIFICACAO = CURRENT_TIMESTAMP;
  END
  ELSE
  BEGIN
    IF (NEW.DATAHORA_MODIFICACAO IS NOT DISTINCT FROM OLD.DATAHORA_MODIFICACAO) THEN
      NEW.DATAHORA_MODIFICACAO = CURRENT_TIMESTAMP;
    IF (NEW.STATUS IS NULL) THEN NEW.STATUS = OLD.STATUS;
  END
END^

/* New lines are active and dated; a line saved without a discount kind or
   receipt membership gets the defaults. */
CREATE TRIGGER TR_VENDA_BI FOR VENDA
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.CODIGO IS NULL) THEN
    EXECUTE PROCEDURE SP_GEN_VENDA_COD RETURNING_VALUES NEW.CODIGO;
  IF (NEW.STATUS IS NULL) THEN NEW.STATUS = 'A';
  IF (NEW.DATA IS NULL) THEN NEW.DATA = CURRENT_TIMESTAMP;
  IF (NEW.TIPO_ITEM IS NULL) THEN NEW.TIPO_ITEM = 0;
  IF (NEW.PRECO_MANUAL IS NULL) THEN NEW.PRECO_MANUAL = 0;
END^

/* QTDE_ITEM_PRINCIPAL of a child line is the quantity of its main line:
   fractions and complements point to it by COMPLEMENTO_COD (the main line's
   NUMERO_ITEM in the same order), the parts of a kit by
   VENDA_KIT_ID_PRINCIPAL (the kit line's CODIGO). Main lines have 1.
   Complement prices are multiplied by it. */
CREATE TRIGGER TR_VENDA_BIU_PRINCIPAL FOR VENDA
ACTIVE BEFORE INSERT OR UPDATE POSITION 1
AS
DECLARE VARIABLE Q NUMERIC(18,3);
BEGIN
  Q = NULL;
  IF (NEW.COMPLEMENTO_COD IS NOT NULL) THEN
    SELECT FIRST 1 M.QUANTIDADE FROM VENDA M
    WHERE M.NUMERO_CUPOM = NEW.NUMERO_CUPOM
      AND M.NUMERO_ITEM = NEW.COMPLEMENTO_COD
      AND M.COMPLEMENTO_COD IS NULL
      AND M.CODIGO <> NEW.CODIGO
    ORDER BY CASE WHEN M.STATUS = 'A' THEN 0 ELSE 1 END, M.CODIGO DESC
    INTO :Q;
  ELSE IF (NEW.VENDA_KIT_ID_PRINCIPAL IS NOT NULL) THEN
    SELECT M.QUANTIDADE FROM VENDA M
    WHERE M.CODIGO = NEW.VENDA_KIT_ID_PRINCIPAL AND M.CODIGO <> NEW.CODIGO
    INTO :Q;
  NEW.QTDE_ITEM_PRINCIPAL = COALESCE(Q, 1);
END^

/* When a main line's quantity (or number) changes, its children follow. */
CREATE TRIGGER TR_VENDA_AIU_PRINCIPAL FOR VENDA
ACTIVE AFTER INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (NEW.COMPLEMENTO_COD IS NULL
      AND (INSERTING
           OR NEW.QUANTIDADE IS DISTINCT FROM OLD.QUANTIDADE
           OR NEW.NUMERO_ITEM IS DISTINCT FROM OLD.NUMERO_ITEM)) THEN
  BEGIN
    IF (NEW.NUMERO_ITEM IS NOT NULL) THEN
      UPDATE VENDA C SET C.QTDE_ITEM_PRINCIPAL = COALESCE(NEW.QUANTIDADE, 1)
      WHERE C.NUMERO_CUPOM = NEW.NUMERO_CUPOM
        AND C.COMPLEMENTO_COD = NEW.NUMERO_ITEM
        AND C.CODIGO <> NEW.CODIGO
        AND C.QTDE_ITEM_PRINCIPAL IS DISTINCT FROM COALESCE(NEW.QUANTIDADE, 1);
    UPDATE VENDA C SET C.QTDE_ITEM_PRINCIPAL = COALESCE(NEW.QUANTIDADE, 1)
    WHERE C.VENDA_KIT_ID_PRINCIPAL = NEW.CODIGO
      AND C.COMPLEMENTO_COD IS NULL
      AND C.CODIGO <> NEW.CODIGO
      AND C.QTDE_ITEM_PRINCIPAL IS DISTINCT FROM COALESCE(NEW.QUANTIDADE, 1);
  END
END^

/* The order's totals follow every change of a line that they depend on. */
CREATE TRIGGER TR_VENDA_AIUD_TOTAIS FOR VENDA
ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 10
AS
BEGIN
  IF (DELETING) THEN
    EXECUTE PROCEDURE SP_ATUALIZA_TOTAIS_VENDA OLD.NUMERO_CUPOM;
  ELSE IF (INSERTING) THEN
    EXECUTE PROCEDURE SP_ATUALIZA_TOTAIS_VENDA NEW.NUMERO_CUPOM;
  ELSE
  BEGIN
    IF (NEW.NUMERO_CUPOM IS DISTINCT FROM OLD.NUMERO_CUPOM) THEN
    BEGIN
      EXECUTE PROCEDURE SP_ATUALIZA_TOTAIS_VENDA OLD.NUMERO_CUPOM;
      EXECUTE PROCEDURE SP_ATUALIZA_TOTAIS_VENDA NEW.NUMERO_CUPOM;
    END
    ELSE IF (NEW.STATUS IS DISTINCT FROM OLD.STATUS
          OR NEW.CUPOM_IMPRIMIR IS DISTINCT FROM OLD.CUPOM_IMPRIMIR
          OR NEW.CUPOM_VALOR_TOTAL IS DISTINCT FROM OLD.CUPOM_VALOR_TOTAL
          OR NEW.CUPOM_DESCONTO_VALOR IS DISTINCT FROM OLD.CUPOM_DESCONTO_VALOR
          OR NEW.DESCONTO_VALOR IS DISTINCT FROM OLD.DESCONTO_VALOR
          OR NEW.PRECO_CUSTO_TOTAL IS DISTINCT FROM OLD.PRECO_CUSTO_TOTAL
          OR NEW.VALOR_IBPT IS DISTINCT FROM OLD.VALOR_IBPT
          OR NEW.VALOR_FEDERAL IS DISTINCT FROM OLD.VALOR_FEDERAL
          OR NEW.VALOR_ESTADUAL IS DISTINCT FROM OLD.VALOR_ESTADUAL
          OR NEW.VALOR_MUNICIPAL IS DISTINCT FROM OLD.VALOR_MUNICIPAL
          OR NEW.ITEM_IBPT IS DISTINCT FROM OLD.ITEM_IBPT
          OR NEW.ITEM_FEDERAL IS DISTINCT FROM OLD.ITEM_FEDERAL
          OR NEW.ITEM_ESTADUAL IS DISTINCT FROM OLD.ITEM_ESTADUAL
          OR NEW.ITEM_MUNICIPAL IS DISTINCT FROM OLD.ITEM_MUNICIPAL
          OR NEW.FONTE IS DISTINCT FROM OLD.FONTE
          OR NEW.CHAVE IS DISTINCT FROM OLD.CHAVE) THEN
      EXECUTE PROCEDURE SP_ATUALIZA_TOTAIS_VENDA NEW.NUMERO_CUPOM;
  END
END^

SET TERM ; ^

COMMIT;
