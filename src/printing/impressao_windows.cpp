/*
 * Lays a receipt out as a list of page elements (text lines, logo, barcode, QR code) placed in
 * pixels on a view 249 pixels wide. On a cut or close it renders them with Pango, Cairo and zint
 * into a one-page PDF 70 mm wide whose height fits the content. Each Imprimir* call appends
 * elements at FPosTop and moves it down. ImprimirImagemLogo narrows FPosLeft and FPosWidth for a
 * while so text flows beside the logo. AbrirPorta must run first to take the destination from
 * `Endereco`: a path ending in .pdf gets a file written, and anything else gets a CUPS job.
 */
#include "printing/impressao_windows.hpp"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <zint.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "common/program_paths.hpp"
#include "printing/printer_sink.hpp"

namespace ordalo {
namespace {

// Layout is in 96-dpi pixels and rendering in points: 249 px becomes 186.75 pt, and the 70 mm page
// is about 198.4 pt wide with about 8.5 pt of left margin.
constexpr double kPxToPt = 72.0 / 96.0;
constexpr double kMmToPt = 72.0 / 25.4;
constexpr double kPageWidthMm = 70.0;
constexpr double kLeftMarginMm = 3.0;
constexpr const char* kFonte = "DejaVu Sans Mono";
// Receipts are laid out for a font whose characters advance 0.55 em (48
// columns at 7 pt in the 249-pixel view); this font's advance 0.602 em, so
// text is drawn narrowed to that width (the lines break where they would).
constexpr double kEstreitar = 0.5498 / 0.6021;
// The bold span while a line is being prepared; control bytes a receipt
// never holds, so a "<b>" written in a product name stays text.
constexpr char kBoldOn = '\x01';
constexpr char kBoldOff = '\x02';

// Casts to unsigned char so bytes above 0x7F are valid tolower input. The length never changes, so
// positions in the lowered copy match the original.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Only `s` is lowered, so a tag matches only when it is written in lowercase here.
bool ContainsI(const std::string& s, std::string_view tag) { return Lower(s).find(tag) != std::string::npos; }

// Matches are found in the lowered copy but text is copied from `s`, so the surrounding text keeps
// its case.
std::string ReplaceI(const std::string& s, std::string_view tag, std::string_view to) {
  const std::string low = Lower(s);
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = low.find(tag, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + tag.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

// Turns an opening tag into its closing one: "<x>" gives "</x>".
std::string Closing(std::string_view open) { return "</" + std::string(open.substr(1)); }

// Runs before the bold markers become tags, so a '<' from the receipt text can never open Pango
// markup.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Pango markup of a prepared line: everything escaped, then only the bold
// span markers turned into tags; an unbalanced span prints as plain text.
std::string ToMarkup(const std::string& line) {
  std::string markup, plain;
  for (char c : Escape(line)) {
    if (c == kBoldOn) markup += "<b>";
    else if (c == kBoldOff) markup += "</b>";
    else markup += c, plain += c;
  }
  // A lone marker, such as an off with no on before it, fails the parse. The line is then drawn
  // from the escaped text without markers.
  if (pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr)) return markup;
  return plain;
}

// Owns the zint symbol so it is deleted on every return path of DrawSymbol.
struct ZintSymbol {
  zint_symbol* s = ZBarcode_Create();
  ~ZintSymbol() { ZBarcode_Delete(s); }
};

// Draws a zint symbol into the box, as wide as `max_w` allows at `module_w` per module.
bool DrawSymbol(cairo_t* cr, int symbology, const std::string& data, double centre_x, double top, double height,
                double module_w, double max_w, bool square) {
  ZintSymbol z;
  if (!z.s) return false;
  z.s->symbology = symbology;
  z.s->show_hrt = 0;
  // Bytes are encoded as given, and no human-readable text is drawn under the bars.
  z.s->input_mode = DATA_MODE;
  if (ZBarcode_Encode_and_Buffer_Vector(z.s, reinterpret_cast<const unsigned char*>(data.data()),
                                        static_cast<int>(data.size()), 0) >= ZINT_ERROR)
    return false;
  const zint_vector* v = z.s->vector;
  if (!v || v->width <= 0 || v->height <= 0) return false;
  double sx, sy;
  // Square symbols take the smaller of height and max_w as their side: a 280 px QR box is 210 pt,
  // above the about 189.9 pt usable width, so the side becomes 189.9 pt. Bars keep module_w per
  // module unless that overflows: 200 modules at 1.125 pt would need 225 pt, so each gets about
  // 0.95 pt.
  if (square) {
    sx = sy = std::min(height, max_w) / v->width;
  } else {
    sx = std::min(module_w, max_w / v->width);
    sy = height / v->height;
  }
  // Centred on centre_x; all dark rectangles join one path that is filled at the end.
  const double left = centre_x - v->width * sx / 2;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const zint_vector_rect* r = v->rectangles; r; r = r->next) {
    if (r->colour > 0 && r->colour != 7) continue;  // background colours
    cairo_rectangle(cr, left + r->x * sx, top + r->y * sy, r->width * sx, r->height * sy);
  }
  cairo_fill(cr);
  cairo_restore(cr);
  return true;
}

// Cairo's PDF stream callback: appends each chunk to the std::string passed as closure.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Case-insensitive, so "cupom.PDF" is a file destination too.
bool EndsWithPdf(const std::string& s) { return s.size() >= 4 && Lower(s.substr(s.size() - 4)) == ".pdf"; }

}  // namespace

TImpressaoWindows::TImpressaoWindows() { Reset(); }

// FPosTop 0 marks an empty page, which Gap and Imprimir rely on.
void TImpressaoWindows::Reset() {
  elementos_.clear();
  FPosTop = 0;
}

void TImpressaoWindows::Gap() {
  // Leaves 5 px between elements, and none before the first.
  if (FPosTop > 0) FPosTop += 5;
}

bool TImpressaoWindows::AbrirPorta() {
  // Only records the destination; no device is opened.
  FCaminhoImpressora = Configuracoes().Endereco;
  return true;
}

bool TImpressaoWindows::FecharPorta() {
  // Flushing the page is all that closing does; the result of Imprimir is not returned, but its
  // exceptions pass through.
  Imprimir(false);
  return true;
}

bool TImpressaoWindows::AcionarGuilhotina(TGuilhotinaTipo) {
  Imprimir(false);
  return true;
}

// A page printer has no drawer, so this does nothing.
bool TImpressaoWindows::AcionarGaveta() { return true; }

bool TImpressaoWindows::ImprimirTexto(const std::string& texto) {
  // Any exception becomes false instead of propagating.
  try {
    Gap();
    return LayoutText(texto);
  } catch (...) {
    return false;
  }
}

bool TImpressaoWindows::LayoutText(const std::string& texto) {
  // Zero means unset: the view width defaults to 249 px and the left edge to 1 px. A configured
  // font size above 0 replaces FTamFonte.
  if (FPosWidth == 0) FPosWidth = 249;
  if (FPosLeft == 0) FPosLeft = 1;
  if (Configuracoes().TamanhoFonte > 0) FTamFonte = Configuracoes().TamanhoFonte;
  std::vector<std::string> lines;
  {
    std::string clean;
    // Marker bytes already in the input are dropped, so only those made below can turn bold on or
    // off.
    for (char c : texto)
      if (c != kBoldOn && c != kBoldOff) clean += c;
    std::size_t start = 0;
    // CR LF counts as one break, and a lone CR or LF as one each; a trailing break adds no empty
    // line. So "a\n\nb" gives "a", "", "b", and "a\r\n" gives only "a".
    while (start < clean.size()) {
      std::size_t end = clean.find_first_of("\r\n", start);
      if (end == std::string::npos) end = clean.size();
      lines.push_back(clean.substr(start, end - start));
      if (end < clean.size() && clean[end] == '\r' && end + 1 < clean.size() && clean[end + 1] == '\n') ++end;
      start = end + 1;
    }
  }
  const std::string_view kinds[] = {markup::kNegrito, markup::kCentralizado, markup::kDireita, markup::kExpandido};
  bool carry[4] = {false, false, false, false};
  for (std::string line : lines) {
    // For bold, centre, right and expanded, a tag opened but not closed on a line is closed at its
    // end and carried. Later lines with neither tag are wrapped in the pair, and the line holding
    // only the closing tag gets the opening one and ends the carry. So the lines opening tag +
    // "A", "B", "C" + closing tag become three closed lines, each styled on its own.
    for (int k = 0; k < 4; ++k) {
      const std::string open(kinds[k]), close = Closing(kinds[k]);
      const bool has_open = ContainsI(line, open), has_close = ContainsI(line, close);
      const bool active = carry[k] || (has_open && !has_close);
      if (has_open && !has_close) line += close;
      if (active && !has_open && !has_close) line = open + line + close;
      if (has_close && !has_open && active) {
        line = open + line;
        carry[k] = false;
      } else {
        carry[k] = active;
      }
      // Drops empty pairs, so a blank line inside a carried span stays blank.
      line = ReplaceI(line, open + close, "");
      // Only bold becomes marker bytes here; ToMarkup later turns them into Pango tags.
      if (k == 0) {
        line = ReplaceI(line, open, std::string(1, kBoldOn));
        line = ReplaceI(line, close, std::string(1, kBoldOff));
      }
    }
    // Compact text has no style of its own on this page, so its tags are dropped.
    line = ReplaceI(line, markup::kCompactado, "");
    line = ReplaceI(line, markup::kCompactadoFim, "");
    // A page printer has neither cutter nor drawer: their tags are dropped
    // rather than printed as text on the receipt.
    for (std::string_view t : {markup::kGuilhotina, markup::kGuilhotinaFim, markup::kGaveta, markup::kGavetaFim})
      line = ReplaceI(line, t, "");
    // Taken before the alignment and expanded tags are removed, so a line holding only those tags
    // does not count as blank.
    bool salto = line.empty();
    TElementoPagina e;
    e.tipo = TElementoPagina::Tipo::texto;
    if (ContainsI(line, markup::kCentralizado)) e.alinhamento = TElementoPagina::Alinhamento::centro;
    // Right alignment wins when a line has both alignments.
    if (ContainsI(line, markup::kDireita)) e.alinhamento = TElementoPagina::Alinhamento::direita;
    for (std::string_view t : {markup::kCentralizado, markup::kCentralizadoFim, markup::kDireita, markup::kDireitaFim})
      line = ReplaceI(line, t, "");
    e.tamanho_fonte = FTamFonte;
    if (ContainsI(line, markup::kExpandido)) {
      // Expanded text is 4 points larger and bold. Its reserved height stays FTamFonte + 4, and
      // RenderPdf grows it when the text needs more.
      e.tamanho_fonte = FTamFonte + 4;
      line = kBoldOn + line + kBoldOff;
    }
    line = ReplaceI(line, markup::kExpandido, "");
    line = ReplaceI(line, markup::kExpandidoFim, "");
    // A blank line keeps its full reserved height but draws only a dot at size 2.
    if (salto) {
      e.tamanho_fonte = 2;
      line = ".";
    }
    // Square brackets are removed from every line.
    line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '[' || c == ']'; }), line.end());
    e.conteudo = ToMarkup(line);
    e.left = FPosLeft;
    e.top = FPosTop;
    e.width = FPosWidth;
    e.height = FTamFonte + 4;
    elementos_.push_back(e);
    // The next element starts one pixel below: with font 8, a line at top 0 takes 12 px and the
    // next starts at 13.
    FPosTop = e.top + e.height + 1;
  }
  return true;
}

bool TImpressaoWindows::ImprimirImagemLogo(const std::string& imagem_logo, const std::string& conteudo) {
  try {
    Gap();
    if (Configuracoes().TamanhoFonte > 0) FTamFonte = Configuracoes().TamanhoFonte;
    bool picture = false;
    TElementoPagina logo;
    std::error_code ec;
    // A path that is not a regular file, including one that cannot be checked, just gives text
    // without a logo; this overload of is_regular_file reports through ec instead of throwing.
    if (!imagem_logo.empty() && std::filesystem::is_regular_file(imagem_logo, ec)) {
      // Text beside the 80 px logo starts at x = 80 and gets 199 px of width.
      FPosWidth = 199;
      logo.tipo = TElementoPagina::Tipo::logo;
      logo.left = 1;
      logo.top = FPosTop;
      logo.width = 80;
      logo.height = 80;
      logo.conteudo = imagem_logo;
      elementos_.push_back(logo);
      FPosLeft = logo.width;
      picture = true;
    }
    bool ok = true;
    std::string trimmed = conteudo;
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
    // Whitespace-only text is skipped. ImprimirTexto adds its own gap, so with FPosTop at 100 the
    // logo sits at 105 and the text at 110.
    if (!trimmed.empty()) ok = ImprimirTexto(conteudo);
    // The next element starts below the logo when the text was shorter: a logo at 105 gives
    // FPosTop 186.
    if (picture && FPosTop < logo.top + logo.height + 1) FPosTop = logo.top + logo.height + 1;
    FPosLeft = 1;
    FPosWidth = 249;
    return ok;
  } catch (...) {
    // Width and left are restored on failure too, so later text does not stay narrowed.
    FPosLeft = 1;
    FPosWidth = 249;
    return false;
  }
}

bool TImpressaoWindows::ImprimirBarras128(const std::string& conteudo, int, TLarguraBarras, int, TBarrasPosicaoTexto,
                                          TBarrasTipoTexto) {
  try {
    Gap();
    TElementoPagina e;
    e.tipo = TElementoPagina::Tipo::barras;
    e.conteudo = conteudo;
    e.alinhamento = TElementoPagina::Alinhamento::centro;
    // RenderPdf centres the bars on the page, so only top and height decide their place; 15 px are
    // left below them.
    e.left = 130;
    e.top = FPosTop;
    e.height = 30;
    elementos_.push_back(e);
    FPosTop = e.top + e.height + 15;
    return true;
  } catch (...) {
    return false;
  }
}

bool TImpressaoWindows::ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao, std::int8_t tamanho_modulo,
                                       TQRCodeTipo, std::int8_t, TQRCodeModo) {
  try {
    Gap();
    TElementoPagina e;
    e.tipo = TElementoPagina::Tipo::qrcode;
    e.conteudo = conteudo;
    e.alinhamento = TElementoPagina::Alinhamento::centro;
    e.tamanho_modulo = tamanho_modulo;
    e.top = FPosTop;
    // The module size picks the box: 4 or more gives 280 px, 3 gives 220, and anything smaller,
    // negative values included, gives 160. RenderPdf centres the code whatever the stored left.
    if (tamanho_modulo >= 4) {
      e.left = 0;
      e.height = 280;
    } else if (tamanho_modulo == 3) {
      e.left = 25;
      e.height = 220;
    } else {
      e.left = 60;
      e.height = 160;
    }
    e.width = e.height;
    elementos_.push_back(e);
    // The code gets no extra space below it besides the next element's gap.
    FPosTop = e.top + e.height;
    return true;
  } catch (...) {
    return false;
  }
}

std::string TImpressaoWindows::RenderPdf() const {
  const double page_w = kPageWidthMm * kMmToPt;
  const double margin = kLeftMarginMm * kMmToPt;
  const double usable = page_w - margin;
  // Text views grow to their text and push the elements after them down.
  cairo_surface_t* measure = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* mcr = cairo_create(measure);
  auto make_layout = [&](cairo_t* cr, const TElementoPagina& e) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // Our cairo units are points: font sizes in points need 72 units per inch.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
    // Unhinted metrics: the same line breaks when measuring and on the page.
    cairo_font_options_t* opcoes = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(opcoes, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(opcoes, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), opcoes);
    cairo_font_options_destroy(opcoes);
    pango_layout_context_changed(layout);
    PangoFontDescription* font = pango_font_description_from_string(kFonte);
    // A size of 0 or below is drawn at 1 point.
    pango_font_description_set_size(font, std::max(1, e.tamanho_fonte) * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // The layout is 1/kEstreitar wider than the space it is drawn in, because drawing narrows it
    // by kEstreitar. A 249 px view at left 1 gives min(186.75, 189.2) = 186.75 pt, laid out as
    // about 204.5 pt.
    pango_layout_set_width(
        layout, static_cast<int>(std::min(e.width * kPxToPt, usable - e.left * kPxToPt) / kEstreitar * PANGO_SCALE));
    // Breaks at words, and inside a word only when the word alone is too wide.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, e.alinhamento == TElementoPagina::Alinhamento::centro  ? PANGO_ALIGN_CENTER
                                       : e.alinhamento == TElementoPagina::Alinhamento::direita ? PANGO_ALIGN_RIGHT
                                                                                                : PANGO_ALIGN_LEFT);
    pango_layout_set_markup(layout, e.conteudo.c_str(), -1);
    return layout;
  };
  std::vector<double> y(elementos_.size());
  double shift = 0, bottom = 0;
  for (std::size_t i = 0; i < elementos_.size(); ++i) {
    const TElementoPagina& e = elementos_[i];
    // The pixel top plus the accumulated shift, converted to points.
    y[i] = (e.top + shift) * kPxToPt;
    double h = e.height * kPxToPt;
    if (e.tipo == TElementoPagina::Tipo::texto) {
      PangoLayout* layout = make_layout(mcr, e);
      int w = 0, lh = 0;
      pango_layout_get_size(layout, &w, &lh);
      g_object_unref(layout);
      const double text_h = static_cast<double>(lh) / PANGO_SCALE;
      if (text_h > h) {
        // The shift is kept in pixels: a line reserved 12 px (9 pt) that measures 20 pt adds 11 /
        // 0.75 ≈ 14.7 px.
        shift += (text_h - h) / kPxToPt;
        h = text_h;
      }
    }
    // The lowest edge sets the page height.
    bottom = std::max(bottom, y[i] + h);
  }
  cairo_destroy(mcr);
  cairo_surface_destroy(measure);

  std::string pdf;
  // The page height fits the content, and is at least 1 pt even with no elements.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(AppendToString, &pdf, page_w, std::max(bottom, 1.0));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // Paints a white background over the whole page.
  cairo_paint(cr);
  for (std::size_t i = 0; i < elementos_.size(); ++i) {
    const TElementoPagina& e = elementos_[i];
    const double x = margin + e.left * kPxToPt;
    switch (e.tipo) {
      case TElementoPagina::Tipo::texto: {
        PangoLayout* layout = make_layout(cr, e);
        cairo_save(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_translate(cr, x, y[i]);
        // Narrowed after the translation, so the left edge stays at x.
        cairo_scale(cr, kEstreitar, 1);
        cairo_move_to(cr, 0, 0);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
        g_object_unref(layout);
        break;
      }
      case TElementoPagina::Tipo::logo: {
        cairo_surface_t* img = cairo_image_surface_create_from_png(e.conteudo.c_str());
        if (cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) {
          const double w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
          if (w > 0 && h > 0) {
            cairo_save(cr);
            cairo_translate(cr, x, y[i]);
            // The logo is stretched to its 80 px box whatever its own proportions; files that are
            // not readable PNGs are skipped.
            cairo_scale(cr, e.width * kPxToPt / w, e.height * kPxToPt / h);
            cairo_set_source_surface(cr, img, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
          }
        }
        cairo_surface_destroy(img);
        break;
      }
      case TElementoPagina::Tipo::barras:
        // Centred on the page at three quarters of a 2-pixel module, narrowed to fit.
        DrawSymbol(cr, BARCODE_CODE128, e.conteudo, margin + usable / 2, y[i], e.height * kPxToPt, 1.5 * kPxToPt,
                   usable, false);
        break;
      case TElementoPagina::Tipo::qrcode:
        // Square, with the box height as the limit on its side.
        DrawSymbol(cr, BARCODE_QRCODE, e.conteudo, margin + usable / 2, y[i], e.height * kPxToPt, 0, usable, true);
        break;
    }
  }
  cairo_destroy(cr);
  // Finishing makes Cairo write the remaining PDF bytes into `pdf` before the status is checked.
  cairo_surface_finish(surface);
  cairo_status_t st = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("falha ao gerar o PDF: ") + cairo_status_to_string(st));
  return pdf;
}

bool TImpressaoWindows::Imprimir(bool) {
  // Clears the page on every exit, the early return and any exception included, so a failed print
  // never carries into the next receipt.
  struct ResetAfter {
    TImpressaoWindows* self;
    ~ResetAfter() { self->Reset(); }
  } reset{this};
  // With nothing laid out it returns false, and no file or job is made.
  if (elementos_.empty() || FPosTop <= 0) return false;
  const std::string pdf = RenderPdf();
  if (EndsWithPdf(FCaminhoImpressora)) {
    const std::filesystem::path path = ResolveProgramPath(FCaminhoImpressora);
    std::filesystem::create_directories(path.parent_path());
    // Written to a .tmp file and then renamed, so the final name only appears once every byte has
    // been written.
    const std::filesystem::path tmp = path.string() + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
      // A failed write throws, and the final name is not created.
      if (!out) throw std::runtime_error("não foi possível gravar o PDF " + path.string());
    }
    std::filesystem::rename(tmp, path);
    return true;
  }
  // Any other destination is handed to SendCupsJob as an application/pdf job.
  SendCupsJob(FCaminhoImpressora, pdf, "application/pdf", true, std::chrono::seconds(10));
  return true;
}

}  // namespace ordalo
